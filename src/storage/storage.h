// The blob storage commands: uploads, reads, listings, copy and delete, containers and
// properties over the blob service's REST interface, one request per call (listings may follow
// continuation markers), with the answer turned into a value or the command's English error text.
//
// Every call takes the SAS token from its caller and keeps nothing. Before any request:
// - the storage account must match the service's rule (3 to 24 lower-case letters and digits)
//   and the container name its naming rule, so that a name cannot move the request (and its
//   token) to another host or path;
// - blob names (and the user folder of a screenshot) are refused when the URL parser would not
//   carry them unchanged: a backslash (read as "/") or a control character (tabs and line breaks
//   are dropped), invalid UTF-8, or a "." or ".." path segment (also written %2e) with "Path
//   traversal not allowed"; a request therefore addresses exactly its container and name;
// - "?", "#" and "%" inside blob names are sent percent-encoded, so that a name can neither end
//   the path early nor be decoded into another name;
// - every URL, built or given, passes the storage URL rule (validators::check_azure_url) with
//   Services::rules, and the request goes to the href() of the Url that rule returned.
//
// Threads: every function may run on any thread, concurrently; each blocks until its exchange
// ends (no time limit, as the service calls have none). Services is shared read-only.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/base.h"
#include "http/http.h"
#include "settings/settings.h"

