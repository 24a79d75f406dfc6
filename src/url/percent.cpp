/*
 * Encodes bytes as %XX according to the set a URL component needs, and turns such triplets back
 * into bytes. append_encoded() asks in_encode_set() about a byte and writes it unchanged or as two
 * upper-case hex digits; the text form repeats this byte by byte, so a multi-byte character
 * becomes several triplets. percent_decode() works without the sets.
 */
#include "url/internal/percent.h"

namespace corvanel::url::internal {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool in_userinfo_extra(unsigned char b) {
  switch (b) {
    case '/':
    case ':':
    case ';':
    case '=':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

}  // namespace

// No set contains '%', so text that is already encoded is not encoded twice: %20 stays %20 and
// does not become %2520.
bool in_encode_set(unsigned char b, EncodeSet set) {
  if (b < 0x20 || b > 0x7E) return true;
  switch (set) {
    case EncodeSet::kC0Control:
      return false;
    case EncodeSet::kFragment:
      return b == ' ' || b == '"' || b == '<' || b == '>' || b == '`';
    case EncodeSet::kQuery:
      return b == ' ' || b == '"' || b == '#' || b == '<' || b == '>';
    case EncodeSet::kSpecialQuery:
      return in_encode_set(b, EncodeSet::kQuery) || b == '\'';
    case EncodeSet::kPath:
      return in_encode_set(b, EncodeSet::kQuery) || b == '?' || b == '`' || b == '{' || b == '}';
    case EncodeSet::kUserinfo:
      return in_encode_set(b, EncodeSet::kPath) || in_userinfo_extra(b);
  }
  return true;
}

void append_encoded(std::string& out, unsigned char b, EncodeSet set) {
  if (!in_encode_set(b, set)) {
    out.push_back(static_cast<char>(b));
    return;
  }
  out.push_back('%');
  out.push_back(kHexDigits[b >> 4]);
  out.push_back(kHexDigits[b & 0xF]);
}

void append_encoded(std::string& out, std::string_view text, EncodeSet set) {
  for (char c : text) append_encoded(out, static_cast<unsigned char>(c), set);
}

}  // namespace corvanel::url::internal

namespace corvanel::url {

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so a %4 at its very end is copied as it stands.
    if (text[i] == '%' && i + 2 < text.size() && internal::hex_value(text[i + 1]) >= 0 &&
        internal::hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(internal::hex_value(text[i + 1]) * 16 +
                                      internal::hex_value(text[i + 2])));
      // Steps past both digits, so a decoded byte is not looked at again: %2541 becomes %41, not
      // A.
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace corvanel::url
