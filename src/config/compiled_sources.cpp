/*
 * Gathers the compiled-in configuration texts and icon bytes into one Sources and builds the
 * application context from them, turning a build failure into a thrown ContextError.
 */
#include "config/config.h"
#include "settings/settings.h"

extern const std::uint8_t corvanel_default_icon_png[];
extern const std::size_t corvanel_default_icon_png_size;

namespace corvanel::config {

Sources compiled_sources() {
  Sources sources;
  sources.app_json = settings::app_json_text();
  sources.deploy_json = settings::deployment_json_text();
  // The array is declared without a bound, so its length has to come from the separate size
  // symbol.
  sources.icon_png = {corvanel_default_icon_png, corvanel_default_icon_png_size};
  return sources;
}

Context create_context() {
  auto context = build_context(compiled_sources());
  if (!context) throw ContextError(context.error());
  return std::move(*context);
}

}  // namespace corvanel::config
