// The token store's items: a value too long for one item is written as pieces
// "{key}_chunk_{i}" and then a marker "_chunks:{n}" under the key itself.
#include <fmt/format.h>

#include <charconv>
#include <vector>

#include "oauth/oauth.h"

namespace corvanel::oauth {
namespace {

using keychain::SecretError;
using keychain::SecretFailure;

constexpr std::string_view kMarkerPrefix = "_chunks:";

std::string chunk_name(std::string_view key, std::uint64_t index) {
  return fmt::format("{}_chunk_{}", key, index);
}

// " for chunk {i}" when the failure is about a piece.
std::string chunk_part(std::optional<std::uint64_t> index) {
  return index ? fmt::format(" for chunk {}", *index) : std::string();
}

// Opening an item has no counterpart in the Secret Service; an unreachable service is what stops
// the open step, every other failure belongs to the operation itself.
std::string store_error(const SecretFailure& failure, std::optional<std::uint64_t> index) {
  return fmt::format("Keychain {} error{}: {}",
                     failure.kind == SecretError::kUnavailable ? "entry" : "store",
                     chunk_part(index), failure.message);
}

std::string get_error(const SecretFailure& failure, std::optional<std::uint64_t> index) {
  return fmt::format("Keychain {} error{}: {}",
                     failure.kind == SecretError::kUnavailable ? "entry" : "get", chunk_part(index),
                     failure.message);
}

// Digits with an optional leading "+", fitting 64 bits.
std::optional<std::uint64_t> chunk_count(std::string_view marker) {
  std::string_view digits = marker.substr(kMarkerPrefix.size());
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t count = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return count;
}

// Pieces of at most kChunkLimitBytes characters (Unicode scalar values): a piece never ends
// inside a multi-byte character.
std::vector<std::string_view> split_characters(std::string_view value) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0, characters = 0, i = 0;
  while (i < value.size()) {
    const auto lead = static_cast<unsigned char>(value[i]);
    std::size_t width = lead < 0x80    ? 1
                        : lead >= 0xF0 ? 4
                        : lead >= 0xE0 ? 3
                        : lead >= 0xC0 ? 2
                                       : 1;
    if (i + width > value.size()) width = value.size() - i;
    i += width;
    if (++characters == kChunkLimitBytes) {
      pieces.push_back(value.substr(start, i - start));
      start = i;
      characters = 0;
    }
  }
  if (start < value.size()) pieces.push_back(value.substr(start));
  return pieces;
}

}  // namespace

std::optional<SecretFailure> ChunkedKeychain::clear_chunks_locked(std::string_view key) {
  auto marker = store_.read(kTokenService, key);
  if (!marker) {
    // A locked keyring (its prompt dismissed) would only ask again for every further item.
    if (marker.error().kind == SecretError::kLocked) return marker.error();
    return std::nullopt;
  }
  if (!marker->starts_with(kMarkerPrefix)) return std::nullopt;
  const auto count = chunk_count(*marker);
  if (!count) return std::nullopt;
  // Pieces are written from 0 upwards, so the first missing one ends them; the bound keeps a
  // corrupt marker such as "_chunks:99999999999" from turning into endless deletions.
  for (std::uint64_t i = 0; i < *count && i < kMaxChunks; ++i) {
    auto removed = store_.remove(kTokenService, chunk_name(key, i));
    if (!removed && removed.error().kind == SecretError::kNotFound) break;
  }
  return std::nullopt;
}

void ChunkedKeychain::clear_keychain_chunks(std::string_view key) {
  std::lock_guard lock(writers_);
  (void)clear_chunks_locked(key);
}

std::expected<void, std::string> ChunkedKeychain::store_in_keychain(std::string_view key,
                                                                    std::string_view value) {
  std::lock_guard lock(writers_);
  if (auto locked = clear_chunks_locked(key)) {
    return std::unexpected(store_error(*locked, std::nullopt));
  }
  (void)store_.remove(kTokenService, key);
  if (value.size() <= kChunkLimitBytes) {
    if (auto written = store_.write(kTokenService, key, value); !written) {
      return std::unexpected(store_error(written.error(), std::nullopt));
    }
    return {};
  }
  const auto pieces = split_characters(value);
  if (pieces.size() > kMaxChunks) {
    // More pieces than clearing would ever remove: refuse rather than leave strays behind.
    return std::unexpected(
        fmt::format("Keychain store error: value of {} bytes is too large", value.size()));
  }
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (auto written = store_.write(kTokenService, chunk_name(key, i), pieces[i]); !written) {
      return std::unexpected(store_error(written.error(), i));
    }
  }
  const std::string marker = fmt::format("{}{}", kMarkerPrefix, pieces.size());
  if (auto written = store_.write(kTokenService, key, marker); !written) {
    return std::unexpected(store_error(written.error(), std::nullopt));
  }
  return {};
}

std::expected<std::string, std::string> ChunkedKeychain::get_from_keychain(std::string_view key) {
  auto stored = store_.read(kTokenService, key);
  if (!stored) return std::unexpected(get_error(stored.error(), std::nullopt));
  if (!stored->starts_with(kMarkerPrefix)) return std::move(*stored);
  const auto count = chunk_count(*stored);
  if (!count) return std::unexpected("Invalid chunk metadata");
  std::string value;
  for (std::uint64_t i = 0; i < *count; ++i) {
    auto piece = store_.read(kTokenService, chunk_name(key, i));
    if (!piece) return std::unexpected(get_error(piece.error(), i));
    value += *piece;
  }
  return value;
}

std::expected<void, std::string> ChunkedKeychain::delete_from_keychain(std::string_view key) {
  return delete_key(key, false);
}

std::expected<void, std::string> ChunkedKeychain::delete_if_present(std::string_view key) {
  return delete_key(key, true);
}

std::expected<void, std::string> ChunkedKeychain::delete_key(std::string_view key,
                                                             bool missing_is_fine) {
  std::lock_guard lock(writers_);
  std::optional<SecretFailure> failed = clear_chunks_locked(key);
  if (!failed) {
    auto removed = store_.remove(kTokenService, key);
    if (removed || (missing_is_fine && removed.error().kind == SecretError::kNotFound)) return {};
    failed = removed.error();
  }
  return std::unexpected(fmt::format("Keychain {} error: {}",
                                     failed->kind == SecretError::kUnavailable ? "entry" : "delete",
                                     failed->message));
}

}  // namespace corvanel::oauth
