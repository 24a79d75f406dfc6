/*
 * Routes a named plug-in command to its body and registers the built-in bodies. Each call, through
 * invoke or invoke_async, goes to the authority first, and the grants it returns are handed to the
 * body. Bodies that answer at once are wrapped so that one table of asynchronous bodies serves
 * both kinds. The constructor fills that table through add_builtin; later calls of add or
 * add_async extend it, and the latest body under a name wins.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>

#include "plugins/plugins.h"
#include "url/url.h"

namespace corvanel::plugins {
namespace {

// Granted through the core default sets, but there is no menu bar, tray, image handle or
// second web view API on this platform's shell.
constexpr std::string_view kUnsupported[] = {
    "plugin:menu|",
    "plugin:tray|",
    "plugin:image|",
    "plugin:webview|",
};

}  // namespace

Result http_fetch(const Json& payload) {
  // value() throws on anything but an object, so such a payload is turned into a null config here
  // and gets the "missing url" answer.
  const Json config = payload.is_object() ? payload.value("clientConfig", Json::object()) : Json();
  if (!config.is_object() || !config.contains("url") || !config["url"].is_string()) {
    return std::unexpected(std::string("missing url"));
  }
  return std::unexpected(
      fmt::format("url not allowed on the configured scope: {}", config["url"].get<std::string>()));
}

namespace {

// The page command's own rule: the scheme mailto, tel, http or https, then a word character,
// then at least one more character, over the same parsed-URL check as every other link.
bool is_openable_by_page(std::string_view target) {
  if (!url::is_link_to_open(target, {"mailto", "tel", "http", "https"})) return false;
  for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"}) {
    if (!target.starts_with(prefix)) continue;
    const std::string_view rest = target.substr(prefix.size());
    const auto word = [](char c) {
      // isalnum is undefined for negative values, which a plain char above 127 can have, hence the
      // cast.
      return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    };
    return rest.size() >= 2 && word(rest.front());
  }
  return false;
}

}  // namespace

Result shell_open(const LaunchFn& launch, const Json& payload) {
  if (!payload.is_object() || !payload.contains("path") || !payload["path"].is_string()) {
    return std::unexpected(std::string("missing path"));
  }
  const std::string target = payload["path"].get<std::string>();
  // A null `with` counts as not given; any other value is refused, even an empty text.
  if (payload.contains("with") && !payload["with"].is_null()) {
    return std::unexpected(std::string("opening with a chosen program is not allowed"));
  }
  if (!is_openable_by_page(target)) {
    return std::unexpected(fmt::format("target not allowed to be opened: {}", target));
  }
  if (auto ok = launch(target); !ok) return std::unexpected(ok.error());
  return nullptr;
}

// Members are initialised in the order the class declares them, so deps_ is already filled when
// the event registry takes its deliver function. The parameter has been moved from by then and
// must not be read.
Plugins::Plugins(Dependencies deps)
    : deps_(std::move(deps)),
      events_(std::make_unique<EventRegistry>(deps_.deliver)),
      resources_(std::make_unique<ResourceTable>()) {
  // invoke_async and authority() dereference this pointer without a test, so construction has to
  // stop here when it is null.
  if (!deps_.authority) throw std::invalid_argument("Plugins needs the access authority");
  add_builtin();
}

Plugins::~Plugins() = default;

void Plugins::add(std::string name, Body body) {
  // The wrapper calls done before it returns, which is what lets invoke find a result for these
  // bodies.
  add_async(std::move(name),
            [body = std::move(body)](const Caller& c, const Grants& g, const Json& p, Done done) {
              done(body(c, g, p));
            });
}

void Plugins::add_async(std::string name, AsyncBody body) {
  std::lock_guard lock(mutex_);
  bodies_[std::move(name)] = std::move(body);
}

void Plugins::invoke_async(std::string_view name, const Caller& caller, const Json& payload,
                           Done done) const {
  // The authority is asked before the table, so a caller without a grant gets the access check's
  // text even for a name that has no body.
  auto grants = deps_.authority->check(name, caller.window, caller.local_origin);
  if (!grants) return done(std::unexpected(grants.error()));
  AsyncBody body;
  {
    // The body is copied under the lock and run after it is released. A body may therefore call
    // add or invoke itself without deadlock, a slow one does not hold up other calls, and
    // replacing a body leaves a running call with its own copy.
    std::lock_guard lock(mutex_);
    if (auto it = bodies_.find(name); it != bodies_.end()) body = it->second;
  }
  if (!body) {
    // The prefixes are consulted only when no body was found, so adding one for such a command
    // takes precedence over this answer.
    for (std::string_view prefix : kUnsupported) {
      if (name.starts_with(prefix)) return done(std::unexpected(std::string(kNotSupported)));
    }
    return done(std::unexpected(fmt::format("Command {} is not available", name)));
  }
  body(caller, *grants, payload, std::move(done));
}

Result Plugins::invoke(std::string_view name, const Caller& caller, const Json& payload) const {
  // Shared, so a body that answers after this returns writes into live memory.
  auto result = std::make_shared<std::optional<Result>>();
  invoke_async(name, caller, payload, [result](Result r) { *result = std::move(r); });
  // Still empty means that done was not called during invoke_async. The body is not cancelled; if
  // it answers later, the shared optional takes the value and nobody reads it.
  if (!*result) return std::unexpected(fmt::format("Command {} cannot answer at once", name));
  return std::move(**result);
}

void Plugins::add_builtin() {
  // The lambdas capture plain pointers to what this object holds. The mutex member makes Plugins
  // neither copyable nor movable, so &deps_.dirs keeps its address, and bodies_ is declared last
  // and thus destroyed before the things its lambdas point to.
  EventRegistry* events = events_.get();
  ResourceTable* resources = resources_.get();
  const access::Authority* authority = deps_.authority.get();
  const AppDirs* dirs = &deps_.dirs;
  using G = Grants;

  add("plugin:event|listen",
      [events](const Caller& c, const G&, const Json& p) { return events->listen(c.webview, p); });
  add("plugin:event|unlisten", [events](const Caller& c, const G&, const Json& p) {
    return events->unlisten(c.webview, p);
  });
  add("plugin:event|emit",
      [events](const Caller&, const G&, const Json& p) { return events->emit(p); });
  add("plugin:event|emit_to",
      [events](const Caller&, const G&, const Json& p) { return events->emit_to(p); });

  // Adapts a file function to the Body signature. FsAccess consists of references, one of them to
  // the grants of the current call, so it is built anew for each call and must not be kept beyond
  // it.
  const auto fs_body = [authority, dirs](Result (*fn)(const FsAccess&, const Json&)) {
    return [authority, dirs, fn](const Caller&, const G& g, const Json& p) {
      return fn(FsAccess{*authority, *dirs, g}, p);
    };
  };
  add("plugin:fs|read_file", fs_body(fs_read_file));
  add("plugin:fs|write_file", fs_body(fs_write_file));
  add("plugin:fs|exists", fs_body(fs_exists));
  add("plugin:fs|mkdir", fs_body(fs_mkdir));
  add("plugin:fs|open", [authority, dirs, resources](const Caller&, const G& g, const Json& p) {
    return fs_open(FsAccess{*authority, *dirs, g}, *resources, p);
  });
  add("plugin:fs|write",
      [resources](const Caller&, const G&, const Json& p) { return fs_write(*resources, p); });
  add("plugin:resources|close", [resources](const Caller&, const G&, const Json& p) {
    return resources_close(*resources, p);
  });

  add("plugin:http|fetch", [](const Caller&, const G&, const Json& p) { return http_fetch(p); });
  for (const char* name :
       {"plugin:http|fetch_send", "plugin:http|fetch_read_body", "plugin:http|fetch_cancel"}) {
    // No fetch is ever started, so no request id exists.
    add(name, [](const Caller&, const G&, const Json& p) -> Result {
      // dump() writes the id as JSON: 7 appears as 7, a text keeps its quotes, and an absent rid
      // appears as null.
      return std::unexpected(fmt::format("request id {} is invalid",
                                         p.is_object() ? p.value("rid", Json()).dump() : "null"));
    });
  }

  // This list and the branches in path_command must agree: a name missing here never reaches that
  // function, and a name without a branch there ends in its closing error once a path is given.
  for (const char* command : {"basename", "dirname", "extname", "is_absolute", "join", "normalize",
                              "resolve", "resolve_directory"}) {
    add(fmt::format("plugin:path|{}", command),
        [dirs, command = std::string(command)](const Caller&, const G&, const Json& p) {
          return path_command(command, *dirs, p);
        });
  }

  LaunchFn launch = deps_.launch;
  add("plugin:shell|open",
      [launch](const Caller&, const G&, const Json& p) { return shell_open(launch, p); });

  // Each of the four lambdas below owns a copy of this record, whereas the directories above are
  // shared by pointer.
  const AppInfo app = deps_.app;
  add("plugin:app|identifier",
      [app](const Caller&, const G&, const Json&) -> Result { return app.identifier; });
  add("plugin:app|name",
      [app](const Caller&, const G&, const Json&) -> Result { return app.name; });
  add("plugin:app|version",
      [app](const Caller&, const G&, const Json&) -> Result { return app.version; });
  add("plugin:app|framework_version",
      [app](const Caller&, const G&, const Json&) -> Result { return app.framework_version; });
  // Not run from an installer bundle: there is no bundle type to report.
  add("plugin:app|bundle_type",
      [](const Caller&, const G&, const Json&) -> Result { return nullptr; });
}

}  // namespace corvanel::plugins
