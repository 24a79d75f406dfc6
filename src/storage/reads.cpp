/*
 * Downloads blobs as bytes or text, either from a BlobRef or from a complete URL. Each read
 * obtains a checked URL first, sends one GET, and maps a failure to that command's own error
 * wording. The two fetch commands share one request builder, which adds a path check and a trust
 * setting that the other two reads do not use.
 */
#include <fmt/format.h>

#include "storage/internal/common.h"
#include "validators/validators.h"

namespace corvanel::storage {
namespace {

using internal::Texts;

// Shared base without the body-read text; each fetch command copies it and fills in its own.
constexpr Texts kFetchTexts{"HTTP request failed: {}", "HTTP {}: {}"};

// The blob URL of the two fetch commands: name checked by the path rule, one "?" stripped.
std::expected<http::Request, std::string> fetch_request(const Services& services,
                                                        const BlobRef& blob) {
  // Runs ahead of the name check inside blob_url, so a name must pass both rules, and this one's
  // text wins when both would refuse.
  if (auto refusal = validators::validate_safe_path(blob.blob_name)) {
    return std::unexpected(*refusal);
  }
  auto target = blob_url(services, internal::with_stripped_token(blob));
  if (!target) return std::unexpected(target.error());
  auto request = internal::make_request(http::Method::kGet, std::move(*target), true);
  // Set after make_request because it applies to the fetch commands alone; the other reads keep
  // whatever trust make_request gives.
  request.trust = http::Trust::kBuiltInRoots;
  return request;
}

}  // namespace

// Passes the token to blob_url exactly as received, without the stripping the fetch commands do.
BytesResult download_blob_bytes(const Services& services, const BlobRef& blob) {
  auto target = blob_url(services, blob);
  if (!target) return std::unexpected(target.error());
  auto response = internal::exchange(
      services, internal::make_request(http::Method::kGet, std::move(*target), false),
      Texts{"Network error: {}", "HTTP {}: Failed to download blob", false,
            "Failed to read blob data: {}"});
  if (!response) return std::unexpected(response.error());
  return internal::to_bytes(response->body);
}

// Differs from fetch_azure_blob_content in the body-read text and in handing back raw bytes
// instead of text.
BytesResult fetch_azure_blob_bytes(const Services& services, const BlobRef& blob) {
  auto request = fetch_request(services, blob);
  if (!request) return std::unexpected(request.error());
  Texts texts = kFetchTexts;
  texts.body_read = "Failed to read blob bytes: {}";
  auto response = internal::exchange(services, *request, texts);
  if (!response) return std::unexpected(response.error());
  return internal::to_bytes(response->body);
}

TextResult fetch_azure_blob_content(const Services& services, const BlobRef& blob) {
  auto request = fetch_request(services, blob);
  if (!request) return std::unexpected(request.error());
  Texts texts = kFetchTexts;
  texts.body_read = "Failed to read blob content: {}";
  auto response = internal::exchange(services, *request, texts);
  if (!response) return std::unexpected(response.error());
  return response->text();
}

// Takes a whole URL, so the account, container and name rules do not run and the URL rule is the
// one check. It calls the client directly instead of exchange and does not look at the status
// itself: whatever response send delivers is returned as text.
TextResult fetch_blob(const Services& services, std::string_view url) {
  auto target = internal::checked_url(services, url);
  if (!target) return std::unexpected(target.error());
  auto response =
      services.client->send(internal::make_request(http::Method::kGet, std::move(*target), false));
  if (response) return response->text();
  // An error that carries a head is reported as a read error, and one without as a network error.
  if (response.error().head) return std::unexpected("Read error: " + response.error().message);
  return std::unexpected("Network error: " + response.error().message);
}

}  // namespace corvanel::storage
