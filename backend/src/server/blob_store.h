// This service's own client of the blob store (the storage REST API), signed with an account
// token derived from the account key. Every call opens its own connection, so one BlobStore may
// be used from any number of request threads at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "server/sas.h"

namespace corvanel::backend {

struct BlobError {
  // The store's HTTP status, 0 when it could not be reached, 413 when a read blob is larger than
  // the reader's limit (the store never answers a read with 413).
  int status = 0;
  std::string message;
  bool not_found() const { return status == 404; }
  bool too_large() const { return status == 413; }
};

// The most a read blob may hold in memory unless the caller says otherwise: design frames and
// page captures are large images, the JSON files far smaller.
inline constexpr std::size_t kMaxBlobRead = 64 << 20;

struct BlobEntry {
  std::string name;
  std::string last_modified;  // as the listing gives it (RFC 1123)
  std::uint64_t size = 0;
};

class BlobStore {
 public:
  // `endpoint`: the account's blob endpoint, e.g. "http://127.0.0.1:10000/devstoreaccount1" or
  // "https://acct.blob.core.windows.net".
  BlobStore(std::string endpoint, SasKey key);

  // The blob's bytes; a blob larger than `max_bytes` is not read beyond that and fails with 413.
  std::expected<std::string, BlobError> get(std::string_view container, std::string_view name,
                                            std::size_t max_bytes = kMaxBlobRead) const;
  std::expected<void, BlobError> put(std::string_view container, std::string_view name,
                                     std::string_view bytes, std::string_view content_type) const;
  // Writes only when no blob of that name exists; a 409 error otherwise.
  std::expected<void, BlobError> put_new(std::string_view container, std::string_view name,
                                         std::string_view bytes,
                                         std::string_view content_type) const;
  // Deleting a missing blob is an error with status 404, so a caller can tell who deleted first.
  std::expected<void, BlobError> remove(std::string_view container, std::string_view name) const;
  std::expected<bool, BlobError> exists(std::string_view container, std::string_view name) const;
  // Every blob whose name starts with `prefix`, following continuation markers.
  std::expected<std::vector<BlobEntry>, BlobError> list(std::string_view container,
                                                        std::string_view prefix) const;
  // Creates the container; an existing one counts as success.
  std::expected<void, BlobError> ensure_container(std::string_view container) const;

 private:
  std::string token() const;
  std::string path_of(std::string_view container, std::string_view name) const;

  std::string origin_;       // scheme://host[:port]
  std::string path_prefix_;  // "" or "/devstoreaccount1"
  SasKey key_;
};

}  // namespace corvanel::backend
