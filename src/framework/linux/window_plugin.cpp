// Read-only queries of the core window module, answered from GTK and GDK.
#include <gtk/gtk.h>

#include <string>

#include "framework/framework.h"
#include "framework/linux/gtk_plugins.h"

namespace corvanel::framework::gtk {
namespace {

using plugins::Caller;
using plugins::Json;
using plugins::Result;
using plugins::Grants;

// GDK measures in logical pixels, so every length is multiplied by the monitor's own scale: 1920
// by 1080 at scale 2 is reported as 3840 by 2160. A null monitor becomes JSON null, which lets
// callers pass GDK's results on unchecked.
Json monitor_json(GdkMonitor* monitor) {
  if (monitor == nullptr) return nullptr;
  GdkRectangle geometry{};
  // The part of the monitor left over by panels and docks.
  GdkRectangle work{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  // GDK may know no model; the name is then JSON null, not an empty string.
  return Json{{"name", model != nullptr ? Json(model) : Json(nullptr)},
              {"size", {{"width", geometry.width * scale}, {"height", geometry.height * scale}}},
              {"position", {{"x", geometry.x * scale}, {"y", geometry.y * scale}}},
              {"workArea",
               {{"position", {{"x", work.x * scale}, {"y", work.y * scale}}},
                {"size", {{"width", work.width * scale}, {"height", work.height * scale}}}}},
              {"scaleFactor", scale}};
}

// A window has no GdkWindow until it is realized; before that every state reads as false.
bool has_state(GtkWindow* w, GdkWindowState state) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  return gdk != nullptr && (gdk_window_get_state(gdk) & state) != 0;
}

// Sizes and positions in physical pixels, as the window module reports them.
Json size_json(int width, int height, int scale) {
  return {{"width", width * scale}, {"height", height * scale}};
}

// Answers one command for a window that must not be null, which the registered handler checks
// first. The name is compared in turn, and one that matches nothing ends in the not-supported
// error. The GdkWindow may be null for an unrealized window, so each branch that uses it has its
// own fallback.
Result query(std::string_view command, GtkWindow* w) {
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  // A window without a title reports an empty string.
  if (command == "title")
    return std::string(gtk_window_get_title(w) ? gtk_window_get_title(w) : "");
  if (command == "scale_factor") return scale;
  if (command == "is_maximized") return static_cast<bool>(gtk_window_is_maximized(w));
  // GTK 3 has no window getter for these states, so they are read from the GdkWindow's state
  // flags.
  if (command == "is_minimized") return has_state(w, GDK_WINDOW_STATE_ICONIFIED);
  if (command == "is_fullscreen") return has_state(w, GDK_WINDOW_STATE_FULLSCREEN);
  if (command == "is_always_on_top") return has_state(w, GDK_WINDOW_STATE_ABOVE);
  if (command == "is_focused") return static_cast<bool>(gtk_window_is_active(w));
  if (command == "is_visible") return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(w)));
  if (command == "is_decorated") return static_cast<bool>(gtk_window_get_decorated(w));
  // Maximizing is tied to resizing, the same condition that internal_toggle_maximize applies.
  if (command == "is_resizable" || command == "is_maximizable") {
    return static_cast<bool>(gtk_window_get_resizable(w));
  }
  if (command == "is_minimizable") return true;
  if (command == "is_closable") return static_cast<bool>(gtk_window_get_deletable(w));
  if (command == "is_enabled") return static_cast<bool>(gtk_widget_is_sensitive(GTK_WIDGET(w)));
  if (command == "inner_size") {
    return size_json(gtk_widget_get_allocated_width(GTK_WIDGET(w)),
                     gtk_widget_get_allocated_height(GTK_WIDGET(w)), scale);
  }
  // The frame extents include the window manager's decorations. An unrealized window reports 0 by
  // 0.
  if (command == "outer_size") {
    GdkRectangle frame{};
    if (gdk != nullptr) gdk_window_get_frame_extents(gdk, &frame);
    return size_json(frame.width, frame.height, scale);
  }
  // The inner position is the origin of the window's own area, the outer one the corner of the
  // frame around it; both are in root coordinates and stay 0, 0 while the window is unrealized.
  if (command == "inner_position" || command == "outer_position") {
    int x = 0;
    int y = 0;
    if (gdk != nullptr && command == "inner_position") gdk_window_get_origin(gdk, &x, &y);
    if (gdk != nullptr && command == "outer_position") gdk_window_get_root_origin(gdk, &x, &y);
    return Json{{"x", x * scale}, {"y", y * scale}};
  }
  // Only GTK's preference flag counts here: a dark theme chosen by name, with the flag off, is
  // still reported as "light".
  if (command == "theme") {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return dark ? "dark" : "light";
  }
  if (command == "current_monitor") {
    // An unrealized window is on no monitor yet, hence JSON null.
    return gdk != nullptr ? monitor_json(gdk_display_get_monitor_at_window(display, gdk)) : Json();
  }
  // GDK may have no primary monitor, in which case the answer is JSON null.
  if (command == "primary_monitor") return monitor_json(gdk_display_get_primary_monitor(display));
  if (command == "available_monitors") {
    Json all = Json::array();
    // The array follows GDK's monitor index, starting at 0.
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      all.push_back(monitor_json(gdk_display_get_monitor(display, i)));
    }
    return all;
  }
  // Scaled by the window's factor, the same one monitor_from_point divides by, so a result can be
  // passed back for the same window: logical 500 at scale 2 is reported as 1000 and becomes 500
  // again there. Without a pointer device the position is 0, 0.
  if (command == "cursor_position") {
    int x = 0;
    int y = 0;
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    if (pointer != nullptr) gdk_device_get_position(pointer, nullptr, &x, &y);
    return Json{{"x", x * scale}, {"y", y * scale}};
  }
  // Unlike the queries above, this command changes the window. A window that cannot be resized is
  // left alone, and the caller still gets a success.
  if (command == "internal_toggle_maximize") {
    if (gtk_window_get_resizable(w)) {
      gtk_window_is_maximized(w) ? gtk_window_unmaximize(w) : gtk_window_maximize(w);
    }
    return nullptr;
  }
  return std::unexpected(std::string(plugins::kNotSupported));
}

}  // namespace

