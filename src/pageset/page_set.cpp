/*
 * Validates the generated tables once, then serves lookups, path resolution and decompression from
 * them. from_raw is the way to a PageSet, as the constructor is private, so the other methods
 * index the tables without checking ranges again. The set holds views and copies none of the data,
 * which must therefore outlive it.
 */
#include <brotli/decode.h>
#include <fmt/format.h>

#include <algorithm>

#include "pageset/pageset.h"

namespace corvanel::pageset {
namespace {

std::expected<void, std::string> check_entry(const RawPageSet& raw, std::size_t i) {
  const RawEntry& e = raw.entries[i];
  if (e.key.empty() || e.key.front() != '/')
    return std::unexpected(fmt::format("page set: bad key '{}'", e.key));
  // The strict comparison rejects duplicates as well as disorder. Comparing neighbours is enough
  // because from_raw checks every entry, and the binary search in find depends on the result.
  if (i > 0 && !(raw.entries[i - 1].key < e.key)) {
    return std::unexpected(fmt::format("page set: keys out of order at '{}'", e.key));
  }
  // Testing the offset first keeps the subtraction from wrapping. In a blob of 100 bytes, an entry
  // at offset 90 may be at most 10 bytes long.
  if (e.offset > raw.blob.size() || e.packed_len > raw.blob.size() - e.offset) {
    return std::unexpected(fmt::format("page set: '{}' lies outside the blob", e.key));
  }
  if (e.page >= 0 && static_cast<std::size_t>(e.page) >= raw.pages.size()) {
    return std::unexpected(fmt::format("page set: '{}' names a missing page", e.key));
  }
  return {};
}

std::expected<void, std::string> check_page(const RawPageSet& raw, const RawPage& p) {
  // The sums are made in 64 bits, since 4294967295 + 1 would wrap to 0 in 32 and pass. This must
  // come before the subspan below, which does not check its range.
  if (std::uint64_t{p.hash_begin} + p.hash_count > raw.page_hashes.size() ||
      std::uint64_t{p.nonce_begin} + p.nonce_count > raw.nonces.size()) {
    return std::unexpected(std::string("page set: a page's lists lie outside the tables"));
  }
  for (const RawNonce& n : raw.nonces.subspan(p.nonce_begin, p.nonce_count)) {
    if (n.directive != "script-src" && n.directive != "style-src") {
      return std::unexpected(fmt::format("page set: unknown nonce directive '{}'", n.directive));
    }
  }
  return {};
}

}  // namespace

std::expected<PageSet, std::string> PageSet::from_raw(const RawPageSet& raw) {
  for (std::size_t i = 0; i < raw.entries.size(); ++i) {
    if (auto ok = check_entry(raw, i); !ok) return std::unexpected(ok.error());
  }
  for (const RawPage& p : raw.pages) {
    if (auto ok = check_page(raw, p); !ok) return std::unexpected(ok.error());
  }
  PageSet set(raw);
  // resolve falls back to this key without looking it up, so a set without it is refused. The
  // search is valid only now that the order has been checked.
  if (set.find("/index.html") == nullptr) {
    return std::unexpected(std::string("page set: the export has no /index.html"));
  }
  return set;
}

const RawEntry* PageSet::find(std::string_view key) const {
  auto it = std::lower_bound(raw_.entries.begin(), raw_.entries.end(), key,
                             [](const RawEntry& e, std::string_view k) { return e.key < k; });
  // lower_bound finds the first key not less than the one wanted, which may be a different key.
  if (it == raw_.entries.end() || it->key != key) return nullptr;
  return &*it;
}

// "/docs/" becomes "docs" and tries "/docs", "/docs.html" and "/docs/index.html" in that order.
// The trailing slash goes before decoding, so an encoded one at the end is kept.
std::string_view PageSet::resolve(std::string_view raw_path) const {
  if (raw_path.ends_with('/')) raw_path.remove_suffix(1);
  std::string p = decode_path(raw_path);
  if (p.empty()) {
    p = "index.html";
  } else if (p.front() == '/') {
    p.erase(0, 1);
  }
  for (const std::string& candidate : {p, p + ".html", p + "/index.html"}) {
    // Returns the entry's own key, since the candidate string is gone when the method returns.
    if (const RawEntry* e = find("/" + candidate)) return e->key;
  }
  return "/index.html";
}

std::expected<std::string, std::string> PageSet::unpack(const RawEntry& entry) const {
  std::string out(entry.unpacked_len, '\0');
  // Goes in as the room available and comes back as the bytes written. A longer stream fails for
  // lack of room, a shorter one fails the length comparison.
  std::size_t out_len = out.size();
  const auto* in = reinterpret_cast<const std::uint8_t*>(raw_.blob.data() + entry.offset);
  auto status = BrotliDecoderDecompress(entry.packed_len, in, &out_len,
                                        reinterpret_cast<std::uint8_t*>(out.data()));
  if (status != BROTLI_DECODER_RESULT_SUCCESS || out_len != entry.unpacked_len) {
    return std::unexpected(
        fmt::format("page set: '{}' does not unpack to {} bytes", entry.key, entry.unpacked_len));
  }
  return out;
}

std::span<const std::string_view> PageSet::page_hashes(const RawEntry& entry) const {
  if (entry.page < 0) return {};
  const RawPage& p = raw_.pages[static_cast<std::size_t>(entry.page)];
  return raw_.page_hashes.subspan(p.hash_begin, p.hash_count);
}

std::span<const RawNonce> PageSet::nonces(const RawEntry& entry) const {
  if (entry.page < 0) return {};
  const RawPage& p = raw_.pages[static_cast<std::size_t>(entry.page)];
  return raw_.nonces.subspan(p.nonce_begin, p.nonce_count);
}

std::expected<std::shared_ptr<const PageSet>, std::string> load_page_set(const RawPageSet& raw) {
  auto set = PageSet::from_raw(raw);
  if (!set) return std::unexpected(set.error());
  return std::make_shared<const PageSet>(std::move(*set));
}

}  // namespace corvanel::pageset
