// The compiled-in configuration: the only place that reads the generated texts, the embedded
// page set and the default icon. Everything below src/app receives what it needs from the Context
// built here.
#include "access/access.h"
#include "app/app.h"
#include "corvanel/access_data.h"
#include "corvanel/settings_data.h"
#include "pageset/pageset.h"

extern const std::uint8_t corvanel_default_icon_png[];
extern const std::size_t corvanel_default_icon_png_size;

namespace corvanel::pageset {
const RawPageSet& embedded_page_set();  // generated from the interface's export
}

namespace corvanel::app {

config::Sources compiled_sources() {
  config::Sources sources;
  sources.app_json = settings::data::kAppJson;
  sources.deploy_json = settings::data::kDeployJson;
  sources.icon_png = {corvanel_default_icon_png, corvanel_default_icon_png_size};
  sources.load_page_set = [] { return pageset::load_page_set(pageset::embedded_page_set()); };
  sources.build_authority = [] {
    return access::build_authority(access::data::kCapabilityJson, access::data::kPermissionsJson);
  };
  return sources;
}

config::Context create_context() {
  auto context = config::build_context(compiled_sources());
  if (!context) throw config::ContextError(context.error());
  return std::move(*context);
}

}  // namespace corvanel::app
