/*
 * Talks to Azure Blob Storage over HTTP: reads, writes, deletes, probes and lists blobs, and
 * creates containers. Each operation builds its own client, joins an encoded path with a newly
 * signed token as the query, and turns the reply into a value or a BlobError. The origin, path
 * prefix and key set in the constructor are the only state the operations share, and they only
 * read it.
 */
#include "server/blob_store.h"

#include <fmt/format.h>
#include <httplib.h>
#include <pugixml.hpp>

#include "server/capped_text.h"
#include "url/url.h"

namespace corvanel::backend {
namespace {

using Clock = std::chrono::system_clock;

// Bounds each wait for reading or writing on the socket, not the whole transfer; connecting has
// its own ten seconds.
constexpr auto kTimeout = std::chrono::seconds(60);

// The store's reply as an error: status and the store's own error code, never the request URL
// (its query carries the token).
BlobError error_of(const httplib::Result& result) {
  // Status 0 marks a failure with no HTTP reply at all, so it can't be confused with an answer
  // from the store.
  if (!result) return {0, "blob store unreachable: " + httplib::to_string(result.error())};
  std::string code = result->get_header_value("x-ms-error-code");
  return {result->status,
          fmt::format("blob store answered {}{}{}", result->status, code.empty() ? "" : " ", code)};
}

std::unique_ptr<httplib::Client> client_for(const std::string& origin) {
  auto client = std::make_unique<httplib::Client>(origin);
  client->set_connection_timeout(std::chrono::seconds(10));
  client->set_read_timeout(kTimeout);
  client->set_write_timeout(kTimeout);
  return client;
}

// The result must be tested before its status is read: after a transport failure there is no
// response to dereference.
bool success(const httplib::Result& result) {
  return result && result->status >= 200 && result->status < 300;
}

httplib::Headers version_headers() {
  return {{"x-ms-version", std::string(kStorageVersion)}};
}

}  // namespace

// Splits the endpoint because the client takes only an origin, while a path must lead each
// request. A path of "/acct/" is kept as "/acct" and "/" as nothing, since path_of adds its own
// slash. An endpoint that doesn't parse raises no error here.
BlobStore::BlobStore(std::string endpoint, SasKey key) : key_(std::move(key)) {
  auto parsed = url::parse_url(endpoint);
  if (parsed) {
    origin_ = parsed->origin();
    path_prefix_ = parsed->pathname();
    while (!path_prefix_.empty() && path_prefix_.back() == '/') path_prefix_.pop_back();
  }
}

std::string BlobStore::token() const {
  // A fresh short-lived token per call keeps the store free of shared mutable state.
  const auto now = Clock::now();
  // The start lies five minutes back so that a store whose clock runs slightly behind doesn't see
  // a token that is not yet valid.
  return account_sas(key_, "racwdl", now - std::chrono::minutes(5), now + std::chrono::minutes(30));
}

// Encodes the name piece by piece so its slashes stay path separators: with prefix "/acct",
// container "docs" and name "a b/c.txt" give "/acct/docs/a%20b/c.txt". An empty name gives the
// container's own path, which list and ensure_container use.
std::string BlobStore::path_of(std::string_view container, std::string_view name) const {
  std::string path = path_prefix_ + "/" + encode_uri_component(container);
  if (name.empty()) return path;
  path += '/';
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = name.find('/', start);
    // For the last piece slash is npos, and the huge count left after subtracting start is cut by
    // substr to the end of the name.
    path += encode_uri_component(name.substr(start, slash - start));
    if (slash == std::string_view::npos) break;
    path += '/';
    start = slash + 1;
  }
  return path;
}

std::expected<std::string, BlobError> BlobStore::get(std::string_view container,
                                                     std::string_view name,
                                                     std::size_t max_bytes) const {
  auto client = client_for(origin_);
  // Kept to the limit while it arrives (decoded, when the blob is stored compressed), so a large
  // or expanding blob never reaches memory whole.
  CappedText body{max_bytes, {}};
  auto result = client->Get(
      path_of(container, name) + "?" + token(), version_headers(),
      [&body](const char* data, std::size_t length) { return body.append(data, length); });
  // Must come before the success test: a receiver that stops the transfer leaves a cancelled
  // result, which would otherwise be reported as an unreachable store.
  if (body.too_long) {
    return std::unexpected(
        BlobError{413, fmt::format("the blob is larger than {} bytes", max_bytes)});
  }
  if (!success(result)) return std::unexpected(error_of(result));
  return std::move(body.text);
}

