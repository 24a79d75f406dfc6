// How the plug-in commands and the embedded pages meet the framework. Included through
// framework/framework.h; display-free declarations.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "config/config.h"
#include "framework/desktop.h"
#include "framework/router.h"
#include "framework/work_queue.h"
#include "pageset/pageset.h"
#include "plugins/plugins.h"

namespace corvanel::framework {

// The access check for "plugin:" names. On the main thread it checks the call against the
// authority (a call counts as local when it comes from `page_origin`) and refuses with
// "Command {} not allowed by ACL" before any plug-in code runs; a granted call then runs its
// body: GTK-bound modules (dialog, notification, window) and the cheap event registry on the main
// thread, every other body on `queue`. Every call is answered.
AccessCheck make_plugin_access_check(std::shared_ptr<plugins::Plugins> bodies,
                                     std::string page_origin, std::shared_ptr<WorkQueue> queue);

// Serves the app's origin from the embedded page set under the configured policy.
PageSource make_page_source(std::shared_ptr<const pageset::PageSet> pages,
                            const config::ContentSecurityPolicy& csp);

// Delivers plug-in events through `app` once the slot holds it (set by the setup step).
plugins::DeliverFn deliver_through(std::shared_ptr<std::atomic<App*>> app);

// Adds the GTK-bound bodies: "plugin:dialog|…" (file chooser and message dialogs, transient
// for the application's active window), "plugin:notification|…" (GNotification through the
// running application) and the "plugin:window|…" queries of the window "main". Main thread.
void add_gtk_plugin_bodies(plugins::Plugins& bodies);

}  // namespace corvanel::framework
