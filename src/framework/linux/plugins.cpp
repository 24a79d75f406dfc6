// The plug-ins that the framework itself implements, and the builder's collecting methods.
#include <gio/gio.h>

#include <exception>
#include <utility>

#include "base/glib_ptr.h"
#include "config/config.h"
#include "framework/framework.h"
#include "framework/linux/desktop_entry.h"

namespace corvanel::framework {
namespace {

// Follows the kernel's link to the running binary. A failed read gives an empty string, which
// register_schemes reports as an error.
std::string own_executable() {
  GErrorPtr error;
  GCharPtr path(g_file_read_link("/proc/self/exe", ErrorOut(error)));
  return path ? std::string(path.get()) : std::string();
}

// The colon must stand right after the scheme's length, so "corv" does not match "corvanel:x",
// where index 4 holds "a". The size check keeps that index in range. Letter case is ignored, as
// URL schemes require.
bool has_scheme(const std::string& url, const std::string& scheme) {
  if (url.size() <= scheme.size() || url[scheme.size()] != ':') return false;
  return g_ascii_strncasecmp(url.c_str(), scheme.c_str(), scheme.size()) == 0;
}

}  // namespace

SingleInstancePlugin::SingleInstancePlugin(SecondInstanceHandler on_second_instance)
    : on_second_instance_(std::move(on_second_instance)) {}

void SingleInstancePlugin::second_instance(App& app, const std::vector<std::string>& argv,
                                           const std::string& cwd) {
  if (on_second_instance_) on_second_instance_(app, argv, cwd);
}

// Fills the fields that register_schemes and scheme_urls work from, so it has to run before them.
// Clearing first keeps a repeated call from doubling the list.
void DeepLinkPlugin::init(App& app) {
  const auto& config = app.context().app;
  identifier_ = config.identifier;
  product_name_ = config.product_name;
  schemes_.clear();
  const OrderedJson* node = &config.plugins;
  for (const char* key : {"deep-link", "desktop", "schemes"}) {
    // Each level is checked before it is entered, because indexing a const JSON object with a
    // missing key is undefined.
    if (!node->is_object() || !node->contains(key)) {
      node = nullptr;
      break;
    }
    node = &(*node)[key];
  }
  if (node != nullptr && node->is_array()) {
    for (const auto& scheme : *node) {
      if (scheme.is_string()) schemes_.push_back(scheme.get<std::string>());
    }
  }
  // The single configured scheme is the fallback, also when the list exists but holds no strings.
  if (schemes_.empty() && !config.url_scheme.empty()) schemes_.push_back(config.url_scheme);
}

// Having no schemes is a success with nothing written. An executable set explicitly takes
// precedence over the running binary.
std::expected<void, std::string> DeepLinkPlugin::register_schemes() {
  if (schemes_.empty()) return {};
  gtk::UrlHandlerEntry entry{
      identifier_, product_name_,
      url_handler_executable_.empty() ? own_executable() : url_handler_executable_, schemes_};
  if (entry.executable.empty()) return std::unexpected("the executable's path is unknown");
  auto written = gtk::register_url_handler(entry);
  if (!written) return std::unexpected(written.error());
  return {};
}

void DeepLinkPlugin::on_urls_opened(UrlsOpenedHandler handler) {
  handlers_.push_back(std::move(handler));
}

std::vector<std::string> DeepLinkPlugin::scheme_urls(const std::vector<std::string>& args) const {
  std::vector<std::string> urls;
  for (const auto& arg : args) {
    for (const auto& scheme : schemes_) {
      if (has_scheme(arg, scheme)) {
        urls.push_back(arg);
        // One match is enough; without the break, an argument matching two listed schemes, such as
        // "app" and "App", would be returned twice. The order of the arguments is kept.
        break;
      }
    }
  }
  return urls;
}

// Handlers run one after another in the order they were added, and each gets the full list.
void DeepLinkPlugin::notify(App& app, const std::vector<std::string>& urls) {
  for (auto& handler : handlers_) handler(app, urls);
}

// Plug-ins accumulate in call order. The setters below each hold one value, so a later call
// replaces the earlier one.
Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  parts_.plugins.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::command_handler(CommandHandler handler) {
  parts_.command_handler = std::move(handler);
  return *this;
}

Builder& Builder::setup(SetupStep setup) {
  parts_.setup = std::move(setup);
  return *this;
}

Builder& Builder::page_source(PageSource source) {
  parts_.page_source = std::move(source);
  return *this;
}

Builder& Builder::access_check(AccessCheck check) {
  parts_.access_check = std::move(check);
  return *this;
}

Builder& Builder::page_reset(PageResetHandler handler) {
  parts_.page_reset = std::move(handler);
  return *this;
}

Builder& Builder::app_dirs(AppDirs dirs) {
  parts_.dirs = std::move(dirs);
  return *this;
}

// Ownership is shared, so the caller may keep its own pointer to the object.
Builder& Builder::automation(std::shared_ptr<Automation> automation) {
  parts_.automation = std::move(automation);
  return *this;
}

}  // namespace corvanel::framework
