// The plug-in bodies that need GTK: file and message dialogs, and desktop notifications.
#pragma once

#include <functional>
#include <string>

#include <gtk/gtk.h>

#include "plugins/plugins.h"

namespace corvanel::framework::gtk {

// The window dialogs are made transient for; may return null (or be empty: the active window
// of the running GtkApplication). Main thread.
using ParentWindow = std::function<GtkWindow*()>;

// Adds "plugin:dialog|…" (ask, confirm, message, open, save). Each dialog is shown without
// blocking the main loop and answers when the user closes it: ask/confirm → bool, message →
// null, open → path, list of paths or null, save → path or null. Main thread.
void add_dialog_bodies(plugins::Plugins& plugins, ParentWindow parent);

// Adds "plugin:notification|…": notify/show send a GNotification through the running
// GApplication; permission queries answer "granted"; cancel/remove_active withdraw; the
// channel and action commands of other platforms answer plugins::kNotSupported. Main thread.
void add_notification_bodies(plugins::Plugins& plugins);

// The window of a label, or null. Main thread.
using WindowLookup = std::function<GtkWindow*(const std::string& label)>;

// Adds the read-only "plugin:window|…" queries of the window module's default set (sizes and
// positions in physical pixels, states, monitors, theme) and internal_toggle_maximize. A call
// concerns the payload's "label" or else the calling window. Main thread.
void add_window_bodies(plugins::Plugins& plugins, WindowLookup lookup);

}  // namespace corvanel::framework::gtk
