/*
 * Opens a URI through open_with_default_handler and, on failure, puts the URI in front of the
 * error text that came back.
 */
#include <fmt/format.h>

#include "base/base.h"
#include "plugins/plugins.h"

namespace corvanel::plugins {

std::expected<void, std::string> launch_default_handler(const std::string& uri) {
  if (auto opened = open_with_default_handler(uri); !opened) {
    return std::unexpected(fmt::format("failed to open {}: {}", uri, opened.error()));
  }
  return {};
}

}  // namespace corvanel::plugins
