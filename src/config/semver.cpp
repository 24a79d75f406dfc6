/*
 * Parses a version text by peeling it from the right: first the build part after '+', then the
 * pre-release part after '-', then the three dotted numbers that must remain. Each suffix is
 * checked as it is cut off, and the first broken rule ends the parse with an error that quotes the
 * whole input, not just the failing piece.
 */
#include <algorithm>
#include <charconv>
#include <vector>

#include "config/config.h"

namespace corvanel::config {
namespace {

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A numeric identifier: digits, no leading zero unless it is "0", fits in 64 bits.
std::optional<std::uint64_t> numeric_identifier(std::string_view s) {
  if (!all_digits(s) || (s.size() > 1 && s.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // from_chars reports overflow through ec, so 18446744073709551616 is refused instead of wrapping
  // to 0.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    // Empty pieces are kept: "1..2" gives "1", "" and "2", and an empty text gives one empty
    // piece. The callers rely on this to reject stray dots.
    parts.push_back(s.substr(start, dot == std::string_view::npos ? s.npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// Dot-separated identifiers of [0-9A-Za-z-]; pre-release numeric ones may not lead with zero.
bool valid_identifiers(std::string_view s, bool pre_release) {
  for (std::string_view id : split_dots(s)) {
    if (id.empty() || !std::all_of(id.begin(), id.end(), is_identifier_char)) return false;
    // As a pre-release "01" fails, while "0" and "01a" pass; as build metadata "01" is accepted.
    if (pre_release && all_digits(id) && !numeric_identifier(id)) return false;
  }
  return true;
}

}  // namespace

std::expected<SemVer, std::string> parse_semver(std::string_view text) {
  const auto fail = [&] { return std::unexpected("not a semantic version: " + std::string(text)); };
  std::string_view core = text;
  SemVer version;
  // The '+' must be handled before the '-', because build metadata may itself contain hyphens:
  // "1.0.0+a-b" has build "a-b" and no pre-release.
  if (const auto plus = core.find('+'); plus != std::string_view::npos) {
    version.build = std::string(core.substr(plus + 1));
    if (!valid_identifiers(version.build, false)) return fail();
    core = core.substr(0, plus);
  }
  // Only the first hyphen separates, so "1.0.0-a-b" has pre-release "a-b".
  if (const auto dash = core.find('-'); dash != std::string_view::npos) {
    version.pre_release = std::string(core.substr(dash + 1));
    if (!valid_identifiers(version.pre_release, true)) return fail();
    core = core.substr(0, dash);
  }
  const auto parts = split_dots(core);
  if (parts.size() != 3) return fail();
  const auto major = numeric_identifier(parts[0]);
  const auto minor = numeric_identifier(parts[1]);
  const auto patch = numeric_identifier(parts[2]);
  if (!major || !minor || !patch) return fail();
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

}  // namespace corvanel::config
