// Boxes only, no fonts: text is a dark bar, pictures a grey block and every other painting
// element an outline, which is all the viewer and the report read from the pixels.
#include "result_images.h"

#include <spng.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace corvanel::compare::bench {
namespace {

// Pixels lie row by row, three bytes each. fill writes one shade to all three, so the drawing
// stays grey on a background that starts white (255).
struct Canvas {
  int width;
  int height;
  std::vector<std::uint8_t> rgb;

  Canvas(int w, int h) : width(w), height(h), rgb(static_cast<std::size_t>(w) * h * 3, 255) {}

  // The right and bottom ends are exclusive. Clamping lets a box hang over the image edge without
  // writing outside the buffer. An inverted row range draws nothing, but callers must keep x0 at
  // or below x1, since the row length is computed from their difference.
  void fill(int x0, int y0, int x1, int y1, std::uint8_t shade) {
    x0 = std::clamp(x0, 0, width);
    x1 = std::clamp(x1, 0, width);
    y0 = std::clamp(y0, 0, height);
    y1 = std::clamp(y1, 0, height);
    for (int y = y0; y < y1; ++y) {
      auto* row = rgb.data() + (static_cast<std::size_t>(y) * width + x0) * 3;
      std::fill(row, row + static_cast<std::size_t>(x1 - x0) * 3, shade);
    }
  }

  void outline(int x0, int y0, int x1, int y1, std::uint8_t shade) {
    fill(x0, y0, x1, y0 + 1, shade);
    fill(x0, y1 - 1, x1, y1, shade);
    fill(x0, y0, x0 + 1, y1, shade);
    fill(x1 - 1, y0, x1, y1, shade);
  }
};

void paint(Canvas& canvas, const Node& node) {
  // Rounding outward keeps partly covered pixels: x 10.4 with width 5.2 spans columns 10 up to,
  // but not including, 16.
  const int x0 = static_cast<int>(std::floor(node.box.x));
  const int y0 = static_cast<int>(std::floor(node.box.y));
  const int x1 = static_cast<int>(std::ceil(node.box.x + node.box.width));
  const int y1 = static_cast<int>(std::ceil(node.box.y + node.box.height));
  if (x1 <= x0 || y1 <= y0) return;
  switch (node.kind) {
    case Kind::kText: {
      // A text block reads as a bar a little shorter than its line.
      const int inset = std::max(1, (y1 - y0) / 5);
      canvas.fill(x0, y0 + inset, x1, y1 - inset, 40);
      break;
    }
    case Kind::kImage:
      canvas.fill(x0, y0, x1, y1, 170);
      break;
    default:
      if (node.visual) canvas.outline(x0, y0, x1, y1, 200);
      break;
  }
}

struct SpngFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

std::string encode(const Canvas& canvas) {
  std::unique_ptr<spng_ctx, SpngFree> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) return {};
  spng_ihdr ihdr{};
  ihdr.width = static_cast<std::uint32_t>(canvas.width);
  ihdr.height = static_cast<std::uint32_t>(canvas.height);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  // SPNG_FMT_PNG takes the pixels in the layout the header declares, so 8-bit truecolor must match
  // the canvas's three bytes per pixel. Finalizing completes the PNG before its buffer is fetched.
  if (spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1) != 0 ||
      spng_set_ihdr(ctx.get(), &ihdr) != 0 ||
      spng_encode_image(ctx.get(), canvas.rgb.data(), canvas.rgb.size(), SPNG_FMT_PNG,
                        SPNG_ENCODE_FINALIZE) != 0) {
    return {};
  }
  std::size_t size = 0;
  int error = 0;
  auto* buffer = static_cast<char*>(spng_get_png_buffer(ctx.get(), &size, &error));
  if (buffer == nullptr || error != 0) return {};
  // The caller owns the fetched buffer, apart from the context, so it is copied and then freed
  // here.
  std::string bytes(buffer, size);
  std::free(buffer);
  return bytes;
}

}  // namespace

std::string paint_side_png(const Side& side) {
  // PNG allows no zero dimension, so an empty side becomes one white pixel.
  const int width = std::max(1, static_cast<int>(std::ceil(side.image_width)));
  const int height = std::max(1, static_cast<int>(std::ceil(side.image_height)));
  Canvas canvas(width, height);
  // Tree order paints parents first, so children stay visible on top.
  for (const auto& node : side.nodes) paint(canvas, node);
  return encode(canvas);
}

}  // namespace corvanel::compare::bench
