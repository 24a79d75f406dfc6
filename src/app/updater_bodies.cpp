/*
 * Turns the page's update and restart commands into calls on one shared updater, and builds that
 * updater's settings from the configuration. Commands that act on a found update first read its
 * rid from the JSON payload, and a bad rid ends them before the updater is called. The two that
 * download also turn the payload's onEvent into a progress callback aimed at the calling webview.
 * Their outcome becomes null or an error text, while restart answers through a callback.
 */
#include "app/updater_bodies.h"

#include <fmt/format.h>

#include <optional>

#include "config/config.h"
#include "settings/settings.h"

namespace corvanel::app {
namespace {

using plugins::Caller;
using plugins::Grants;
using plugins::Json;
using plugins::Result;

// Gives nothing for a payload that is not an object, a missing key, or a value that is not a
// non-negative integer. So 7 is accepted, while -1, 7.5, 7.0 and "7" are not.
std::optional<std::uint64_t> whole_number(const Json& payload, const char* key) {
  if (!payload.is_object()) return std::nullopt;
  auto it = payload.find(key);
  if (it == payload.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  // The sign is checked before the cast, since -1 would otherwise turn into 18446744073709551615.
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(it->get<std::int64_t>());
  }
  return std::nullopt;
}

// A missing and a malformed rid give the same error text. Zero passes here; whether a rid is known
// is left to the updater.
std::expected<std::uint64_t, std::string> rid_of(const Json& payload) {
  auto rid = whole_number(payload, "rid");
  if (!rid) return std::unexpected(std::string("missing or invalid rid"));
  return *rid;
}

// The page's channel for progress messages; without one, progress is not reported.
updater::ProgressFn channel_of(const plugins::DeliverFn& deliver, const Caller& caller,
                               const Json& payload) {
  // An unusable onEvent, such as "3" or -3, counts as absent: the download still runs, only
  // without progress messages.
  auto id = whole_number(payload, "onEvent");
  if (!id || !deliver) return nullptr;
  return [deliver, webview = caller.webview, id = *id](const Json& message) {
    deliver(webview, id, message);
  };
}

// Success carries no data, so it is answered with JSON null.
Result done_or_error(std::expected<void, std::string> outcome) {
  if (!outcome) return std::unexpected(outcome.error());
  return nullptr;
}

}  // namespace

void add_updater_bodies(plugins::Plugins& bodies, UpdaterWiring wiring) {
  auto updater = wiring.updater;
  auto deliver = wiring.deliver;
  bodies.add(
      "plugin:updater|check",
      [updater](const Caller&, const Grants&, const Json&) -> Result { return updater->check(); });
  bodies.add("plugin:updater|download",
             [updater, deliver](const Caller& c, const Grants&, const Json& p) -> Result {
               auto rid = rid_of(p);
               if (!rid) return std::unexpected(rid.error());
               return done_or_error(updater->download(*rid, channel_of(deliver, c, p)));
             });
  bodies.add("plugin:updater|install",
             [updater](const Caller&, const Grants&, const Json& p) -> Result {
               auto rid = rid_of(p);
               if (!rid) return std::unexpected(rid.error());
               return done_or_error(updater->install(*rid));
             });
  bodies.add("plugin:updater|download_and_install",
             [updater, deliver](const Caller& c, const Grants&, const Json& p) -> Result {
               auto rid = rid_of(p);
               if (!rid) return std::unexpected(rid.error());
               return done_or_error(updater->download_and_install(*rid, channel_of(deliver, c, p)));
             });
  // The only body here that answers through `done` instead of a return value. Holding it in a
  // shared pointer lets the error callback be copied while every copy still answers the same call.
  bodies.add_async(
      "plugin:process|restart",
      [target = wiring.restart](const Caller&, const Grants&, const Json&, plugins::Done done) {
        // On success the process image is replaced and nobody waits for an answer.
        auto shared = std::make_shared<plugins::Done>(std::move(done));
        updater::request_restart(
            target, [shared](std::string error) { (*shared)(std::unexpected(std::move(error))); });
      });
}

// Missing or wrongly typed entries raise no error; the field concerned just keeps its default.
updater::Settings updater_settings(const config::Context& context, std::string executable) {
  updater::Settings s;
  const auto& plugin = context.app.plugins;
  if (plugin.contains("updater")) {
    const auto& u = plugin["updater"];
    // The order of these tests matters: indexing a constant JSON object by an absent key, or an
    // empty array at 0, is undefined. Only the first endpoint is used, so of two entries the
    // second is ignored.
    if (u.contains("endpoints") && u["endpoints"].is_array() && !u["endpoints"].empty() &&
        u["endpoints"][0].is_string()) {
      s.endpoint = u["endpoints"][0].get<std::string>();
    }
    if (u.contains("pubkey") && u["pubkey"].is_string()) s.pubkey = u["pubkey"].get<std::string>();
  }
  s.current_version = context.app.version;
  s.executable = std::move(executable);
  s.allow_loopback_http = context.deployment.name == "local";
  return s;
}

}  // namespace corvanel::app
