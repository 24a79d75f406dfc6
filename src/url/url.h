// URL parsing by the WHATWG URL Standard, the same rules a browser (and Node's URL) applies.
//
// Why our own parser: the URL rules decide which host a request may go to, and a request must then
// go to exactly that host. RFC 3986 parsers (GUri, curl's URL API) read some texts differently from
// a browser — `https://a.example\@b.example/` is host a.example here but b.example for curl — so
// every caller validates a parsed Url and sends its href(), never the text it was given.
//
// Scope: absolute URLs only (no base URL, no setters). Input is UTF-8; invalid sequences are read
// as U+FFFD, as a browser's string conversion does. Domains go through UTS #46 (ICU).
//
// Pure functions and plain values: any thread, concurrently.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel::url {

struct Url {
  std::string scheme;    // lower case, without the ':'
  std::string username;  // percent-encoded
  std::string password;  // percent-encoded
  // The serialised host: a lower-case ASCII domain, an IPv4 address in dotted decimal, an IPv6
  // address in brackets, an opaque host (non-special schemes), or "" (e.g. file:///x). Absent for
  // URLs without an authority (mailto:, data:, about:).
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;  // absent when omitted or equal to the scheme's default
  // Path segments, percent-encoded. With opaque_path the URL has one opaque path text in path[0]
  // (mailto:x, javascript:..., data:...).
  std::vector<std::string> path;
  bool opaque_path = false;
  std::optional<std::string> query;     // without '?', percent-encoded
  std::optional<std::string> fragment;  // without '#', percent-encoded

  // The whole serialised URL: what to send, store or compare.
  std::string href() const;
  // scheme + ":"
  std::string protocol() const;
  // The host, or "" when there is none.
  std::string hostname() const;
  // hostname, plus ":" and the port when one is kept.
  std::string host_with_port() const;
  std::string pathname() const;
  // "" or "?" + query / "#" + fragment, as a browser's URL.search / URL.hash.
  std::string search() const;
  std::string hash() const;
  // scheme://host[:port] for http, https, ws, wss and ftp; "null" for every other URL.
  std::string origin() const;
  // http, https, ws, wss, ftp and file.
  bool is_special() const;
};

// Parses an absolute URL. Absent when the text is not a valid absolute URL (no scheme, an invalid
// host or port, a special URL without host, ...).
std::optional<Url> parse_url(std::string_view input);

// The default port of a special scheme, or absent (file and non-special schemes).
std::optional<std::uint16_t> default_port(std::string_view scheme);

// The URL Standard's percent-decode: every '%' followed by two hex digits (either case) becomes
// that byte; any other '%' stays as it is. Byte-wise, so the result may be invalid UTF-8.
std::string percent_decode(std::string_view text);

// `text` with each maximal ill-formed UTF-8 subpart replaced by one U+FFFD, as the Encoding
// Standard's UTF-8 decode (and a browser's string conversion) does.
std::string to_valid_utf8(std::string_view text);

// The one check in front of every hand-off of a link to the desktop's default handler: `text`
// parses as a URL whose scheme is one of `schemes` (lower case, without ':'), and it holds
// nothing the parser would forgive (leading or trailing spaces, tabs, line breaks, other control
// characters), since the handler receives the text unchanged. Any thread.
bool is_link_to_open(std::string_view text, std::initializer_list<std::string_view> schemes);

}  // namespace corvanel::url
