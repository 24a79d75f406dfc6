// Random texts, base64url and the two percent-encodings of the sign-in requests.
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

#include "oauth/oauth.h"

namespace corvanel::oauth {
namespace {

// The position of a character is its 6-bit value, so the order must stay in step with sextet(),
// which does the reverse mapping.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr char kHex[] = "0123456789ABCDEF";

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

bool is_ascii_alnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

void append_escape(std::string& out, char c) {
  // Without the unsigned cast a byte above 0x7F could be negative, and the shift below would index
  // outside kHex.
  const auto b = static_cast<unsigned char>(c);
  out += '%';
  out += kHex[b >> 4];
  out += kHex[b & 15];
}

}  // namespace

std::string base64url_encode(std::string_view bytes) {
  std::string out;
  // This is the exact unpadded length, rounded up: 32 bytes give (128 + 2) / 3 = 43 characters.
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (const char c : bytes) {
    // Old bits fall off the top of the 32-bit buffer unharmed, since at most 4 unread bits remain
    // when a byte is added.
    buffer = (buffer << 8) | static_cast<unsigned char>(c);
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += kAlphabet[(buffer >> bits) & 63];
    }
  }
  // The 2 or 4 bits left over are shifted up and filled with zeros, the form base64url_decode
  // insists on. No "=" is appended.
  if (bits > 0) out += kAlphabet[(buffer << (6 - bits)) & 63];
  return out;
}

std::expected<std::string, std::string> base64url_decode(std::string_view text) {
  // One character left after full groups of four holds 6 bits, too few for a byte. Padding is
  // refused as well, since sextet() does not know "=".
  if (text.size() % 4 == 1) return std::unexpected("invalid length");
  std::string out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int value = sextet(text[i]);
    if (value < 0) return std::unexpected("invalid symbol at offset " + std::to_string(i));
    buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  // The last character may carry 2 or 4 bits that belong to no byte; they must be zero.
  if (bits > 0 && (buffer & ((1u << bits) - 1)) != 0) {
    return std::unexpected("invalid last symbol at offset " + std::to_string(text.size() - 1));
  }
  return out;
}

std::string generate_random_string(std::size_t n) {
  if (n == 0) return {};
  std::string raw(n, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(n)) != 1) {
    // Without the CSPRNG there is no safe verifier or state to hand out.
    throw std::runtime_error("the system's random generator failed");
  }
  // Encoding n bytes gives at least n characters, so resize only cuts: for n = 32, 43 characters
  // become 32, each carrying 6 random bits.
  std::string text = base64url_encode(raw);
  text.resize(n);
  return text;
}

// This is the S256 method of PKCE: the hash covers the verifier's text as sent, not the bytes it
// was encoded from. The 32-byte digest becomes 43 characters.
std::string code_challenge_for(std::string_view verifier) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(verifier.data(), verifier.size(), digest, &length, EVP_sha256(), nullptr);
  return base64url_encode(std::string_view(reinterpret_cast<const char*>(digest), length));
}

// Stricter than a URL needs: "-", ".", "_" and "~" are escaped too, and a space becomes "%20"
// rather than "+".
std::string encode_query_value(std::string_view value) {
  std::string out;
  for (const char c : value) {
    if (is_ascii_alnum(c)) {
      out += c;
    } else {
      append_escape(out, c);
    }
  }
  return out;
}

// The form body variant keeps four marks and turns a space into "+", so "a b~" becomes "a+b%7E".
std::string encode_form_value(std::string_view value) {
  std::string out;
  for (const char c : value) {
    if (is_ascii_alnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      append_escape(out, c);
    }
  }
  return out;
}

}  // namespace corvanel::oauth
