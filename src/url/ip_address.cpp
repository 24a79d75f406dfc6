/*
 * Reads IPv4 and IPv6 text into numbers and writes them back in one canonical spelling. For
 * domains, ends_in_number decides whether parse_ipv4 must be used, and both share the dot splitter
 * and the number reader. parse_ipv6 fills eight groups from the left, lets the embedded IPv4
 * reader advance the same position and group index, then moves what followed "::" to the end
 * before serialising.
 */
#include "url/internal/ip_address.h"

#include <array>
#include <cstdint>
#include <vector>

#include <fmt/core.h>

namespace corvanel::url::internal {
namespace {

// Larger than any valid IPv4 value; parts saturate here so long digit runs cannot overflow.
constexpr std::uint64_t kTooLarge = std::uint64_t{1} << 40;

// Empty parts are kept, so the result has at least one element and callers may use back()
// unchecked.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

int digit_value(char c, int radix) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  return v < radix ? v : -1;
}

std::optional<std::uint64_t> parse_ipv4_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int radix = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    // A bare "0x" leaves no digits and reads as 0, while a lone "0" is too short for either prefix
    // and stays decimal.
    text.remove_prefix(2);
    radix = 16;
  } else if (text.size() >= 2 && text[0] == '0') {
    text.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : text) {
    const int d = digit_value(c, radix);
    if (d < 0) return std::nullopt;
    value = value * radix + d;
    // Clamping at each digit keeps the next multiplication far below 64 bits, while the loop goes
    // on to reject bad digits later in the text.
    if (value > kTooLarge) value = kTooLarge;
  }
  return value;
}

bool is_hex(char c) {
  return digit_value(c, 16) >= 0;
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

std::string serialise_ipv6(const std::array<std::uint16_t, 8>& groups) {
  // The first longest run of two or more zero groups becomes "::".
  int best_start = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && groups[j] == 0) ++j;
    // The strict comparison, with best_len starting at 1, skips a lone zero group and keeps the
    // earlier of two equal runs.
    if (j - i > best_len) {
      best_start = i;
      best_len = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  std::string out = "[";
  for (int i = 0; i < 8; ++i) {
    if (i == best_start) {
      // The group before the run has already written one colon, so both are needed only at the
      // start. Groups 1,0,0,0,0,0,0,1 give "1:" then ":" then "1".
      out += i == 0 ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    out += fmt::format("{:x}", groups[i]);
    if (i != 7) out += ':';
  }
  return out + "]";
}

// Reads the dotted IPv4 tail of an IPv6 address into groups[index] and groups[index + 1].
bool parse_embedded_ipv4(std::string_view s, std::size_t& p, std::array<std::uint16_t, 8>& groups,
                         int& index) {
  // The tail needs two groups, so it can start at group 6 at the latest.
  if (index > 6) return false;
  int numbers_seen = 0;
  while (p < s.size()) {
    if (numbers_seen > 0) {
      if (s[p] != '.' || numbers_seen >= 4) return false;
      ++p;
    }
    if (p >= s.size() || !is_digit(s[p])) return false;
    int value = -1;
    while (p < s.size() && is_digit(s[p])) {
      const int digit = s[p] - '0';
      if (value == 0) return false;  // no leading zeros
      value = value < 0 ? digit : value * 10 + digit;
      if (value > 255) return false;
      ++p;
    }
    // Two numbers share a group, which must be zero beforehand: 192 then 168 gives 0xC0, then
    // 0xC0A8.
    groups[index] = static_cast<std::uint16_t>(groups[index] * 0x100 + value);
    ++numbers_seen;
    if (numbers_seen == 2 || numbers_seen == 4) ++index;
  }
  return numbers_seen == 4;
}

}  // namespace

bool ends_in_number(std::string_view domain) {
  std::vector<std::string_view> parts = split_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  // Tested apart from the number parser because "09" is not valid octal, yet must still be treated
  // as IPv4 and so fail there.
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view input) {
  std::vector<std::string_view> parts = split_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last number fills the bytes the others leave. For "127.1" that is 3 bytes, so it must be
  // below 2^24, and the sum 1 + (127 << 24) prints as 127.0.0.1.
  const std::size_t last_bytes = 5 - numbers.size();
  if (numbers.back() >= (std::uint64_t{1} << (8 * last_bytes))) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return fmt::format("{}.{}.{}.{}", (address >> 24) & 0xFF, (address >> 16) & 0xFF,
                     (address >> 8) & 0xFF, address & 0xFF);
}

std::optional<std::string> parse_ipv6(std::string_view s) {
  std::array<std::uint16_t, 8> groups{};
  int index = 0;
  int compress = -1;
  std::size_t p = 0;
  if (p < s.size() && s[p] == ':') {
    if (s.size() < 2 || s[1] != ':') return std::nullopt;
    p += 2;
    // "::" takes up an index of its own, so it stands for at least one zero group. compress marks
    // the group after it.
    compress = ++index;
  }
  while (p < s.size()) {
    if (index == 8) return std::nullopt;
    // The colon ending a group is consumed with that group, so one found here is the second of
    // "::", which may occur once.
    if (s[p] == ':') {
      if (compress >= 0) return std::nullopt;
      ++p;
      compress = ++index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && p < s.size() && is_hex(s[p])) {
      value = value * 16 + digit_value(s[p], 16);
      ++p;
      ++length;
    }
    if (p < s.size() && s[p] == '.') {
      if (length == 0) return std::nullopt;
      // The digits were read as hex, so step back and let the IPv4 reader take them as decimal. It
      // succeeds only at the end of the text, hence the break.
      p -= length;
      if (!parse_embedded_ipv4(s, p, groups, index)) return std::nullopt;
      break;
    }
    if (p < s.size() && s[p] == ':') {
      ++p;
      // A single trailing colon, as in "1:", is an error.
      if (p >= s.size()) return std::nullopt;
    } else if (p < s.size()) {
      return std::nullopt;
    }
    groups[index++] = static_cast<std::uint16_t>(value);
  }
  if (compress >= 0) {
    // Moves the groups after "::" to the end, last one first. "1::2:3" fills groups 0, 2 and 3
    // with compress 2 and index 4, so two swaps put 3 in group 7 and 2 in group 6, leaving zeros
    // between.
    int swaps = index - compress;
    for (int i = 7; i != 0 && swaps > 0; --i, --swaps) {
      std::swap(groups[i], groups[compress + swaps - 1]);
    }
  } else if (index != 8) {
    return std::nullopt;
  }
  return serialise_ipv6(groups);
}

}  // namespace corvanel::url::internal
