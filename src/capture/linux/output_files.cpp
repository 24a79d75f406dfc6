/*
 * Builds the capture's PNG in memory and puts the finished bytes on disk. An image is made once at
 * full size, painted band by band from view snapshots, then encoded and handed to the same private
 * file writer that stores extracted properties. Failures come back as text in std::expected, and
 * the JSON check lets a caller refuse bad text before writing it.
 */
#include "capture/linux/output_files.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "base/glib_ptr.h"
#include "capture/internal/png.h"

namespace corvanel::capture::gtk {
namespace {

// cairo's own limit on either side, and a memory bound for the whole bitmap (the height is
// already capped, the width is not).
constexpr int kMaxSide = 32767;
constexpr std::uint64_t kMaxBitmapBytes = 1ull << 30;

struct CairoFree {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};

// Image surfaces store their size in pixels. For other kinds, a fresh context's clip covers the
// whole surface in user units, so its extents times the device scale give pixels.
std::pair<int, int> pixel_size(cairo_surface_t* surface) {
  if (cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE) {
    return {cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface)};
  }
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  cairo_t* cr = cairo_create(surface);
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  cairo_destroy(cr);
  double sx = 1, sy = 1;
  cairo_surface_get_device_scale(surface, &sx, &sy);
  return {static_cast<int>(std::lround((x2 - x1) * sx)),
          static_cast<int>(std::lround((y2 - y1) * sy))};
}

}  // namespace

// A snapshot 1600 pixels wide at device scale 2 gives 800.
LogicalSize logical_size(cairo_surface_t* surface) {
  const auto [pixel_width, pixel_height] = pixel_size(surface);
  double sx = 1, sy = 1;
  cairo_surface_get_device_scale(surface, &sx, &sy);
  return {static_cast<int>(std::lround(pixel_width / sx)),
          static_cast<int>(std::lround(pixel_height / sy))};
}

std::expected<PageImage, std::string> PageImage::make(int width, int height) {
  const auto bitmap_failure =
      std::unexpected(std::string("Failed to create bitmap representation"));
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return bitmap_failure;
  // Widened before multiplying, since 32767 × 32767 × 4 overflows a 32-bit int. At 32000 rows the
  // limit admits widths up to 8388.
  if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4 >
      kMaxBitmapBytes) {
    return bitmap_failure;
  }
  // Cairo reports failure through an error surface, not null, so the status is checked once the
  // image owns the surface and will free it.
  PageImage image(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  if (cairo_surface_status(image.surface_.get()) != CAIRO_STATUS_SUCCESS) return bitmap_failure;
  return image;
}

std::expected<void, std::string> PageImage::paint(cairo_surface_t* snapshot, int top, int height) {
  const auto bitmap_failure =
      std::unexpected(std::string("Failed to create bitmap representation"));
  double sx = 1, sy = 1;
  cairo_surface_get_device_scale(snapshot, &sx, &sy);
  const auto [pixel_width, pixel_height] = pixel_size(snapshot);
  if (pixel_width < 1 || pixel_height < 1 || height < 1) return bitmap_failure;
  std::unique_ptr<cairo_t, CairoFree> cr(cairo_create(surface_.get()));
  // The clip is set while units are still image pixels. Without it, the SOURCE paint below would
  // also clear the bands outside this one.
  cairo_rectangle(cr.get(), 0, top, width(), height);
  cairo_clip(cr.get());
  // Moving before scaling keeps `top` in image rows; the other order would multiply it by the
  // scale factor.
  cairo_translate(cr.get(), 0, top);
  // In user space the snapshot measures its pixels divided by its device scale.
  cairo_scale(cr.get(), width() / (pixel_width / sx), height / (pixel_height / sy));
  cairo_set_source_surface(cr.get(), snapshot, 0, 0);
  // Slices may overlap when the last one stops at the page's end; SOURCE replaces those rows
  // instead of blending them.
  cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr.get());
  // Errors stick to a cairo context, so one check covers every call since its creation.
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return bitmap_failure;
  return {};
}

std::expected<void, std::string> PageImage::write_png(const std::string& path) const {
  cairo_surface_t* image = surface_.get();
  // Pending drawing must reach memory before the pixels are read directly.
  cairo_surface_flush(image);
  const auto png = encode_png_argb32(cairo_image_surface_get_data(image), width(), height(),
                                     cairo_image_surface_get_stride(image));
  if (!png) return std::unexpected(std::string("Failed to convert image to PNG"));
  auto written = write_private_file(
      path, std::string_view(reinterpret_cast<const char*>(png->data.get()), png->size));
  if (!written) return std::unexpected("Failed to save PNG: " + written.error());
  return {};
}

int PageImage::width() const {
  return cairo_image_surface_get_width(surface_.get());
}

int PageImage::height() const {
  return cairo_image_surface_get_height(surface_.get());
}

std::expected<void, std::string> write_private_file(const std::string& path,
                                                    std::string_view bytes) {
  // Empty for a bare file name, which needs no folder.
  const std::string parent = std::filesystem::path(path).parent_path().string();
  if (!parent.empty()) g_mkdir_with_parents(parent.c_str(), 0700);
  GErrorPtr error;
  if (!g_file_set_contents_full(path.c_str(), bytes.data(), static_cast<gssize>(bytes.size()),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0600, ErrorOut(error))) {
    return std::unexpected(error_text(error));
  }
  return {};
}

bool is_json_container(std::string_view text) {
  // A NUL is never part of JSON text; a reader that stops at it would see a different file.
  if (text.find('\0') != std::string_view::npos) return false;
  const auto first = text.find_first_not_of(" \t\r\n");
  // Empty or blank text stops at npos, before the index is used.
  if (first == std::string_view::npos || (text[first] != '{' && text[first] != '[')) return false;
  // The full parse rejects text that merely starts well, such as a lone "{", and reports it
  // without throwing.
  return nlohmann::json::accept(text);
}

}  // namespace corvanel::capture::gtk
