/*
 * Answers the notification commands by turning JSON payloads into desktop notifications sent
 * through the default GApplication. Single and batch showing both go through send, while
 * cancelling and removing go through withdraw. The two meet only in the id text, "corvanel-" plus
 * the number, so both must build it alike. The permission commands get fixed answers.
 */
#include <fmt/format.h>
#include <gio/gio.h>

#include <atomic>
#include <string>

#include "base/glib_ptr.h"
#include "framework/linux/gtk_plugins.h"

namespace corvanel::framework::gtk {
namespace {

using plugins::Caller;
using plugins::Grants;
using plugins::Json;
using plugins::Result;

// Shared by the whole process; being atomic, it gives concurrent senders different numbers.
std::atomic<std::uint64_t> next_notification{1};

// The integer id 7 gives "corvanel-7", and sending 7 again replaces the earlier notification. Any
// other id, a string included, counts as absent and yields "corvanel-auto-1", then
// "corvanel-auto-2"; the "auto-" part keeps these apart from callers' numbers.
std::string notification_id(const Json& options) {
  if (options.contains("id") && options["id"].is_number_integer()) {
    return fmt::format("corvanel-{}", options["id"].get<std::int64_t>());
  }
  return fmt::format("corvanel-auto-{}", next_notification++);
}

// {options: {title, body?, id?}} or the same keys at the top level.
Result send(const Json& payload) {
  // Once the key "options" is present it decides alone: if its value is no object, the title check
  // fails and the top level is not tried.
  const Json options =
      payload.is_object() && payload.contains("options") ? payload["options"] : payload;
  if (!options.is_object() || !options.contains("title") || !options["title"].is_string()) {
    return std::unexpected(std::string("missing notification title"));
  }
  GApplication* app = g_application_get_default();
  // GApplication can send notifications only after registration, so an early call gets an error
  // here.
  if (app == nullptr || !g_application_get_is_registered(app)) {
    return std::unexpected(std::string("notifications need the running application"));
  }
  const auto n = GObjectPtr<GNotification>::adopt(
      g_notification_new(options["title"].get<std::string>().c_str()));
  if (options.contains("body") && options["body"].is_string()) {
    g_notification_set_body(n.get(), options["body"].get<std::string>().c_str());
  }
  g_application_send_notification(app, notification_id(options).c_str(), n.get());
  return nullptr;
}

Result withdraw(const Json& payload) {
  GApplication* app = g_application_get_default();
  // A missing list counts as empty, and a payload or list of the wrong type is ignored, so
  // withdrawing never reports an error.
  const Json ids = payload.is_object() ? payload.value("notifications", Json::array()) : Json();
  if (app == nullptr || !ids.is_array()) return nullptr;
  for (const Json& id : ids) {
    if (id.is_number_integer()) {
      // Rebuilds the id that send used for an integer. Notifications with an automatic id cannot
      // be reached this way, and an id that was never sent has no effect.
      g_application_withdraw_notification(
          app, fmt::format("corvanel-{}", id.get<std::int64_t>()).c_str());
    }
  }
  return nullptr;
}

}  // namespace

void add_notification_bodies(plugins::Plugins& plugins) {
  for (const char* name : {"plugin:notification|notify", "plugin:notification|show"}) {
    plugins.add(name, [](const Caller&, const Grants&, const Json& p) { return send(p); });
  }
  plugins.add("plugin:notification|batch",
              [](const Caller&, const Grants&, const Json& p) -> Result {
                const Json list = p.is_object() ? p.value("notifications", Json()) : Json();
                if (!list.is_array()) return std::unexpected(std::string("missing notifications"));
                for (const Json& one : list) {
                  // The first failing entry ends the batch with its error, while the entries
                  // before it have already been sent. An empty list succeeds.
                  if (auto r = send(one); !r) return r;
                }
                return nullptr;
              });
  // The desktop shows notifications without asking; there is no permission to request.
  plugins.add("plugin:notification|is_permission_granted",
              [](const Caller&, const Grants&, const Json&) -> Result { return true; });
  for (const char* name :
       {"plugin:notification|request_permission", "plugin:notification|permission_state",
        "plugin:notification|check_permissions"}) {
    plugins.add(name,
                [](const Caller&, const Grants&, const Json&) -> Result { return "granted"; });
  }
  // Nothing here schedules notifications for later, so cancelling one and removing a shown one are
  // the same operation.
  for (const char* name : {"plugin:notification|cancel", "plugin:notification|remove_active"}) {
    plugins.add(name, [](const Caller&, const Grants&, const Json& p) { return withdraw(p); });
  }
  // Channels, pending and active lists and action types belong to mobile platforms.
  for (const char* name :
       {"plugin:notification|create_channel", "plugin:notification|delete_channel",
        "plugin:notification|list_channels", "plugin:notification|get_active",
        "plugin:notification|get_pending", "plugin:notification|register_action_types",
        "plugin:notification|register_listener"}) {
    plugins.add(name, [](const Caller&, const Grants&, const Json&) -> Result {
      return std::unexpected(std::string(plugins::kNotSupported));
    });
  }
}

}  // namespace corvanel::framework::gtk
