// Writing the capture's outputs: the PNG and the properties file.
#pragma once

#include <cairo.h>

#include <expected>
#include <string>
#include <string_view>

namespace corvanel::capture::gtk {

struct LogicalSize {
  int width = 0;
  int height = 0;
};

// The surface's size in layout pixels (its pixel size divided by its device scale).
LogicalSize logical_size(cairo_surface_t* surface);

// Draws the whole of `surface` into an 8-bit RGBA image of exactly width × height pixels (one
// pixel per layout pixel whatever the display scale), encodes it as PNG and writes it with
// write_private_file. Failure texts: "Failed to create bitmap representation", "Failed to convert
// image to PNG", "Failed to save PNG: {}". Main thread (cairo surfaces of the view).
std::expected<void, std::string> write_png(cairo_surface_t* surface, int width, int height,
                                           const std::string& path);

// Creates the missing parent folders (0700; a failure shows in the write), then replaces `path`
// atomically with `bytes`, mode 0600: a reader never sees half a file and a symbolic link at
// `path` is replaced, never followed. On failure, the system's description. Any thread.
std::expected<void, std::string> write_private_file(const std::string& path,
                                                    std::string_view bytes);

// Whether `text` is a JSON object or array (not a bare number, string or literal). Any thread.
bool is_json_container(std::string_view text);

}  // namespace corvanel::capture::gtk
