#include <algorithm>
#include <charconv>
#include <vector>

#include "config/config.h"
#include "updater/updater.h"

namespace corvanel::updater {
namespace {

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string_view::npos ? s.npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

bool numeric(std::string_view id) {
  return !id.empty() &&
         std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int sign(std::uint64_t a, std::uint64_t b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

// Numeric identifiers rank below alphanumeric ones and compare as numbers (by length first, as
// they have no leading zeros); others compare as ASCII.
int compare_identifier(std::string_view a, std::string_view b) {
  const bool na = numeric(a);
  const bool nb = numeric(b);
  if (na && nb) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a.compare(b) > 0 ? 1 : 0);
  }
  if (na != nb) return na ? -1 : 1;
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// A version without pre-release ranks above one with; otherwise identifier by identifier, and a
// shorter list ranks below a longer one that it begins.
int compare_pre_release(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
  const auto ia = split_dots(a);
  const auto ib = split_dots(b);
  for (std::size_t i = 0; i < ia.size() && i < ib.size(); ++i) {
    if (const int c = compare_identifier(ia[i], ib[i]); c != 0) return c;
  }
  return sign(ia.size(), ib.size());
}

std::expected<config::SemVer, std::string> parse(std::string_view text) {
  if (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  return config::parse_semver(text);
}

}  // namespace

std::expected<int, std::string> compare_versions(std::string_view a, std::string_view b) {
  auto va = parse(a);
  if (!va) return std::unexpected(va.error());
  auto vb = parse(b);
  if (!vb) return std::unexpected(vb.error());
  if (const int c = sign(va->major, vb->major); c != 0) return c;
  if (const int c = sign(va->minor, vb->minor); c != 0) return c;
  if (const int c = sign(va->patch, vb->patch); c != 0) return c;
  return compare_pre_release(va->pre_release, vb->pre_release);
}

}  // namespace corvanel::updater
