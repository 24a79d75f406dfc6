#include <glib.h>

#include "base/base.h"
#include "base/glib_ptr.h"

namespace corvanel {
namespace {

// No G_SPAWN_DO_NOT_REAP_CHILD: GLib then forks through an intermediate child, so the handler
// is re-parented to init, leaves no zombie, and the call returns once it has been executed.
GErrorPtr spawn_detached(const char* const* argv) {
  GErrorPtr error;
  const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                              G_SPAWN_STDERR_TO_DEV_NULL);
  g_spawn_async(nullptr, const_cast<char**>(argv), nullptr, flags, nullptr, nullptr, nullptr,
                ErrorOut(error));
  return error;
}

}  // namespace

std::expected<void, std::string> open_with_default_handler(std::string_view target) {
  const std::string arg(target);
  const char* const xdg_open[] = {"xdg-open", arg.c_str(), nullptr};
  GErrorPtr error = spawn_detached(xdg_open);
  if (error && g_error_matches(error.get(), G_SPAWN_ERROR, G_SPAWN_ERROR_NOENT)) {
    const char* const gio_open[] = {"gio", "open", arg.c_str(), nullptr};
    error = spawn_detached(gio_open);
  }
  if (error) return std::unexpected(std::string(error->message));
  return {};
}

}  // namespace corvanel
