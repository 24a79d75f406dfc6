/*
 * Lists the blobs of a container or the containers of an account, following continuation markers
 * from page to page. Each command builds a checked first URL, has fetch_pages collect the parsed
 * pages in memory, and then flattens them into its result. The page loop takes the parser and the
 * stop rule as parameters, so the commands share its error handling and its guard against endless
 * listings. An error on any page fails the whole call, and the pages read before it are discarded.
 */
#include <fmt/format.h>

#include <cctype>
#include <set>
#include <vector>

#include "storage/internal/common.h"

namespace corvanel::storage {
namespace {

using internal::Texts;

constexpr std::string_view kDefaultContentType = "application/octet-stream";
// The body_read form also words pages that cannot be parsed and repeated markers, so texts given
// to fetch_pages must fill it with exactly one placeholder.
constexpr Texts kListTexts{"Network error: {}", "HTTP {}: Failed to list blobs", false,
                           "Failed to read response: {}"};
// Why a listing was given up; the number of pages read so far fills the placeholder.
constexpr std::string_view kRepeatedMarkerText =
    "the listing does not end: page {} repeats a continuation marker of an earlier page";
constexpr Texts kTwinTexts{"HTTP request failed: {}", "HTTP {}: {}", true,
                           "Failed to read response: {}"};

// The characters that RFC 3986 lets stand unescaped. The parameter is unsigned because
// std::isalnum is undefined for negative values other than EOF.
bool is_unreserved(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// The listing URL for the page after `marker`: any marker of the first URL replaced.
url::Url with_marker(url::Url target, std::string_view marker) {
  std::string query;
  const std::string old = target.query.value_or("");
  // Parts are copied undecoded, so the token's own escapes stay as they were. For example,
  // "comp=list&marker=a&sig=x" with the marker "b/c" becomes "comp=list&sig=x&marker=b%2Fc".
  for (std::size_t start = 0; start <= old.size();) {
    auto end = old.find('&', start);
    if (end == std::string::npos) end = old.size();
    const std::string_view part = std::string_view(old).substr(start, end - start);
    if (!part.starts_with("marker=")) {
      if (!query.empty()) query += '&';
      query += part;
    }
    start = end + 1;
  }
  // An old query that ends in "&" keeps it through its empty last part, so "a=1&" gives
  // "a=1&marker=" and not a doubled separator.
  if (!query.empty() && !query.ends_with('&')) query += '&';
  query += "marker=";
  // The marker is opaque text from the service. A raw "&" in it would end the parameter early, and
  // a raw "+" may be read as a space.
  for (const char c : marker) {
    if (is_unreserved(static_cast<unsigned char>(c))) {
      query += c;
    } else {
      query += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    }
  }
  target.query = std::move(query);
  return target;
}

// Fetches and parses pages from `first` on until the service gives no further marker, or
// `enough` says so after a page.
template <class Page, class Parse, class Enough>
std::expected<std::vector<Page>, std::string> fetch_pages(const Services& services,
                                                          http::Request request, const Texts& texts,
                                                          Parse parse, Enough enough) {
  std::vector<Page> pages;
  const url::Url first = request.url;
  // A marker that comes back (at once or after others) would repeat pages for ever.
  std::set<std::string> seen;
  for (;;) {
    auto response = internal::exchange(services, request, texts);
    if (!response) return std::unexpected(response.error());
    auto page = parse(response->text());
    if (!page) return std::unexpected(fmt::format(fmt::runtime(texts.body_read), page.error()));
    // Copied out first, because the next line moves the page away.
    std::string next = page->next_marker;
    pages.push_back(std::move(*page));
    // The page is already stored, so `enough` sees it as the last element. It is not asked after
    // the final page, and a limit that has been reached ends the listing before the marker is
    // checked for repetition.
    if (next.empty() || enough(pages)) return pages;
    // With the markers A, B, A, the third insertion fails and the text names page 3.
    if (!seen.insert(next).second) {
      return std::unexpected(
          fmt::format(fmt::runtime(texts.body_read),
                      fmt::format(fmt::runtime(kRepeatedMarkerText), pages.size())));
    }
    // Only the query differs from the first URL, so scheme, host and path stay those that were
    // checked.
    request.url = with_marker(first, next);
  }
}

std::uint64_t size_of(const std::optional<std::string>& text, bool allow_plus) {
  if (!text) return 0;
  std::string_view value = *text;
  // Surrounding white space is dropped before parsing, so " 42 " counts as 42. A missing or
  // unparsable length becomes 0 and does not fail the listing.
  while (!value.empty() && std::isspace(static_cast<unsigned char>(value.front()))) {
    value.remove_prefix(1);
  }
  while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) {
    value.remove_suffix(1);
  }
  return parse_u64(value, allow_plus).value_or(0);
}

std::string item_url(const std::string& container_base, const std::string& name,
                     const std::string& token) {
  // The name is escaped so that a "?" in it does not start the query early: "a?b.png" becomes
  // "a%3Fb.png". The token is part of the returned URL.
  return container_base + "/" + internal::escape_name(name) + "?" + token;
}

}  // namespace

std::expected<std::vector<ListedBlob>, std::string> list_blobs_detailed(
    const Services& services, const ListBlobsRequest& request) {
  // Needed even when the caller supplies list_url, because the item URLs are built from it. Its
  // error is held back so that a refused list_url is reported first.
  auto base = internal::container_base(services, request.storage_account, request.container_name);
  std::expected<url::Url, std::string> target;
  if (request.list_url) {
    target = internal::checked_url(services, *request.list_url);
    if (!target) return std::unexpected(target.error());
    if (!base) return std::unexpected(base.error());
  } else {
    if (!base) return std::unexpected(base.error());
    target = internal::checked_url(services,
                                   *base + "?restype=container&comp=list&" + request.sas_token);
    if (!target) return std::unexpected(target.error());
  }
  // A limit of 0 means the same as none: the whole listing is read.
  const std::uint64_t limit = request.limit.value_or(0);
  std::uint64_t count = 0;
  auto pages = fetch_pages<BlobPage>(
      services, internal::make_request(http::Method::kGet, std::move(*target), false), kListTexts,
      [](const std::string& xml) { return parse_blob_listing(xml); },
      [&](const std::vector<BlobPage>& so_far) {
        // Adds only the newest page, as this runs once after each page that has a successor. With
        // a limit of 5 and pages of 3, the count goes 3, 6 and fetching stops after the second
        // page.
        count += so_far.back().blobs.size();
        return limit > 0 && count >= limit;
      });
  if (!pages) return std::unexpected(pages.error());
  std::vector<ListedBlob> items;
  for (const BlobPage& page : *pages) {
    for (const BlobEntry& entry : page.blobs) {
      // An entry without a name is kept here under an empty name, while
      // fetch_azure_container_files leaves it out.
      const std::string name = entry.name.value_or("");
      items.push_back(ListedBlob{
          .content_type = entry.content_type.value_or(std::string(kDefaultContentType)),
          .etag = entry.etag.value_or(""),
          .last_modified = entry.last_modified.value_or(""),
          .name = name,
          .size = size_of(entry.content_length, true),
          .url = item_url(*base, name, request.sas_token),
      });
    }
  }
  // Pages are taken whole, so the last one can overshoot: the 6 items of two pages of 3 are cut to
  // a limit of 5.
  if (limit > 0 && limit < items.size()) items.resize(limit);
  return items;
}

JsonResult fetch_azure_container_files(const Services& services, const ContainerRef& container) {
  auto base =
      internal::container_base(services, container.storage_account, container.container_name);
  if (!base) return std::unexpected(base.error());
  auto target = internal::checked_url(
      services, *base + "?restype=container&comp=list&" + container.sas_token);
  if (!target) return std::unexpected(target.error());
  auto request = internal::make_request(http::Method::kGet, std::move(*target), false);
  // This command and list_azure_containers choose their trust roots explicitly;
  // list_blobs_detailed leaves the request's default.
  request.trust = http::Trust::kBuiltInRoots;
  auto pages = fetch_pages<BlobPage>(
      services, std::move(request), kTwinTexts,
      [](const std::string& xml) { return parse_blob_listing(xml); },
      [](const std::vector<BlobPage>&) { return false; });
  if (!pages) return std::unexpected(pages.error());
  Json items = Json::array();
  for (const BlobPage& page : *pages) {
    for (const BlobEntry& entry : page.blobs) {
      if (!entry.name) continue;
      items.push_back(Json{
          {"contentType", entry.content_type.value_or(std::string(kDefaultContentType))},
          {"lastModified", entry.last_modified.value_or("")},
          {"name", *entry.name},
          {"size", size_of(entry.content_length, false)},
          {"url", item_url(*base, *entry.name, container.sas_token)},
      });
    }
  }
  return items;
}

JsonResult list_azure_containers(const Services& services, const std::string& storage_account,
                                 const std::string& sas_token) {
  auto base = internal::endpoint(services, storage_account);
  if (!base) return std::unexpected(base.error());
  // Containers are listed at the account's root, so there is no container name to check and the
  // path is just "/".
  auto target = internal::checked_url(services, *base + "/?comp=list&" + sas_token);
  if (!target) return std::unexpected(target.error());
  auto request = internal::make_request(http::Method::kGet, std::move(*target), false);
  request.trust = http::Trust::kBuiltInRoots;
  auto pages = fetch_pages<ContainerPage>(
      services, std::move(request), kTwinTexts,
      [](const std::string& xml) { return parse_container_listing(xml); },
      [](const std::vector<ContainerPage>&) { return false; });
  if (!pages) return std::unexpected(pages.error());
  Json items = Json::array();
  for (const ContainerPage& page : *pages) {
    for (const ContainerEntry& entry : page.containers) {
      // An entry without a name could not be addressed by a later command, so it is skipped.
      if (!entry.name) continue;
      items.push_back(
          Json{{"lastModified", entry.last_modified.value_or("")}, {"name", *entry.name}});
    }
  }
  return items;
}

}  // namespace corvanel::storage
