/*
 * Reads a PNG's width and height from its first 24 bytes, without decoding a pixel: signature,
 * header chunk type, then two numbers stored high byte first.
 */
#include <cstdint>

#include "compare/io/compare_io.h"

namespace corvanel::compare::io {

std::expected<std::pair<int, int>, std::string> png_size(std::string_view bytes) {
  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Byte 23 ends the height, so this one check covers the fixed offsets read below.
  if (bytes.size() < 24) return std::unexpected("The image is not a PNG file");
  for (int i = 0; i < 8; ++i) {
    if (static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]) != kSignature[i]) {
      return std::unexpected("The image is not a PNG file");
    }
  }
  if (bytes.substr(12, 4) != "IHDR") return std::unexpected("The PNG file has no header chunk");
  const auto read32 = [&](std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      // A plain char may be negative and would smear ones over the higher bytes; 00 00 03 20 gives
      // 800.
      value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
  };
  const std::uint32_t width = read32(16);
  const std::uint32_t height = read32(20);
  // The upper limit also keeps the casts to int in range.
  if (width == 0 || height == 0 || width > 1000000 || height > 1000000) {
    return std::unexpected("The PNG file has an impossible size");
  }
  return std::pair<int, int>{static_cast<int>(width), static_cast<int>(height)};
}

}  // namespace corvanel::compare::io
