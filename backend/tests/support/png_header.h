// The start of a PNG file of the given size: its signature and header chunk, all the service
// reads of an image.
#pragma once

#include <cstdint>
#include <string>

namespace corvanel::backend::test_support {

inline std::string png_header(std::uint32_t width, std::uint32_t height) {
  std::string bytes = "\x89PNG\r\n\x1a\n";
  bytes += std::string("\0\0\0\x0d", 4) + "IHDR";
  for (std::uint32_t v : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8)
      bytes.push_back(static_cast<char>((v >> shift) & 0xFF));
  }
  bytes += std::string("\x08\x06\0\0\0\0\0\0\0", 9);
  return bytes;
}

}  // namespace corvanel::backend::test_support