// Registers one handler per name. This list and the branches of query have to be kept in step: a
// name missing here is never registered, and a name added only here answers that it is not
// supported.
void add_window_bodies(plugins::Plugins& plugins, WindowLookup lookup) {
  for (const char* command : {"available_monitors",
                              "current_monitor",
                              "cursor_position",
                              "get_all_windows",
                              "inner_position",
                              "inner_size",
                              "internal_toggle_maximize",
                              "is_always_on_top",
                              "is_closable",
                              "is_decorated",
                              "is_enabled",
                              "is_focused",
                              "is_fullscreen",
                              "is_maximizable",
                              "is_maximized",
                              "is_minimizable",
                              "is_minimized",
                              "is_resizable",
                              "is_visible",
                              "monitor_from_point",
                              "outer_position",
                              "outer_size",
                              "primary_monitor",
                              "scale_factor",
                              "theme",
                              "title"}) {
    // The closure holds its own copies of the lookup and the name, so both outlive this call. The
    // name is a std::string so that the comparisons look at the text and not at pointers.
    plugins.add(std::string("plugin:window|") + command,
                [lookup, command = std::string(command)](const Caller& caller, const Grants&,
                                                         const Json& p) -> Result {
                  // Answered before the lookup because no window object is needed; the list holds
                  // just the caller's own label.
                  if (command == "get_all_windows") return Json::array({caller.window});
                  // The label is optional: when it is missing or not a string, the command applies
                  // to the window that sent it.
                  const std::string label =
                      p.is_object() && p.contains("label") && p["label"].is_string()
                          ? p["label"].get<std::string>()
                          : caller.window;
                  GtkWindow* window = lookup ? lookup(label) : nullptr;
                  // An empty lookup function ends here too, with the same error as an unknown
                  // label.
                  if (window == nullptr) {
                    return std::unexpected("window not found: " + label);
                  }
                  // Handled here and not in query because it needs the payload, which query does
                  // not receive.
                  if (command == "monitor_from_point") {
                    const double x = p.value("x", 0.0);
                    const double y = p.value("y", 0.0);
                    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
                    // The point arrives in physical pixels and GDK wants logical ones: x 3001 at
                    // scale 2 is 1500.5, which the cast cuts to 1500. A coordinate missing from
                    // the payload object counts as 0.
                    return monitor_json(gdk_display_get_monitor_at_point(
                        gtk_widget_get_display(GTK_WIDGET(window)), static_cast<int>(x / scale),
                        static_cast<int>(y / scale)));
                  }
                  return query(command, window);
                });
  }
}

}  // namespace corvanel::framework::gtk
