/*
 * Turns raw bytes into quoted, escaped text for messages. Input is first made valid UTF-8, which
 * the decoder relies on because it reads continuation bytes without checking bounds. Each code
 * point is then either escaped or copied through unchanged, and lists are built from the same
 * quoted form.
 */
#include "capture/internal/quoted.h"

#include <fmt/format.h>

#include <cstdint>

#include "url/url.h"

namespace corvanel::capture {
namespace {

// Decodes the code point that starts at `text[i]` of valid UTF-8 and advances `i` past it.
std::uint32_t next_code_point(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  const std::uint8_t lead = byte(i);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  // For C3 A9, extra is 1, the lead keeps 3, and 3 << 6 | 0x29 gives E9.
  const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
  std::uint32_t point = lead & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) point = point << 6 | (byte(i + k) & 0x3F);
  i += extra + 1;
  return point;
}

bool is_control(std::uint32_t point) {
  return point < 0x20 || (point >= 0x7F && point <= 0x9F);
}

}  // namespace

std::string quoted_form(std::string_view raw) {
  const std::string text = url::to_valid_utf8(raw);
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const std::uint32_t point = next_code_point(text, i);
    switch (point) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\0':
        out += "\\0";
        continue;
      default:
        break;
    }
    if (is_control(point)) {
      out += fmt::format("\\u{{{:x}}}", point);
    } else {
      // Copies the original bytes, so printable characters need no re-encoding.
      out.append(text, start, i - start);
    }
  }
  out += '"';
  return out;
}

std::string quoted_form_list(const std::vector<std::string>& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += quoted_form(names[i]);
  }
  out += ']';
  return out;
}

// The value 5 gives Some(5).
std::string optional_number(std::optional<std::uint32_t> value) {
  return value ? fmt::format("Some({})", *value) : std::string("None");
}

}  // namespace corvanel::capture
