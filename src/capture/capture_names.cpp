// The texts a capture makes from its request: file-name parts, the addresses it shows, the
// confirmation text and the engine names.
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>

#include <fmt/format.h>

#include "capture/capture.h"
#include "validators/validators.h"

namespace corvanel::capture {
namespace {

// Counts code points, not bytes: fifty characters can take up to 200 bytes of UTF-8.
constexpr std::size_t kMaxNameCharacters = 50;

// Ignores ASCII case without consulting the locale, so "HTTPS" matches. Sizes are compared first,
// which keeps both indexes in range.
bool is_special_scheme(std::string_view scheme) {
  constexpr std::array kSpecial{"http", "https", "ws", "wss", "ftp", "file"};
  for (const std::string_view s : kSpecial) {
    if (scheme.size() != s.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < s.size(); ++i) {
      const char c = scheme[i];
      if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != s[i]) same = false;
    }
    if (same) return true;
  }
  return false;
}

// Where the parts of an address lie in its text, read the way a browser does for the http(s)
// addresses a capture accepts: for special schemes any run of "/" or "\" starts the authority and
// "\" ends it; the last "@" in the authority ends the user-info.
struct AddressParts {
  std::size_t userinfo_begin = std::string_view::npos;  // npos: no user-info
  // Set only together with userinfo_begin; otherwise it stays 0 even when the address has a host,
  // so test userinfo_begin first.
  std::size_t host_begin = 0;
  std::size_t query_begin = std::string_view::npos;  // at "?"; npos: no query
  std::size_t query_end = 0;                         // at "#" or the end
};

AddressParts split_address(std::string_view url) {
  AddressParts parts;
  const std::size_t colon = url.find(':');
  std::size_t authority = std::string_view::npos;
  bool special = false;
  if (colon != std::string_view::npos && colon > 0) {
    special = is_special_scheme(url.substr(0, colon));
    std::size_t i = colon + 1;
    while (i < url.size() && (url[i] == '/' || (special && url[i] == '\\'))) ++i;
    // Other schemes need a literal "//". Without this test the "@" in "mailto:a@b" would be taken
    // for the end of a user-info.
    if (special || url.substr(colon + 1).starts_with("//")) authority = i;
  }
  std::size_t rest = 0;
  if (authority != std::string_view::npos) {
    std::size_t end = authority;
    while (end < url.size() && url[end] != '/' && url[end] != '?' && url[end] != '#' &&
           !(special && url[end] == '\\')) {
      ++end;
    }
    // Searching only the authority leaves an "@" in the path or query alone. Taking the last one
    // matters when the user-info itself holds one: in "u@x:p@h" the host is "h".
    const std::size_t at = url.substr(authority, end - authority).rfind('@');
    if (at != std::string_view::npos) {
      parts.userinfo_begin = authority;
      parts.host_begin = authority + at + 1;
    }
    rest = end;
  }
  const std::size_t hash = url.find('#', rest);
  const std::size_t query = url.substr(0, hash).find('?', rest);
  parts.query_end = hash == std::string_view::npos ? url.size() : hash;
  if (query != std::string_view::npos) parts.query_begin = query;
  return parts;
}

// The parts must come from this same text, since their offsets are used to cut it. The "@" goes
// along with the user-info.
std::string without_userinfo(std::string_view url, const AddressParts& parts) {
  if (parts.userinfo_begin == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, parts.userinfo_begin)) +
         std::string(url.substr(parts.host_begin));
}

// "a=1&b&c=x=y" → "a=&b&c=".
std::string query_keys(std::string_view query) {
  std::string out;
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t amp = query.find('&', start);
    if (amp == std::string_view::npos) amp = query.size();
    const std::string_view pair = query.substr(start, amp - start);
    const std::size_t eq = pair.find('=');
    out += eq == std::string_view::npos ? pair : pair.substr(0, eq + 1);
    if (amp < query.size()) out += '&';
    // After the last pair this is size() + 1, which ends the loop. An empty query passes through
    // once and gives an empty text.
    start = amp + 1;
  }
  return out;
}

}  // namespace

std::string_view engine_name(WebViewEngine engine) {
  switch (engine) {
    case WebViewEngine::kEdgeWebView2:
      return "EdgeWebView2";
    case WebViewEngine::kChromiumWebView2:
      return "ChromiumWebView2";
    case WebViewEngine::kWKWebView:
      return "WKWebView";
  }
  // Reached only by a value outside the enumerators. With no default label above, compilers can
  // warn when a new enumerator lacks a case.
  return "WKWebView";
}

std::string address_for_file_name(std::string_view url) {
  const AddressParts parts = split_address(url);
  if (parts.query_begin == std::string_view::npos) return without_userinfo(url, parts);
  const std::string cut =
      std::string(url.substr(0, parts.query_begin)) + std::string(url.substr(parts.query_end));
  return without_userinfo(cut, split_address(cut));
}

std::string address_for_display(std::string_view url) {
  const AddressParts parts = split_address(url);
  if (parts.query_begin == std::string_view::npos) return without_userinfo(url, parts);
  const std::string_view query =
      url.substr(parts.query_begin + 1, parts.query_end - parts.query_begin - 1);
  const std::string masked = std::string(url.substr(0, parts.query_begin + 1)) + query_keys(query) +
                             std::string(url.substr(parts.query_end));
  return without_userinfo(masked, split_address(masked));
}

std::string mask_addresses(std::string_view text, const std::vector<std::string>& addresses) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::string* match = nullptr;
    for (const std::string& address : addresses) {
      if (!address.empty() && text.substr(i).starts_with(address) &&
          (match == nullptr || address.size() > match->size())) {
        match = &address;
      }
    }
    if (match == nullptr) {
      out += text[i++];
      continue;
    }
    out += address_for_display(*match);
    // Continues after the original address, so the masked text is not searched again.
    i += match->size();
  }
  return out;
}

// Drops unwanted characters without a substitute, so "a.b" and "ab" give the same name, and a text
// of punctuation alone gives an empty one.
std::string sanitize_url_for_filename(std::string_view text) {
  std::string out;
  std::size_t kept = 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  // ICU's macro indexes with 32-bit integers, so anything past INT32_MAX bytes is ignored.
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
  for (std::int32_t i = 0; i < length && kept < kMaxNameCharacters;) {
    const std::int32_t start = i;
    UChar32 c;
    // Moves i past one whole sequence, even an ill-formed one, which is why the loop header has no
    // increment. The bytes from start to i are then copied as they stood, never splitting a
    // character.
    U8_NEXT(bytes, i, length, c);
    if (c < 0) continue;  // not a character at all
    if (c == '-' || c == '_' || validators::is_letter_or_digit(static_cast<char32_t>(c))) {
      out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
      ++kept;
    }
  }
  return out;
}

// shown_url is inserted as it is, so the caller masks it first, as run_capture does. A width of
// 1280 without a length reads "1280px × full page".
std::string confirmation_text(std::string_view shown_url, std::uint32_t width,
                              std::optional<std::uint32_t> length, bool skip_login) {
  const std::string height = length ? fmt::format("{}px", *length) : "full page";
  return fmt::format(
      "Corvanel will open a secure, isolated WebView to capture:\n"
      "\n"
      "{}\n"
      "\n"
      "• Capture size: {}px × {}\n"
      "• Mode: {}\n"
      "• No browser cookies or sessions will be accessed\n"
      "• Full-page screenshot will be captured\n"
      "• Action will be logged for compliance",
      shown_url, width, height,
      skip_login ? "Without login (fresh session)" : "With login (wait for authentication)");
}

}  // namespace corvanel::capture
