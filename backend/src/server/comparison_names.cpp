#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include <optional>

#include "server/routes.h"

namespace corvanel::backend {
namespace {

// The longest name accepted: the folder sits in blob names of at most 1024 characters, after the
// e-mail (up to 254) and before the result files' own names.
constexpr std::size_t kLongestName = 512;

// Unicode letter classes, whatever locale the process runs in.
locale_t utf8_classes() {
  static const locale_t classes = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return classes;
}

// Decodes the well-formed UTF-8 sequence at `text[at]`, advancing `at`; nothing for an invalid,
// overlong or surrogate sequence.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = lead < 0x80           ? 1
                       : (lead >> 5) == 0x6  ? 2
                       : (lead >> 4) == 0xE  ? 3
                       : (lead >> 3) == 0x1E ? 4
                                             : 0;
  if (length == 0 || at + length > text.size()) return std::nullopt;
  char32_t value = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[at + i]);
    if ((byte & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (byte & 0x3F);
  }
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return std::nullopt;
  }
  at += length;
  return value;
}

bool is_name_character(char32_t c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::u32string_view(U" -_.,!@()").find(c) != std::u32string_view::npos;
  }
  const locale_t classes = utf8_classes();
  return classes != static_cast<locale_t>(0) && iswalpha_l(static_cast<wint_t>(c), classes);
}

}  // namespace

bool is_comparison_name(std::string_view name) {
  if (name.empty() || name.size() > kLongestName) return false;
  if (name.find_first_not_of('.') == std::string_view::npos) return false;
  for (std::size_t at = 0; at < name.size();) {
    const auto c = next_code_point(name, at);
    if (!c || !is_name_character(*c)) return false;
  }
  return true;
}

}  // namespace corvanel::backend
