// The path and file-name rules.
#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "validators/validators.h"

namespace corvanel::validators {
// By the Unicode properties rather than by category alone, so that combining vowel signs such as
// Devanagari U+093F (Other_Alphabetic) count as letters.
bool is_letter_or_digit(char32_t c) {
  const auto code = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(code, UCHAR_ALPHABETIC)) return true;
  const auto type = static_cast<UCharCategory>(u_charType(code));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

namespace {

bool is_allowed_in_filename(UChar32 c) {
  return c == ' ' || c == '-' || c == '.' || c == '_' ||
         (c >= 0 && is_letter_or_digit(static_cast<char32_t>(c)));
}

}  // namespace

std::optional<std::string> validate_safe_path(std::string_view path) {
  if (path.find("..") != std::string_view::npos) return "Path traversal not allowed";
  if (path.find('\0') != std::string_view::npos) return "Invalid path: contains null bytes";
  return std::nullopt;
}

std::optional<std::string> validate_filename(std::string_view name) {
  if (auto error = validate_safe_path(name)) return error;
  if (name.empty()) return std::nullopt;
  if (name.size() > INT32_MAX) return "Filename contains invalid characters";
  const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
  const auto length = static_cast<int32_t>(name.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    // Ill-formed UTF-8 (c < 0) is not a character at all.
    if (c < 0 || !is_allowed_in_filename(c)) return "Filename contains invalid characters";
  }
  if (name.size() > 1 && name.front() == '.') return "Hidden files not allowed";
  return std::nullopt;
}

}  // namespace corvanel::validators
