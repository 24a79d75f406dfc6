// Text helpers: letter case, the charset of a Content-Type.
#include <algorithm>

#include "backend_api/internal/text.h"

namespace corvanel::backend_api::internal {
namespace {

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace

// Compares against the letter ranges directly instead of calling tolower, so the locale has no say
// and the bytes of a UTF-8 sequence pass through unchanged.
std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  std::ranges::transform(lower, lower.begin(), [](char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return lower;
}

std::string ascii_upper(std::string_view text) {
  std::string upper(text);
  std::ranges::transform(upper, upper.begin(), [](char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  });
  return upper;
}

// Takes the first parameter named charset, in any letter case: `text/html; Charset="UTF-8"` gives
// `utf-8`. Each turn drops the text up to and including one ';', the media type on the first, so
// the loop ends when none is left.
std::string charset_of(std::string_view content_type) {
  std::string_view rest = content_type;
  // Parameters follow the media type, each after a ';'.
  while (true) {
    const auto semicolon = rest.find(';');
    if (semicolon == std::string_view::npos) return {};
    rest.remove_prefix(semicolon + 1);
    const std::string_view parameter = trim(rest.substr(0, rest.find(';')));
    const auto equals = parameter.find('=');
    if (equals == std::string_view::npos) continue;
    if (ascii_lower(trim(parameter.substr(0, equals))) != "charset") continue;
    std::string_view value = trim(parameter.substr(equals + 1));
    // The size test comes first: front() and back() need a non-empty view, and a lone quote would
    // count as both ends.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    return ascii_lower(value);
  }
}

}  // namespace corvanel::backend_api::internal