std::expected<void, BlobError> BlobStore::put(std::string_view container, std::string_view name,
                                              std::string_view bytes,
                                              std::string_view content_type) const {
  auto client = client_for(origin_);
  httplib::Headers headers = version_headers();
  // The store requires a blob type on each upload. Without a condition header, an existing blob of
  // this name is replaced.
  headers.emplace("x-ms-blob-type", "BlockBlob");
  auto result = client->Put(path_of(container, name) + "?" + token(), headers, bytes.data(),
                            bytes.size(), std::string(content_type));
  if (!success(result)) return std::unexpected(error_of(result));
  return {};
}

std::expected<void, BlobError> BlobStore::put_new(std::string_view container, std::string_view name,
                                                  std::string_view bytes,
                                                  std::string_view content_type) const {
  auto client = client_for(origin_);
  httplib::Headers headers = version_headers();
  headers.emplace("x-ms-blob-type", "BlockBlob");
  // Makes the write conditional on no blob having this name. The store does the check itself, so
  // of two concurrent callers only one can create it; the other gets an error.
  headers.emplace("If-None-Match", "*");
  auto result = client->Put(path_of(container, name) + "?" + token(), headers, bytes.data(),
                            bytes.size(), std::string(content_type));
  if (!success(result)) return std::unexpected(error_of(result));
  return {};
}

std::expected<void, BlobError> BlobStore::remove(std::string_view container,
                                                 std::string_view name) const {
  auto client = client_for(origin_);
  auto result = client->Delete(path_of(container, name) + "?" + token(), version_headers());
  // Deleting a blob that isn't there is reported as an error with status 404, not as success.
  if (!success(result)) return std::unexpected(error_of(result));
  return {};
}

std::expected<bool, BlobError> BlobStore::exists(std::string_view container,
                                                 std::string_view name) const {
  auto client = client_for(origin_);
  auto result = client->Head(path_of(container, name) + "?" + token(), version_headers());
  // A 404 is an answer here, not a failure, so it is taken out before the general test. A missing
  // container also reads as false.
  if (result && result->status == 404) return false;
  if (!success(result)) return std::unexpected(error_of(result));
  return true;
}

std::expected<std::vector<BlobEntry>, BlobError> BlobStore::list(std::string_view container,
                                                                 std::string_view prefix) const {
  std::vector<BlobEntry> entries;
  std::string marker;
  auto client = client_for(origin_);
  // The store lists in pages. The first request carries no marker, each later one carries the
  // marker of the page before, and an empty marker ends the loop. A failure on a later page
  // discards the entries already gathered.
  do {
    std::string target = path_of(container, "") +
                         "?restype=container&comp=list&prefix=" + encode_uri_component(prefix);
    if (!marker.empty()) target += "&marker=" + encode_uri_component(marker);
    // Signing inside the loop gives each page a new token, so a long listing can't outlast the
    // first one.
    auto result = client->Get(target + "&" + token(), version_headers());
    if (!success(result)) return std::unexpected(error_of(result));
    pugi::xml_document doc;
    if (!doc.load_buffer(result->body.data(), result->body.size())) {
      // The status here is the reply's own 2xx, so callers must go by the presence of the error,
      // not by its number.
      return std::unexpected(BlobError{result->status, "blob listing is not XML"});
    }
    const auto root = doc.child("EnumerationResults");
    for (const auto blob : root.child("Blobs").children("Blob")) {
      // pugixml returns an empty node for a missing child, so absent properties give an empty date
      // and a size of 0.
      const auto properties = blob.child("Properties");
      entries.push_back({blob.child_value("Name"), properties.child_value("Last-Modified"),
                         properties.child("Content-Length").text().as_ullong()});
    }
    marker = root.child_value("NextMarker");
  } while (!marker.empty());
  return entries;
}

std::expected<void, BlobError> BlobStore::ensure_container(std::string_view container) const {
  auto client = client_for(origin_);
  auto result = client->Put(path_of(container, "") + "?restype=container&" + token(),
                            version_headers(), std::string(), "application/octet-stream");
  // The store answers 409 when the container already exists, so the call can be repeated at will.
  if (result && result->status == 409) return {};
  if (!success(result)) return std::unexpected(error_of(result));
  return {};
}

}  // namespace corvanel::backend
