// The interface's static export, embedded in the executable and served from memory.
//
// tools/gen-pageset.mjs turns the export into constant data (RawPageSet): one blob of Brotli
// streams, an index sorted by key ("/" + the file's path), the script hashes the content-security
// policy needs and the nonce placeholders of each HTML page. PageSet checks and wraps that data;
// PageServer answers page requests from it.
//
// Nothing is cached: every request unpacks its entry anew. All types here are immutable after
// construction and may be used from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/config.h"

namespace corvanel::pageset {

// ---- What the generator emits ------------------------------------------------------------------

struct RawEntry {
  std::string_view key;      // "/index.html", "/assets/app-1.js"
  std::uint64_t offset = 0;  // into RawPageSet::blob
  std::uint64_t packed_len = 0;
  std::uint64_t unpacked_len = 0;
  std::int32_t page = -1;  // index into RawPageSet::pages for HTML entries, else -1
};

// A `nonce="__CORVANEL_NONCE__"` attribute value inside an HTML page's unpacked bytes.
struct RawNonce {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::string_view directive;  // "script-src" or "style-src"
};

struct RawPage {
  std::uint32_t hash_begin = 0;  // into RawPageSet::page_hashes
  std::uint32_t hash_count = 0;
  std::uint32_t nonce_begin = 0;  // into RawPageSet::nonces
  std::uint32_t nonce_count = 0;
};

struct RawPageSet {
  std::string_view blob;
  std::span<const RawEntry> entries;                // sorted by key, byte order
  std::span<const std::string_view> global_hashes;  // one "'sha256-…'" per .js file
  std::span<const std::string_view> page_hashes;    // one per <script> element, document order
  std::span<const RawNonce> nonces;
  std::span<const RawPage> pages;
};

// A generated page set (cmake/PageSet.cmake) defines `const RawPageSet& <function>()` in this
// namespace; whoever links it declares the function.

// ---- The checked page set ----------------------------------------------------------------------

inline constexpr std::string_view kNonceMarker = "__CORVANEL_NONCE__";

class PageSet {
 public:
  // Checks the index against the blob (sorted unique keys, ranges inside the blob, page and
  // nonce references in range, "/index.html" present). Fails with one line naming the fault.
  static std::expected<PageSet, std::string> from_raw(const RawPageSet& raw);

  // The key a request path maps to: drop one trailing "/", percent-decode (invalid UTF-8
  // replaced), "" → "index.html", drop a leading "/", then try p, p.html, p/index.html and last
  // index.html. Always a key of the set.
  std::string_view resolve(std::string_view raw_path) const;

  const RawEntry* find(std::string_view key) const;

  // A fresh copy of the entry's bytes, exactly unpacked_len long.
  std::expected<std::string, std::string> unpack(const RawEntry& entry) const;

  std::span<const RawEntry> entries() const { return raw_.entries; }
  std::span<const std::string_view> global_hashes() const { return raw_.global_hashes; }
  // Empty spans for a non-HTML entry.
  std::span<const std::string_view> page_hashes(const RawEntry& entry) const;
  std::span<const RawNonce> nonces(const RawEntry& entry) const;

 private:
  explicit PageSet(const RawPageSet& raw) : raw_(raw) {}
  RawPageSet raw_;
};

// Percent-decodes a request path ("%2F" → "/"; a "%" without two hex digits stays) and replaces
// invalid UTF-8 with U+FFFD.
std::string decode_path(std::string_view raw_path);

// The content type of a key by its extension; ".js" and ".mjs" are "text/javascript" (module
// scripts are refused under any other type).
std::string_view content_type_for(std::string_view key);

// ---- Serving -----------------------------------------------------------------------------------

struct Response {
  int status = 200;
  std::string content_type;
  std::string body;
  std::optional<std::string> content_security_policy;  // HTML pages only
  std::string key;                                     // the entry that was served
};

// Answers page requests under a content-security policy: for an HTML page, the configured
// policy with script-src extended by the global hash list and the page's own list, and one
// fresh nonce per placeholder added to its directive. Non-HTML entries carry no policy.
class PageServer {
 public:
  PageServer(std::shared_ptr<const PageSet> pages, const config::ContentSecurityPolicy& csp);

  // `raw_path` as the web view hands it over: still percent-encoded, without query. An unknown
  // path serves "/index.html" (status 200). Any thread.
  Response serve(std::string_view raw_path) const;

 private:
  using Directives = std::vector<std::pair<std::string, std::string>>;
  std::shared_ptr<const PageSet> pages_;
  std::vector<Directives> page_policies_;  // by RawEntry::page
};

// PageSet::from_raw, shared for the Context.
std::expected<std::shared_ptr<const PageSet>, std::string> load_page_set(const RawPageSet& raw);

}  // namespace corvanel::pageset
