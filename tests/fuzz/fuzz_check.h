// What every fuzz target does when a property fails: print the property and the input (escaped,
// so that it can be pasted into a table test), then abort so that the fuzzer keeps the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace corvanel::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A C++ string literal of `bytes`: printable ASCII as is, everything else as \xHH.
inline std::string escaped(std::string_view bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x\"\"", c);
      out += hex;
    }
  }
  return out + "\"";
}

[[noreturn]] inline void fail(std::string_view property, std::string_view input,
                              std::string_view detail = {}) {
  std::fprintf(stderr, "fuzz property failed: %.*s\n  input: %s\n",
               static_cast<int>(property.size()), property.data(), escaped(input).c_str());
  if (!detail.empty()) {
    std::fprintf(stderr, "  %.*s\n", static_cast<int>(detail.size()), detail.data());
  }
  std::abort();
}

inline void check(bool holds, std::string_view property, std::string_view input,
                  std::string_view detail = {}) {
  if (!holds) fail(property, input, detail);
}

}  // namespace corvanel::fuzz
