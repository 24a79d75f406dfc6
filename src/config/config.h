// The application context: everything the desktop framework and the subsystems need, assembled
// once at start-up from the configuration texts (config/app.json and the deployment file) that
// the composition root (src/app) compiles in, and never changed afterwards.
//
// Threads: build_context runs on the configuration thread; the resulting Context
// is immutable and may be read from any thread once it has been handed over.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "settings/settings.h"

namespace corvanel::pageset {
class PageSet;
}
namespace corvanel::access {
class Authority;
}

namespace corvanel::config {

struct WindowConfig {
  std::string label;
  std::string url;
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool center = false;
  // Switches for another platform's web view; carried, never applied here.
  std::string additional_browser_args;
};

// The content-security policy as (directive, sources) pairs. Order carries no meaning.
using ContentSecurityPolicy = std::vector<std::pair<std::string, std::string>>;

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;
  std::string build;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string url_scheme;      // "dovirovaziv"
  std::string page_origin;     // "corvanel://app"
  std::string callback_event;  // "oauth-callback"
  WindowConfig window;
  ContentSecurityPolicy csp;
  std::string dev_url;        // parsed and checked; serves development runs only
  std::string frontend_dist;  // relative to config/
  std::vector<std::string> bundle_icons;
  nlohmann::ordered_json plugins;  // exactly "updater" and "deep-link"
};

struct Icon {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, row-major, not premultiplied
};

struct Context {
  AppConfig app;
  settings::Deployment deployment;                   // the deployment this executable was built for
  std::shared_ptr<const pageset::PageSet> page_set;  // null until a page set is linked in
  Icon default_icon;
  PackageInfo package;
  std::shared_ptr<const access::Authority> authority;  // null until the access check is linked in
};

// What build_context reads. The composition root hands in the compiled-in texts
// (app::compiled_sources); tests hand in their own.
struct Sources {
  std::string_view app_json;
  std::string_view deploy_json;
  std::span<const std::uint8_t> icon_png;  // the 32x32 packaging icon
  std::function<std::expected<std::shared_ptr<const pageset::PageSet>, std::string>()>
      load_page_set;
  std::function<std::expected<std::shared_ptr<const access::Authority>, std::string>()>
      build_authority;
};

// Parses and checks the configuration. Fails with one line naming the setting and the reason,
// e.g. "build.devUrl: not a valid URL: not a url" or "version: not a semantic version: 0.1".
std::expected<Context, std::string> build_context(const Sources& sources);

// Parses "MAJOR.MINOR.PATCH[-pre][+build]" by the Semantic Versioning rules.
std::expected<SemVer, std::string> parse_semver(std::string_view text);

// What a context factory throws when build_context fails; the start-up code reports it as a
// fatal error of the configuration thread.
struct ContextError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace corvanel::config
