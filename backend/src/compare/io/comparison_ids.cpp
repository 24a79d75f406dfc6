/*
 * Turns a typed comparison name into an ASCII slug for its folder, and checks whether a received
 * id can name one.
 */
#include <cctype>

#include "compare/io/compare_io.h"

namespace corvanel::compare::io {

std::string comparison_id_base(std::string_view name) {
  constexpr std::size_t kLongest = 48;
  std::string slug;
  bool dash = false;
  for (const char raw : name) {
    const auto c = static_cast<unsigned char>(raw);
    if (std::isalnum(c) && c < 0x80) {
      // A run of other characters becomes one dash, written only once a kept character follows: "A
      // & B!" gives "a-b".
      if (dash && !slug.empty()) slug.push_back('-');
      dash = false;
      if (slug.size() >= kLongest) break;
      slug.push_back(static_cast<char>(std::tolower(c)));
    } else {
      dash = true;
    }
  }
  return slug.empty() ? "comparison" : slug;
}

bool is_safe_comparison_id(std::string_view id) {
  if (id.empty() || id.size() > 128 || id == "." || id == "..") return false;
  for (const char raw : id) {
    const auto c = static_cast<unsigned char>(raw);
    if (!(std::isalnum(c) && c < 0x80) && c != '-' && c != '_' && c != '.') return false;
  }
  return true;
}

}  // namespace corvanel::compare::io
