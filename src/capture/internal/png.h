// PNG encoding of the captured image.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <optional>

namespace corvanel::capture {

struct MallocFree {
  void operator()(void* data) const { std::free(data); }
};

struct PngBytes {
  std::unique_ptr<unsigned char, MallocFree> data;
  std::size_t size = 0;
};

// Encodes `height` rows of `width` pixels in cairo's ARGB32 layout (native-endian 32-bit words,
// premultiplied alpha, `stride` bytes apart) as an 8-bit RGBA PNG with straight alpha and no
// ancillary chunks, at a fast compression level. Absent when encoding fails. Any thread.
std::optional<PngBytes> encode_png_argb32(const unsigned char* pixels, int width, int height,
                                          int stride);

}  // namespace corvanel::capture
