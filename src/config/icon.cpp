// Decodes the packaging icon into the window's default icon.
#include "config/icon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "base/glib_ptr.h"

namespace corvanel::config {

std::expected<Icon, std::string> decode_png_icon(std::span<const std::uint8_t> png) {
  auto loader = GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (!loader) return std::unexpected("icon: PNG decoder unavailable");
  GErrorPtr error;
  // The loader refuses a null buffer even for no bytes, and must be closed exactly once.
  bool decoded_all =
      png.empty() || gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), ErrorOut(error));
  if (decoded_all) {
    decoded_all = gdk_pixbuf_loader_close(loader.get(), ErrorOut(error));
  } else {
    gdk_pixbuf_loader_close(loader.get(), nullptr);
  }
  if (!decoded_all) return std::unexpected("icon: not a PNG image: " + error_text(error));
  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (decoded == nullptr) return std::unexpected("icon: not a PNG image");
  // The loader owns `decoded`; add_alpha returns a new reference in every case.
  auto rgba = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0));
  if (!rgba || gdk_pixbuf_get_bits_per_sample(rgba.get()) != 8) {
    return std::unexpected("icon: unsupported PNG format");
  }
  Icon icon;
  icon.width = gdk_pixbuf_get_width(rgba.get());
  icon.height = gdk_pixbuf_get_height(rgba.get());
  const int stride = gdk_pixbuf_get_rowstride(rgba.get());
  const guint8* pixels = gdk_pixbuf_read_pixels(rgba.get());
  icon.rgba.reserve(static_cast<std::size_t>(icon.width) * icon.height * 4);
  for (int y = 0; y < icon.height; ++y) {
    const guint8* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    icon.rgba.insert(icon.rgba.end(), row, row + static_cast<std::ptrdiff_t>(icon.width) * 4);
  }
  return icon;
}

}  // namespace corvanel::config
