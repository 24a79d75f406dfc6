/*
 * Copies text one code point at a time, well-formed sequences byte for byte, and writes U+FFFD
 * wherever U8_NEXT reports an ill-formed one through a negative c.
 */
#include <cstdint>

#include <unicode/utf8.h>

#include "url/url.h"

namespace corvanel::url {

std::string to_valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<std::int64_t>(text.size());
  for (std::int64_t i = 0; i < length;) {
    const std::int64_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(text.substr(start, i - start));
    }
  }
  return out;
}

}  // namespace corvanel::url
