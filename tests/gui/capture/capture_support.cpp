/*
 * Runs the capture component's blocking calls for the tests and gives them ways to inspect the
 * results: decoded pixels, file contents and the GTK widgets on screen. Each capture or extraction
 * makes its own handle, copies the result into an Outcome and then destroys the handle, so no
 * handle is shared between calls. The widget searches return borrowed pointers, and Poller lets a
 * test act from the main loop while a blocking call is running it.
 */
#include "gui/capture/capture_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <spng.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "capture/capture.h"
#include "gui/capture/capture_env.h"
#include "gui/capture/fixture_server.h"

namespace corvanel::capture_test {

Image::Pixel Image::at(int x, int y) const {
  // Rows follow each other with four bytes a pixel: in an image 3 wide, (2, 1) starts at (1 * 3 +
  // 2) * 4 = 20. The caller must keep x and y inside the image.
  const std::size_t offset = (static_cast<std::size_t>(y) * width + x) * 4;
  return {rgba[offset], rgba[offset + 1], rgba[offset + 2], rgba[offset + 3]};
}

std::optional<Image> read_png(const std::filesystem::path& path) {
  const std::string bytes = read_file(path);
  // read_file gives an empty string for a missing file, so missing and empty files both end here.
  if (bytes.empty()) return std::nullopt;
  spng_ctx* ctx = spng_ctx_new(0);
  // The decoder reads from this buffer without copying it, so bytes must live until the context is
  // freed.
  spng_set_png_buffer(ctx, bytes.data(), bytes.size());
  spng_ihdr ihdr{};
  std::optional<Image> image;
  std::size_t size = 0;
  if (spng_get_ihdr(ctx, &ihdr) == 0 && ihdr.bit_depth == 8 &&
      ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA &&
      spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0) {
    Image decoded;
    decoded.width = static_cast<int>(ihdr.width);
    decoded.height = static_cast<int>(ihdr.height);
    decoded.rgba.resize(size);
    if (spng_decode_image(ctx, decoded.rgba.data(), size, SPNG_FMT_RGBA8, 0) == 0) {
      image = std::move(decoded);
    }
  }
  spng_ctx_free(ctx);
  return image;
}

bool looks_like(Image::Pixel pixel, int r, int g, int b, int tolerance) {
  // The tolerance is for the colours only; alpha must be exactly 255.
  return std::abs(pixel.r - r) <= tolerance && std::abs(pixel.g - g) <= tolerance &&
         std::abs(pixel.b - b) <= tolerance && pixel.a == 255;
}

namespace {

Outcome finish(bool ok, const char* error) {
  Outcome outcome;
  outcome.ok = ok;
  if (error != nullptr) outcome.error = error;
  return outcome;
}

}  // namespace

Outcome capture_url(const std::string& url, const std::filesystem::path& out, int width, int height,
                    bool needs_login) {
  WebViewCaptureHandle* handle = webview_capture_create();
  bool ok = false;
  // The starting text tells two cases apart: a call that sets null leaves the error absent, while
  // one that never writes the pointer shows up as "untouched".
  const char* error = "untouched";
  webview_capture_url(handle, url.c_str(), out.c_str(), width, height, needs_login, &ok, &error);
  // The text is copied before the handle is destroyed, so the Outcome does not depend on how long
  // the pointer stays valid.
  Outcome outcome = finish(ok, error);
  webview_capture_destroy(handle);
  return outcome;
}

Outcome extract(const std::string& url, const char* script, const std::filesystem::path& out,
                int width, int height, bool needs_login) {
  WebViewCaptureHandle* handle = webview_capture_create();
  bool ok = false;
  const char* error = "untouched";
  webview_extract_properties(handle, url.c_str(), script, out.c_str(), width, height, needs_login,
                             &ok, &error);
  Outcome outcome = finish(ok, error);
  webview_capture_destroy(handle);
  return outcome;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::filesystem::path scratch_folder(const std::string& name) {
  // The counter is shared by all names and grows with each call, so a repeated name still gets its
  // own folder within one process.
  static int counter = 0;
  const auto path = test_root() / "scratch" / (name + "-" + std::to_string(++counter));
  std::filesystem::create_directories(path);
  return path;
}

int closed_port(const std::string& host) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
  socklen_t length = sizeof address;
  int port = -1;
  // The port is left at 0, so the system picks a free one, which getsockname reads back. The
  // socket never listens and is closed before the return; -1 means that a step failed.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

GtkWindow* find_window(const char* title) {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    const char* window_title = gtk_window_get_title(window);
    if (window_title != nullptr && std::string(window_title) == title &&
        gtk_widget_get_visible(GTK_WIDGET(window))) {
      found = window;
      break;
    }
  }
  // This frees the list only; the windows still belong to GTK.
  g_list_free(toplevels);
  return found;
}

GtkWidget* find_widget(GtkWidget* root, const std::function<bool(GtkWidget*)>& match) {
  if (match(root)) return root;
  if (!GTK_IS_CONTAINER(root)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(root));
  GtkWidget* found = nullptr;
  for (GList* item = children; item != nullptr && found == nullptr; item = item->next) {
    found = find_widget(GTK_WIDGET(item->data), match);
  }
  g_list_free(children);
  return found;
}

GtkWidget* find_button(GtkWidget* root, const char* label) {
  return find_widget(root, [label](GtkWidget* widget) {
    if (!GTK_IS_BUTTON(widget)) return false;
    const char* text = gtk_button_get_label(GTK_BUTTON(widget));
    return text != nullptr && std::string(text) == label;
  });
}

Poller::Poller(std::function<bool()> act) : act_(std::move(act)) {
  source_ = g_timeout_add(
      100,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<Poller*>(data);
        if (!self->act_()) return G_SOURCE_CONTINUE;
        // Returning G_SOURCE_REMOVE destroys the source, so its id is cleared first, or the
        // destructor would remove it a second time.
        self->source_ = 0;
        return G_SOURCE_REMOVE;
      },
      this);
}

Poller::~Poller() {
  // A poller that goes away early must take its source along, since the callback holds a bare
  // pointer to it.
  if (source_ != 0) g_source_remove(source_);
}

}  // namespace corvanel::capture_test
