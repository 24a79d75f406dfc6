// Writing the capture's outputs: the PNG and the properties file.
#pragma once

#include <cairo.h>

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace corvanel::capture::gtk {

struct LogicalSize {
  int width = 0;
  int height = 0;
};

// The surface's size in layout pixels (its pixel size divided by its device scale).
LogicalSize logical_size(cairo_surface_t* surface);

// The PNG being made, width × height 8-bit RGBA at one pixel per layout pixel whatever the
// display scale. A page taller than the display can hold in one view arrives as several
// snapshots, each painted at its place. Main thread (cairo surfaces of the view).
class PageImage {
 public:
  // Fails with "Failed to create bitmap representation" for a size cairo cannot hold or that
  // would take more than 1 GiB.
  static std::expected<PageImage, std::string> make(int width, int height);

  // Draws the whole of `snapshot` (a view's snapshot, at any device scale) scaled into the band
  // of `height` rows that starts at row `top`, replacing what was there.
  std::expected<void, std::string> paint(cairo_surface_t* snapshot, int top, int height);

  // Encodes the image as PNG and writes it with write_private_file. Failure texts: "Failed to
  // convert image to PNG", "Failed to save PNG: {}".
  std::expected<void, std::string> write_png(const std::string& path) const;

  int width() const;
  int height() const;

 private:
  struct SurfaceFree {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
  };
  explicit PageImage(cairo_surface_t* surface) : surface_(surface) {}
  std::unique_ptr<cairo_surface_t, SurfaceFree> surface_;
};

// Creates the missing parent folders (0700; a failure shows in the write), then replaces `path`
// atomically with `bytes`, mode 0600: a reader never sees half a file and a symbolic link at
// `path` is replaced, never followed. On failure, the system's description. Any thread.
std::expected<void, std::string> write_private_file(const std::string& path,
                                                    std::string_view bytes);

// Whether `text` is a JSON object or array (not a bare number, string or literal). Any thread.
bool is_json_container(std::string_view text);

}  // namespace corvanel::capture::gtk
