// The updater and process plug-in bodies (internal to the composition root).
#pragma once

#include <memory>

#include "config/config.h"
#include "plugins/plugins.h"
#include "updater/updater.h"

namespace corvanel::app {

struct UpdaterWiring {
  std::shared_ptr<updater::Updater> updater;
  updater::RestartTarget restart;
  // Sends channel messages to the calling page.
  plugins::DeliverFn deliver;
};

// Adds "plugin:updater|check", "…|download", "…|install", "…|download_and_install" ({rid,
// onEvent}: progress messages go to the page's channel `onEvent`) and "plugin:process|restart".
// The bodies block (network, disk): the access check runs them on the worker queue.
void add_updater_bodies(plugins::Plugins& bodies, UpdaterWiring wiring);

// The updater's settings from the configuration: the endpoint and key of the "updater" plug-in
// settings, the running version, the executable saved at start-up.
updater::Settings updater_settings(const config::Context& context, std::string executable);

// The updater's HTTP transport over the application's one HTTP client.
std::shared_ptr<updater::Transport> make_update_transport();

}  // namespace corvanel::app
