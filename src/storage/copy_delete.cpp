#include <fmt/format.h>

#include "storage/internal/common.h"

namespace corvanel::storage {

using internal::Texts;

TextResult copy_blob(const Services& services, const CopyBlobRequest& request) {
  for (const std::string* name : {&request.source_blob, &request.dest_blob}) {
    if (auto refusal = internal::check_blob_segments(*name)) return std::unexpected(*refusal);
  }
  // Source and destination share the one account, so the copy cannot reach another one.
  auto source_base =
      internal::container_base(services, request.storage_account, request.source_container);
  if (!source_base) return std::unexpected(source_base.error());
  auto dest_base =
      internal::container_base(services, request.storage_account, request.dest_container);
  if (!dest_base) return std::unexpected(dest_base.error());
  const std::string source = *source_base + "/" + encode_blob_path(request.source_blob) + "?" +
                             internal::strip_one_question_mark(request.source_sas_token);
  if (auto refusal = internal::checked_url(services, source); !refusal) {
    return std::unexpected(refusal.error());
  }
  auto target = internal::checked_url(
      services, *dest_base + "/" + encode_blob_path(request.dest_blob) + "?" +
                    internal::strip_one_question_mark(request.dest_sas_token));
  if (!target) return std::unexpected(target.error());
  auto put = internal::make_request(http::Method::kPut, std::move(*target), false);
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
  auto base = internal::blob_base(services, blob);
  if (!base) return std::unexpected(base.error());
  auto target = internal::checked_url(
      services, *base + "?" + internal::strip_one_question_mark(blob.sas_token));
  if (!target) return std::unexpected(target.error());
  auto response = internal::exchange(
      services, internal::make_request(http::Method::kDelete, std::move(*target), true),
      Texts{"Network error: {}", "HTTP {}: Failed to delete blob - {}"});
  if (!response) return std::unexpected(response.error());
  return fmt::format("Successfully deleted blob: {}", blob.blob_name);
}

}  // namespace corvanel::storage
