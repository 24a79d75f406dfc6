#include <fmt/format.h>
#include <gio/gio.h>

#include <memory>

#include "plugins/plugins.h"

namespace corvanel::plugins {

// GIO hands the address to the default handler of its scheme directly, never through a shell.
std::expected<void, std::string> launch_default_handler(const std::string& uri) {
  GError* raw = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw)) return {};
  std::unique_ptr<GError, decltype(&g_error_free)> error(raw, g_error_free);
  return std::unexpected(
      fmt::format("failed to open {}: {}", uri, error ? error->message : "unknown error"));
}

}  // namespace corvanel::plugins
