// Helpers shared by the capture GUI tests.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvanel::capture_test {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // straight alpha, row after row
  struct Pixel {
    int r, g, b, a;
  };
  Pixel at(int x, int y) const;
};

// Decodes a PNG file; absent when the file is missing or not an 8-bit RGBA PNG.
std::optional<Image> read_png(const std::filesystem::path& path);

// Whether a pixel is within `tolerance` of (r, g, b) and opaque.
bool looks_like(Image::Pixel pixel, int r, int g, int b, int tolerance = 8);

struct Outcome {
  bool ok = false;
  std::optional<std::string> error;  // the error pointer's text, absent when it was null
};

// The two blocking entry points, on a fresh handle destroyed afterwards.
Outcome capture_url(const std::string& url, const std::filesystem::path& out, int width, int height,
                    bool needs_login = false);
Outcome extract(const std::string& url, const char* script, const std::filesystem::path& out,
                int width = 800, int height = 600, bool needs_login = false);

std::string read_file(const std::filesystem::path& path);

// A fresh folder under the test's private root.
std::filesystem::path scratch_folder(const std::string& name);

// Finds the shown toplevel titled `title`, or null.
GtkWindow* find_window(const char* title);
// The first descendant of `root` for which `match` holds, depth first.
GtkWidget* find_widget(GtkWidget* root, const std::function<bool(GtkWidget*)>& match);
GtkWidget* find_button(GtkWidget* root, const char* label);

// Calls `act` from the main loop every 100 ms until it returns true. Main thread.
class Poller {
 public:
  explicit Poller(std::function<bool()> act);
  ~Poller();
  Poller(const Poller&) = delete;
  Poller& operator=(const Poller&) = delete;

 private:
  std::function<bool()> act_;
  guint source_ = 0;
};

}  // namespace corvanel::capture_test