namespace corvanel::storage {

using Bytes = std::vector<std::uint8_t>;

// What the composition root hands in.
struct Services {
  std::shared_ptr<const http::Client> client;
  settings::UrlRules rules;
  // The endpoint of an account, "{account}" standing for the account name, e.g.
  // "https://{account}.blob.core.windows.net" or, path-style, "http://127.0.0.1:10000/{account}".
  std::string blob_host_pattern;
};

struct BlobRef {
  std::string storage_account;
  std::string container_name;
  std::string blob_name;
  std::string sas_token;
};

struct ContainerRef {
  std::string storage_account;
  std::string container_name;
  std::string sas_token;
};

struct UploadBytesRequest {
  std::string folder_url;
  std::string filename;
  std::string sas_token;
  Bytes data;
  std::optional<std::string> content_type;
};

struct ScreenshotUpload {
  std::string screenshot_path;
  std::string user_email;
  std::string storage_account;
  std::string container_name;
  std::string sas_token;
};

struct CopyBlobRequest {
  std::string storage_account;
  std::string source_container;
  std::string source_blob;
  std::string dest_container;
  std::string dest_blob;
  std::string source_sas_token;
  std::string dest_sas_token;
};

struct ListBlobsRequest {
  std::string storage_account;
  std::string container_name;
  std::string sas_token;
  std::optional<std::uint64_t> limit;
  std::optional<std::string> list_url;
};

// One blob of a listing as list_blobs_detailed gives it.
struct ListedBlob {
  std::string content_type;
  std::string etag;
  std::string last_modified;
  std::string name;
  std::uint64_t size = 0;
  std::string url;
  bool operator==(const ListedBlob&) const = default;
};

using TextResult = std::expected<std::string, std::string>;
using BytesResult = std::expected<Bytes, std::string>;
using JsonResult = std::expected<Json, std::string>;

// ---- Uploads ----
TextResult upload_blob_rest(const Services& services, const BlobRef& blob, const Bytes& data,
                            const std::optional<std::string>& content_type);
TextResult upload_bytes_to_azure(const Services& services, const UploadBytesRequest& request);
// Reads only regular files inside `capture_folder` (an existing, canonical folder).
TextResult upload_screenshot_to_azure(const Services& services, const ScreenshotUpload& upload,
                                      const std::filesystem::path& capture_folder);

inline constexpr std::string_view kUploadBlobSdkRetiredText =
    "Azure SDK upload temporarily disabled. Use upload_blob_rest instead.";
inline constexpr std::string_view kListBlobsWithSdkRetiredText =
    "Azure SDK integration temporarily disabled. Use list_blobs_detailed instead.";

// ---- Reads ----
BytesResult download_blob_bytes(const Services& services, const BlobRef& blob);
BytesResult fetch_azure_blob_bytes(const Services& services, const BlobRef& blob);
TextResult fetch_azure_blob_content(const Services& services, const BlobRef& blob);
TextResult fetch_blob(const Services& services, std::string_view url);

// ---- Listings ----
// Follows the continuation marker until the listing ends (or, with a limit, until it is reached).
// A marker that an earlier page already gave ends the listing with "Failed to read response: "
// and the reason (so do the two listings below), since following it would never end.
std::expected<std::vector<ListedBlob>, std::string> list_blobs_detailed(
    const Services& services, const ListBlobsRequest& request);
// Arrays of {contentType, lastModified, name, size, url} and {lastModified, name}.
JsonResult fetch_azure_container_files(const Services& services, const ContainerRef& container);
JsonResult list_azure_containers(const Services& services, const std::string& storage_account,
                                 const std::string& sas_token);

// ---- Copy and delete ----
TextResult copy_blob(const Services& services, const CopyBlobRequest& request);
TextResult delete_blob(const Services& services, const BlobRef& blob);

// ---- Containers and properties ----
TextResult create_container(const Services& services, const ContainerRef& container);
TextResult delete_container(const Services& services, const ContainerRef& container);
// {etag, lastModified, leaseState, leaseStatus}
JsonResult get_container_properties(const Services& services, const ContainerRef& container);
// {blobType, contentLength, contentType, etag, lastModified}
JsonResult get_blob_metadata(const Services& services, const BlobRef& blob);

// ---- Pieces, exposed for their tests ----

inline constexpr std::string_view kControlOrBackslashText =
    "Invalid blob name: backslashes and control characters are not allowed";
inline constexpr std::string_view kInvalidUtf8Text = "Invalid blob name: not valid UTF-8";

// How a name goes into the URL path: as the blob commands send it ("?", "#", "%" encoded), or as
// the copy command does (encode_blob_path).
enum class NameEncoding { kPlain, kCopy };

// The URL a blob command sends for `blob`, with its sas_token as the query exactly as given; or
// the refusal text of the account, container or name rules. Its path, percent-decoded, is the
// endpoint's path, "/", the container, "/" and the name, unchanged.
std::expected<url::Url, std::string> blob_url(const Services& services, const BlobRef& blob,
                                              NameEncoding encoding = NameEncoding::kPlain);

// The copy command's path encoding: control bytes, DEL and non-ASCII bytes as upper-case %XX,
// "@" as %40, "?", "#" and "%" as %3F, %23 and %25; slashes and everything else unchanged.
std::string encode_blob_path(std::string_view name);

// An unsigned decimal number: digits only, one leading "+" when `allow_plus`; absent for
// anything else, including a value above 2^64 - 1.
std::optional<std::uint64_t> parse_u64(std::string_view text, bool allow_plus);

// One List Blobs answer.
struct BlobEntry {
  std::optional<std::string> name;
  std::optional<std::string> content_length;
  std::optional<std::string> content_type;  // absent also when empty
  std::optional<std::string> last_modified;
  std::optional<std::string> etag;
};
struct BlobPage {
  std::vector<BlobEntry> blobs;
  std::string next_marker;  // empty: the listing ends here
};
// Entity references are decoded; names the service marks Encoded="true" are percent-decoded. A
// document that is not well-formed XML or not a listing is refused with the reason.
std::expected<BlobPage, std::string> parse_blob_listing(std::string_view xml);

struct ContainerEntry {
  std::optional<std::string> name;
  std::optional<std::string> last_modified;
};
struct ContainerPage {
  std::vector<ContainerEntry> containers;
  std::string next_marker;
};
std::expected<ContainerPage, std::string> parse_container_listing(std::string_view xml);

}  // namespace corvanel::storage
