/*
 * Copies a blob between containers of one account, and deletes a blob. Both commands strip one
 * leading "?" from the token, build a checked URL, send a single request with the x-ms-version
 * header and return a message or an error text. The copy is done by the service, which is told the
 * source in a header, so no blob data passes through this program.
 */
#include <fmt/format.h>

#include "storage/internal/common.h"

namespace corvanel::storage {

using internal::Texts;

TextResult copy_blob(const Services& services, const CopyBlobRequest& request) {
  // Both names are checked before any URL is built; when both are bad, the source's refusal is the
  // one returned.
  for (const std::string* name : {&request.source_blob, &request.dest_blob}) {
    if (auto refusal = internal::check_blob_name(*name)) return std::unexpected(*refusal);
  }
  // Source and destination share the one account, so the copy cannot reach another one.
  const BlobRef source_blob{request.storage_account, request.source_container, request.source_blob,
                            internal::strip_one_question_mark(request.source_sas_token)};
  auto source_base = internal::blob_base(services, source_blob, NameEncoding::kCopy);
  if (!source_base) return std::unexpected(source_base.error());
  // The service reads the source from the header text, so that text is what must pass the rule.
  const std::string source = *source_base + "?" + source_blob.sas_token;
  // Only the verdict is used. The parsed Url is dropped because the header below carries the text
  // itself, not a serialised form of it.
  if (auto refusal = internal::checked_url(services, source); !refusal) {
    return std::unexpected(refusal.error());
  }
  auto target = blob_url(services,
                         {request.storage_account, request.dest_container, request.dest_blob,
                          internal::strip_one_question_mark(request.dest_sas_token)},
                         NameEncoding::kCopy);
  if (!target) return std::unexpected(target.error());
  auto put = internal::make_request(http::Method::kPut, std::move(*target), false);
  // This assignment replaces the whole header list, so the request is made without the version
  // header and that header is listed here.
  put.headers = {{"x-ms-copy-source", source},
                 {"x-ms-version", std::string(internal::kApiVersion)}};
  put.body = std::string();
  auto response = internal::exchange(
      services, put, Texts{"Network error: {}", "HTTP {}: Failed to copy blob - {}"});
  if (!response) return std::unexpected(response.error());
  return fmt::format("Successfully copied blob from {}/{} to {}/{}", request.source_container,
                     request.source_blob, request.dest_container, request.dest_blob);
}

TextResult delete_blob(const Services& services, const BlobRef& blob) {
  auto target = blob_url(services, internal::with_stripped_token(blob));
  if (!target) return std::unexpected(target.error());
  auto response = internal::exchange(
      services, internal::make_request(http::Method::kDelete, std::move(*target), true),
      Texts{"Network error: {}", "HTTP {}: Failed to delete blob - {}"});
  if (!response) return std::unexpected(response.error());
  return fmt::format("Successfully deleted blob: {}", blob.blob_name);
}

}  // namespace corvanel::storage
