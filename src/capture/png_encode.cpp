// The image writer is the largest cost of a capture after loading the page: libspng with a fast
// deflate level and one cheap filter keeps it a fraction of what a default writer spends.
#include <spng.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "capture/internal/png.h"

namespace corvanel::capture {
namespace {

// Lets unique_ptr free the context on every return path of the encoder.
struct SpngFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

// Adding half of alpha rounds to nearest instead of down: channel 64 at alpha 128 gives (16320 +
// 64) / 128 = 128. Alpha must not be zero; convert_row handles that case before calling.
std::uint8_t unpremultiply(std::uint32_t channel, std::uint32_t alpha) {
  return static_cast<std::uint8_t>((channel * 255 + alpha / 2) / alpha);
}

// One row of premultiplied ARGB32 words into straight RGBA bytes.
void convert_row(const unsigned char* source, int width, std::uint8_t* out) {
  for (int x = 0; x < width; ++x) {
    std::uint32_t pixel;
    // Copying avoids an unaligned read. The shifts below work on the word's value, so the channels
    // come out right on either byte order.
    std::memcpy(&pixel, source + static_cast<std::size_t>(x) * 4, 4);
    const std::uint32_t a = pixel >> 24;
    std::uint32_t r = (pixel >> 16) & 0xff;
    std::uint32_t g = (pixel >> 8) & 0xff;
    std::uint32_t b = pixel & 0xff;
    if (a == 0) {
      r = g = b = 0;
    } else if (a != 255) {
      r = unpremultiply(r, a);
      g = unpremultiply(g, a);
      b = unpremultiply(b, a);
    }
    out[0] = static_cast<std::uint8_t>(r);
    out[1] = static_cast<std::uint8_t>(g);
    out[2] = static_cast<std::uint8_t>(b);
    out[3] = static_cast<std::uint8_t>(a);
    out += 4;
  }
}

}  // namespace

// Returns nothing on bad dimensions or on any encoder failure, never a partial image. The options
// and header must be set before encoding starts.
std::optional<PngBytes> encode_png_argb32(const unsigned char* pixels, int width, int height,
                                          int stride) {
  if (pixels == nullptr || width < 1 || height < 1 || stride < width * 4) return std::nullopt;
  std::unique_ptr<spng_ctx, SpngFree> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) return std::nullopt;
  spng_ihdr ihdr{};
  ihdr.width = static_cast<std::uint32_t>(width);
  ihdr.height = static_cast<std::uint32_t>(height);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  if (spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1) != 0 ||
      spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 1) != 0 ||
      spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_UP) != 0 ||
      spng_set_ihdr(ctx.get(), &ihdr) != 0) {
    return std::nullopt;
  }
  // With no image passed, progressive mode only prepares the encoder; the loop then supplies the
  // rows, and finalizing closes the PNG after the last one.
  if (spng_encode_image(ctx.get(), nullptr, 0, SPNG_FMT_PNG,
                        SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE) != 0) {
    return std::nullopt;
  }
  // One row buffer is reused, so no second full-size image is held in memory.
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 4);
  for (int y = 0; y < height; ++y) {
    convert_row(pixels + static_cast<std::size_t>(y) * stride, width, row.data());
    const int status = spng_encode_row(ctx.get(), row.data(), row.size());
    // libspng reports the end of the image as a status of its own with the last row; on an earlier
    // row it counts as a failure.
    if (status == SPNG_EOI && y == height - 1) break;
    if (status != 0) return std::nullopt;
  }
  int error = 0;
  std::size_t size = 0;
  // The caller owns this buffer from here on, and it comes from malloc, hence MallocFree in the
  // result.
  auto* buffer = static_cast<unsigned char*>(spng_get_png_buffer(ctx.get(), &size, &error));
  if (buffer == nullptr || error != 0) {
    std::free(buffer);
    return std::nullopt;
  }
  return PngBytes{std::unique_ptr<unsigned char, MallocFree>(buffer), size};
}

}  // namespace corvanel::capture
