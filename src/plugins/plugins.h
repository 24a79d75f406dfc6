// The bodies of the plug-in commands that the capability of the window "main" grants
// ("plugin:" + module + "|" + command), behind the access check of src/access.
//
// Plugins owns the event listener registry and the table of open file resources, and answers a
// granted call with a JSON value or an error text. It re-checks every call against the
// authority, so a body never runs without a grant and an fs body always sees its scope.
//
// Display-free: GTK-bound bodies (dialogs, notifications, window queries) are added by the
// framework through add(). Every method may be called from any thread; `deliver` and `launch`
// are called on the calling thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "access/access.h"
#include "base/app_dirs.h"

namespace corvanel::plugins {

using Json = nlohmann::json;
using Result = std::expected<Json, std::string>;

// The one answer of granted commands that mean nothing on this platform (menu, tray, image,
// webview).
inline constexpr std::string_view kNotSupported = "not supported on this platform";

struct Caller {
  std::string webview;  // label of the calling web view; event listeners are kept per web view
  std::string window;   // label of the calling window, matched against the capability
  bool local_origin = false;  // the page shows the embedded page set
};

// The grants of the capability that allowed the call (fs scopes live here).
using Grants = std::vector<access::Grant>;

using Body = std::function<Result(const Caller&, const Grants&, const Json&)>;
// Receives the one result of a call. A body that answers later (a dialog) calls it on the main
// thread; every other body calls it before returning.
using Done = std::function<void(Result)>;
using AsyncBody = std::function<void(const Caller&, const Grants&, const Json&, Done)>;

// Hands an event to a page: the framework's emit_to_page(webview, callback_id, message), where
// message is {"event": name, "id": event id, "payload": payload}.
using DeliverFn =
    std::function<void(std::string_view webview, std::uint64_t callback_id, const Json& message)>;

// Opens an address in the user's default handler without a shell. The default is
// open_with_default_handler (base/base.h), its failure text after "failed to open <uri>: ".
using LaunchFn = std::function<std::expected<void, std::string>(const std::string& uri)>;
std::expected<void, std::string> launch_default_handler(const std::string& uri);

// Event names may hold letters, digits, '-', '/', ':' and '_'.
bool valid_event_name(std::string_view name);

class EventRegistry {
 public:
  explicit EventRegistry(DeliverFn deliver);

  // {event, handler: callback id, target?} → the event id that unlisten takes.
  Result listen(std::string_view webview, const Json& payload);
  // {event, eventId} → null. Unknown ids are ignored, as a second unlisten is harmless.
  Result unlisten(std::string_view webview, const Json& payload);
  // {event, payload?} to every listener; emit_to adds {target: label or {label}} and reaches
  // only the listeners of that web view.
  Result emit(const Json& payload);
  Result emit_to(const Json& payload);

  // From native code, e.g. the "oauth-callback" relay. Returns how many listeners it reached
  // (none for a name outside the event-name characters).
  std::size_t emit_event(std::string_view event, const Json& payload,
                         std::string_view only_webview = {});
  // Drops the listeners of a web view that navigated away or closed.
  void forget_webview(std::string_view webview);
  std::size_t listener_count(std::string_view event) const;

 private:
  struct Listener {
    std::string webview;
    std::string event;
    std::uint64_t callback = 0;
  };
  DeliverFn deliver_;
  mutable std::mutex mutex_;
  std::map<std::uint64_t, Listener> listeners_;  // by event id
  std::uint64_t next_id_ = 1;
};

struct AppInfo {
  std::string identifier;
  std::string name;
  std::string version;
  std::string framework_version;
};

struct Dependencies {
  std::shared_ptr<const access::Authority> authority;
  AppDirs dirs;
  AppInfo app;
  DeliverFn deliver;
  LaunchFn launch = launch_default_handler;
};

// Open files of fs `open`, by resource id; closed by `resources|close` or with the table.
class ResourceTable {
 public:
  std::uint32_t add_file(int fd);                            // takes ownership
  std::shared_ptr<const int> file(std::uint32_t rid) const;  // null when there is none
  bool close(std::uint32_t rid);

 private:
  mutable std::mutex mutex_;
  std::map<std::uint32_t, std::shared_ptr<const int>> files_;
  std::uint32_t next_id_ = 1;
};

class Plugins {
 public:
  explicit Plugins(Dependencies deps);
  ~Plugins();

  // Checks `name` for the caller and runs its body; `done` gets the one result. Refusals: the
  // access check's text; a granted command without a body here answers
  // "Command {} is not available".
  void invoke_async(std::string_view name, const Caller& caller, const Json& payload,
                    Done done) const;
  // The same for bodies that answer at once; a body that would answer later yields
  // "Command {} cannot answer at once".
  Result invoke(std::string_view name, const Caller& caller, const Json& payload) const;

  // Adds or replaces a body (the framework adds the GTK-bound ones).
  void add(std::string name, Body body);
  void add_async(std::string name, AsyncBody body);

  EventRegistry& events() { return *events_; }
  const access::Authority& authority() const { return *deps_.authority; }

 private:
  void add_builtin();
  Dependencies deps_;
  std::unique_ptr<EventRegistry> events_;
  std::unique_ptr<ResourceTable> resources_;
  mutable std::mutex mutex_;
  std::map<std::string, AsyncBody, std::less<>> bodies_;
};

// ---- Bodies that tests call directly ------------------------------------------------------------

// The paths an fs command may touch: the union of the scopes of its grants.
struct FsAccess {
  const access::Authority& authority;
  const AppDirs& dirs;
  const Grants& grants;
};
Result fs_read_file(const FsAccess& fs, const Json& payload);   // {path} → [bytes]
Result fs_write_file(const FsAccess& fs, const Json& payload);  // {path, data: [bytes], options?}
Result fs_exists(const FsAccess& fs, const Json& payload);      // {path} → bool
Result fs_mkdir(const FsAccess& fs, const Json& payload);       // {path, options?: {recursive}}
Result fs_open(const FsAccess& fs, ResourceTable& table, const Json& payload);  // → rid
Result fs_write(ResourceTable& table, const Json& payload);         // {rid, data} → bytes written
Result resources_close(ResourceTable& table, const Json& payload);  // {rid} → null

// The path module (basename, dirname, extname, is_absolute, join, normalize, resolve,
// resolve_directory), lexical only. resolve_directory takes {directory: name, path?} with the
// names AppLocalData, AppData, AppCache, AppLog, Resource, Home and Temp.
Result path_command(std::string_view command, const AppDirs& dirs, const Json& payload);

// Every address is refused: the capability grants the http plug-in no URL scope.
Result http_fetch(const Json& payload);
// {path, with?}: only mailto:, tel:, http:// and https:// targets followed by a word character.
Result shell_open(const LaunchFn& launch, const Json& payload);

}  // namespace corvanel::plugins
