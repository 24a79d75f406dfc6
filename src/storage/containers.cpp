/*
 * Creates, deletes and inspects containers and reads one blob's properties, each with a single
 * HTTP request. A command first builds a checked URL, then gives the request to internal::exchange
 * with its own failure texts, and last turns the 2xx response into a message or a JSON object. The
 * container commands share container_url, while the blob query goes through blob_url. No state is
 * kept between calls, and an error at any step is returned at once as text.
 */
#include <fmt/format.h>

#include <algorithm>

#include "storage/internal/common.h"

namespace corvanel::storage {
namespace {

using internal::Texts;

std::expected<url::Url, std::string> container_url(const Services& services,
                                                   const ContainerRef& container) {
  auto base =
      internal::container_base(services, container.storage_account, container.container_name);
  if (!base) return std::unexpected(base.error());
  // The token follows "&" because the query already begins with restype=container. The joined text
  // is checked as a whole, after the account and container name have been checked on their own.
  return internal::checked_url(services, *base + "?restype=container&" + container.sas_token);
}

// The first value of a header, "" when missing or when it holds a byte outside tab and
// 0x20-0x7E.
std::string header_text(const http::Response& response, std::string_view name) {
  const auto value = response.first_header(name);
  if (!value) return "";
  // One byte outside the range blanks the whole value instead of being cut out, so what reaches
  // the JSON is plain ASCII and therefore valid UTF-8.
  const bool plain = std::ranges::all_of(
      *value, [](unsigned char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
  return plain ? std::string(*value) : "";
}

}  // namespace

TextResult create_container(const Services& services, const ContainerRef& container) {
  auto target = container_url(services, container);
  if (!target) return std::unexpected(target.error());
  auto put = internal::make_request(http::Method::kPut, std::move(*target), false);
  put.body = std::string();  // a PUT without Content-Length is refused by some front ends
  auto response = internal::exchange(
      services, put, Texts{"Network error: {}", "HTTP {}: Failed to create container - {}"});
  if (!response) return std::unexpected(response.error());
  return fmt::format("Successfully created container: {}", container.container_name);
}

TextResult delete_container(const Services& services, const ContainerRef& container) {
  auto target = container_url(services, container);
  if (!target) return std::unexpected(target.error());
  auto response = internal::exchange(
      services, internal::make_request(http::Method::kDelete, std::move(*target), false),
      Texts{"Network error: {}", "HTTP {}: Failed to delete container - {}"});
  if (!response) return std::unexpected(response.error());
  return fmt::format("Successfully deleted container: {}", container.container_name);
}

JsonResult get_container_properties(const Services& services, const ContainerRef& container) {
  auto target = container_url(services, container);
  if (!target) return std::unexpected(target.error());
  // A HEAD response has no body to quote, so the status form has one placeholder and
  // status_with_body is false.
  auto response = internal::exchange(
      services, internal::make_request(http::Method::kHead, std::move(*target), false),
      Texts{"Network error: {}", "HTTP {}: Failed to get container properties", false});
  if (!response) return std::unexpected(response.error());
  // A missing header becomes an empty string, so all four keys are present in the result.
  return Json{{"etag", header_text(*response, "etag")},
              {"lastModified", header_text(*response, "last-modified")},
              {"leaseState", header_text(*response, "x-ms-lease-state")},
              {"leaseStatus", header_text(*response, "x-ms-lease-status")}};
}

JsonResult get_blob_metadata(const Services& services, const BlobRef& blob) {
  auto target = blob_url(services, blob);
  if (!target) return std::unexpected(target.error());
  auto response = internal::exchange(
      services, internal::make_request(http::Method::kHead, std::move(*target), false),
      Texts{"Network error: {}", "HTTP {}: Failed to get blob metadata", false});
  if (!response) return std::unexpected(response.error());
  // contentLength is a number while the other fields are text. A missing or unparsable header also
  // gives 0, so 0 alone does not prove that the blob is empty.
  return Json{
      {"blobType", header_text(*response, "x-ms-blob-type")},
      {"contentLength", parse_u64(header_text(*response, "content-length"), true).value_or(0)},
      {"contentType", header_text(*response, "content-type")},
      {"etag", header_text(*response, "etag")},
      {"lastModified", header_text(*response, "last-modified")}};
}

}  // namespace corvanel::storage
