/*
 * Turns a request path into a response by resolving it to a key, unpacking that entry and, for an
 * HTML page, writing fresh nonces into the body and the policy together. The constructor prepares
 * one policy per page with the hashes already in it. Each request works on its own copy, so
 * serving changes no shared state. An entry that does not unpack, or a nonce placeholder that is
 * not where the tables say, ends in a 500 response without a policy.
 */
#include <sodium.h>

#include <array>
#include <stdexcept>

#include "pageset/pageset.h"

namespace corvanel::pageset {
namespace {

// No extension here is the ending of another, since each starts with its only dot, so the order of
// the rows does not matter. Matching is case-sensitive: "/a.PNG" gets the fallback type.
constexpr std::pair<std::string_view, std::string_view> kContentTypes[] = {
    {".html", "text/html"},    {".js", "text/javascript"},    {".mjs", "text/javascript"},
    {".css", "text/css"},      {".json", "application/json"}, {".txt", "text/plain"},
    {".svg", "image/svg+xml"}, {".png", "image/png"},         {".ico", "image/x-icon"},
    {".woff2", "font/woff2"},  {".woff", "font/woff"},        {".wasm", "application/wasm"},
    {".webp", "image/webp"},   {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},
    {".ttf", "font/ttf"},
};

// base64 of 16 random bytes, as the content-security policy's nonce source wants it.
std::string fresh_nonce() {
  std::array<unsigned char, 16> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  // 16 bytes become 24 base64 characters, and the macro also counts the terminating zero, which
  // the string built below leaves out.
  std::array<char, sodium_base64_ENCODED_LEN(16, sodium_base64_VARIANT_ORIGINAL)> text{};
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  return std::string(text.data());
}

// Appends to the first directive of that name: "'self'" plus a hash becomes "'self' 'sha256-…'". A
// name not yet present gets a new directive at the end.
void add_source(std::vector<std::pair<std::string, std::string>>& directives,
                std::string_view directive, std::string_view source) {
  for (auto& [name, sources] : directives) {
    if (name != directive) continue;
    if (!sources.empty()) sources.push_back(' ');
    sources.append(source);
    return;
  }
  directives.emplace_back(std::string(directive), std::string(source));
}

std::string render(const std::vector<std::pair<std::string, std::string>>& directives) {
  std::string out;
  for (const auto& [name, sources] : directives) {
    if (!out.empty()) out.append("; ");
    out.append(name);
    // A directive without sources is written as its bare name, with no trailing space.
    if (!sources.empty()) out.append(" ").append(sources);
  }
  return out;
}

Response failure(std::string key) {
  return Response{500, "text/plain", "The page could not be read.", std::nullopt, std::move(key)};
}

}  // namespace

std::string_view content_type_for(std::string_view key) {
  for (const auto& [ext, type] : kContentTypes) {
    if (key.ends_with(ext)) return type;
  }
  return "application/octet-stream";
}

PageServer::PageServer(std::shared_ptr<const PageSet> pages,
                       const config::ContentSecurityPolicy& csp)
    : pages_(std::move(pages)) {
  if (!pages_) throw std::invalid_argument("PageServer needs a page set");
  // sodium_init returns 1 when the library is already initialised, so only a negative value is a
  // failure. It runs here because serve draws random bytes.
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
  for (const RawEntry& e : pages_->entries()) {
    if (e.page < 0) continue;
    // Entries come in key order, not page order, so the vector grows to the highest index seen:
    // page 3 coming first makes four slots.
    if (page_policies_.size() <= static_cast<std::size_t>(e.page)) {
      page_policies_.resize(static_cast<std::size_t>(e.page) + 1);
    }
    Directives d(csp.begin(), csp.end());
    for (std::string_view h : pages_->global_hashes()) add_source(d, "script-src", h);
    for (std::string_view h : pages_->page_hashes(e)) add_source(d, "script-src", h);
    page_policies_[static_cast<std::size_t>(e.page)] = std::move(d);
  }
}

Response PageServer::serve(std::string_view raw_path) const {
  const std::string key(pages_->resolve(raw_path));
  // The pointer needs no null test, because resolve returns a key of the set.
  const RawEntry* entry = pages_->find(key);
  auto body = pages_->unpack(*entry);
  if (!body) return failure(key);
  Response response{200, std::string(content_type_for(key)), std::move(*body), std::nullopt, key};
  if (entry->page < 0) return response;

  // A copy, because nonces belong to one response and must not pile up in the stored policy.
  Directives policy = page_policies_[static_cast<std::size_t>(entry->page)];
  // Later placeholders first, so earlier offsets stay valid while the body changes length.
  auto nonces = pages_->nonces(*entry);
  for (auto it = nonces.rbegin(); it != nonces.rend(); ++it) {
    // from_raw does not check these offsets, so they are checked here. The marker has 18
    // characters and a nonce 24, so replacing from the front would shift every later offset by 6.
    if (it->offset + it->length > response.body.size() ||
        std::string_view(response.body).substr(it->offset, it->length) != kNonceMarker) {
      return failure(key);
    }
    const std::string nonce = fresh_nonce();
    response.body.replace(it->offset, it->length, nonce);
    add_source(policy, it->directive, "'nonce-" + nonce + "'");
  }
  response.content_security_policy = render(policy);
  return response;
}

}  // namespace corvanel::pageset
