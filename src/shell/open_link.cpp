#include "shell/shell.h"

#include <glib.h>

#include <memory>

#include "shell/internal/web_url.h"

namespace corvanel::shell {
namespace {

constexpr const char* kRefused = "Only http and https links can be opened";

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

// The parser forgives leading and trailing spaces and drops tabs and newlines; the handler
// would not, so such text is refused rather than opened as something other than was checked.
bool has_text_the_parser_forgives(std::string_view target) {
  if (target.empty()) return false;
  if (target.front() == ' ' || target.back() == ' ') return true;
  for (unsigned char c : target) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

bool is_web_link(std::string_view target) {
  if (has_text_the_parser_forgives(target)) return false;
  const std::optional<std::string> scheme = detail::url_scheme(target);
  return scheme && (*scheme == "http" || *scheme == "https");
}

// No G_SPAWN_DO_NOT_REAP_CHILD: GLib then forks through an intermediate child, so the handler
// is re-parented to init, leaves no zombie, and the call returns once it has been executed.
ErrorPtr spawn_detached(const char* const* argv) {
  GError* raw = nullptr;
  const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                              G_SPAWN_STDERR_TO_DEV_NULL);
  g_spawn_async(nullptr, const_cast<char**>(argv), nullptr, flags, nullptr, nullptr, nullptr, &raw);
  return ErrorPtr(raw);
}

}  // namespace

std::expected<void, std::string> shell_open(std::string_view url) {
  if (!is_web_link(url)) return std::unexpected(kRefused);
  const std::string target(url);
  const char* const xdg_open[] = {"xdg-open", target.c_str(), nullptr};
  ErrorPtr error = spawn_detached(xdg_open);
  if (error && g_error_matches(error.get(), G_SPAWN_ERROR, G_SPAWN_ERROR_NOENT)) {
    const char* const gio_open[] = {"gio", "open", target.c_str(), nullptr};
    error = spawn_detached(gio_open);
  }
  if (error) return std::unexpected(std::string(error->message));
  return {};
}

}  // namespace corvanel::shell
