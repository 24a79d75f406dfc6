/*
 * Turns an account, container and blob name into a request URL, refusing names that would make it
 * point elsewhere. The checks come first and work on the raw text; escaping is applied after them,
 * when the pieces are joined. The pieces build on one another: the endpoint, then the container
 * path, then the blob path, and blob_url adds the token and passes the result through the URL
 * rule. A refusal travels up as the error text of the expected value, while the check functions
 * themselves return an empty optional for "accepted".
 */
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "storage/internal/common.h"
#include "validators/validators.h"

namespace corvanel::storage {
namespace internal {
namespace {

bool is_lower_or_digit(unsigned char c) {
  return std::islower(c) || std::isdigit(c);
}

// Keeps empty parts, so "a//b" gives "a", "" and "b", and empty text gives one empty part. On the
// last part `end` is npos; the length then becomes very large and substr cuts it to what is left.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const auto end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

bool is_control(unsigned char byte) {
  return byte < 0x20 || byte == 0x7F;
}

// Takes an unsigned byte so that values from 0x80 up format as two hex digits instead of a
// negative number; 0x0A becomes "%0A".
void append_escape(std::string& out, unsigned char byte) {
  out += fmt::format("%{:02X}", byte);
}

}  // namespace

std::string strip_one_question_mark(std::string_view token) {
  if (token.starts_with('?')) token.remove_prefix(1);
  return std::string(token);
}

// Takes the reference by value, so the caller's BlobRef keeps its token as it was.
BlobRef with_stripped_token(BlobRef blob) {
  blob.sas_token = strip_one_question_mark(blob.sas_token);
  return blob;
}

// Encodes just the characters that would end or alter the path; "a#1%.txt" becomes "a%231%25.txt".
// Slashes stay, so a name can span folders, and spaces and non-ASCII bytes are passed on for the
// URL parser to handle. A "%" must be encoded as well, or a name containing "%41" would be read
// back as "A".
std::string escape_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (is_control(byte) || c == '?' || c == '#' || c == '%' || c == '\\') {
      append_escape(out, byte);
    } else {
      out += c;
    }
  }
  return out;
}

std::expected<std::string, std::string> endpoint(const Services& services,
                                                 std::string_view account) {
  // The account usually lands in the host part of the URL, so a dot, slash or "@" in it could
  // change the host; the character rule excludes them before any text is built.
  const bool valid =
      account.size() >= 3 && account.size() <= 24 &&
      std::ranges::all_of(account, [](unsigned char c) { return is_lower_or_digit(c); });
  if (!valid) return std::unexpected(fmt::format("Invalid storage account name: {}", account));
  std::string text = services.blob_host_pattern;
  constexpr std::string_view kPlaceholder = "{account}";
  const auto at = text.find(kPlaceholder);
  // Replaces the first placeholder only; a pattern without one is returned unchanged, giving the
  // same endpoint for every account.
  if (at != std::string::npos) text.replace(at, kPlaceholder.size(), account);
  return text;
}

std::optional<std::string> check_container(std::string_view container) {
  // The service's own rule: 3 to 63 lower-case letters, digits and single hyphens, starting and
  // ending with a letter or digit; plus its three reserved names.
  if (container == "$root" || container == "$logs" || container == "$web") return std::nullopt;
  // The length test comes first, so front() and back() are never called on an empty name.
  const bool valid =
      container.size() >= 3 && container.size() <= 63 &&
      std::ranges::all_of(container,
                          [](unsigned char c) { return is_lower_or_digit(c) || c == '-'; }) &&
      container.front() != '-' && container.back() != '-' &&
      container.find("--") == std::string_view::npos;
  if (valid) return std::nullopt;
  return fmt::format("Invalid container name: {}", container);
}

bool has_backslash_or_control(std::string_view text) {
  return std::ranges::any_of(text, [](unsigned char c) { return c == '\\' || is_control(c); });
}

std::optional<std::string> check_blob_name(std::string_view blob) {
  // The URL parser reads "\\" as "/" and drops tabs and line breaks before it resolves dot
  // segments, so such a name could address a blob outside its folder or container.
  if (has_backslash_or_control(blob)) return std::string(kControlOrBackslashText);
  // The parser would replace broken sequences, and the request would name another blob.
  if (url::to_valid_utf8(blob) != blob) return std::string(kInvalidUtf8Text);
  // Compares whole segments after one round of decoding: "a/%2e%2e/b" is refused, while "a/..b"
  // and "a//b" pass.
  for (std::string_view segment : split(blob, '/')) {
    const std::string decoded = url::percent_decode(segment);
    if (decoded == "." || decoded == "..") return std::string("Path traversal not allowed");
  }
  return std::nullopt;
}

std::expected<std::string, std::string> container_base(const Services& services,
                                                       std::string_view account,
                                                       std::string_view container) {
  auto base = endpoint(services, account);
  if (!base) return base;
  if (auto refusal = check_container(container)) return std::unexpected(*refusal);
  return *base + "/" + std::string(container);
}

// The name is checked before account and container, so with several bad parts the caller sees the
// name's refusal. The check must see the unescaped name, since escaping would hide the backslashes
// and control characters it looks for.
std::expected<std::string, std::string> blob_base(const Services& services, const BlobRef& blob,
                                                  NameEncoding encoding) {
  if (auto refusal = check_blob_name(blob.blob_name)) return std::unexpected(*refusal);
  auto base = container_base(services, blob.storage_account, blob.container_name);
  if (!base) return base;
  const std::string name = encoding == NameEncoding::kCopy ? encode_blob_path(blob.blob_name)
                                                           : escape_name(blob.blob_name);
  return *base + "/" + name;
}

std::expected<url::Url, std::string> checked_url(const Services& services, std::string_view text) {
  return validators::check_azure_url(text, services.rules);
}

}  // namespace internal

std::expected<url::Url, std::string> blob_url(const Services& services, const BlobRef& blob,
                                              NameEncoding encoding) {
  auto base = internal::blob_base(services, blob, encoding);
  if (!base) return std::unexpected(base.error());
  // The "?" is added even for an empty token, and a token that still starts with "?" keeps it as
  // part of the query.
  return internal::checked_url(services, *base + "?" + blob.sas_token);
}

std::string encode_blob_path(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    // Compares the unsigned byte, so UTF-8 bytes count as 0x80 and above: "é" (C3 A9) becomes
    // "%C3%A9". A space is 0x20 and stays as it is.
    if (byte < 0x20 || byte >= 0x7F || c == '@' || c == '?' || c == '#' || c == '%') {
      internal::append_escape(out, byte);
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::uint64_t> parse_u64(std::string_view text, bool allow_plus) {
  if (allow_plus && text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so the value cannot wrap. At 1844674407370955161 a further 5 gives
    // exactly 2^64 - 1 and is accepted; a further 6 lowers the limit to 1844674407370955160 and is
    // refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace corvanel::storage
