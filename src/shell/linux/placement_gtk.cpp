#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "shell/shell.h"

namespace corvanel::shell {
namespace {

// Configure events also come with resizes; only a changed position is a move.
struct LastPosition {
  bool known = false;
  gint x = 0;
  gint y = 0;
};

bool is_minimised(GdkWindow* gdk_window) {
  return (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

// GTK works in logical pixels; the rule is stated in physical ones.
void keep_on_monitor(GtkWindow* window, gint x, gint y) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk_window == nullptr || is_minimised(gdk_window)) return;
  // The nearest monitor, even when the window lies outside every monitor.
  GdkMonitor* monitor =
      gdk_display_get_monitor_at_window(gdk_window_get_display(gdk_window), gdk_window);
  if (monitor == nullptr) return;
  const int scale = gdk_window_get_scale_factor(gdk_window);
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk_window, &frame);
  const std::optional<Point> moved = clamp_main_window(
      Point{x * scale, y * scale},
      Rect{area.x * scale, area.y * scale, area.width * scale, area.height * scale},
      frame.width * scale);
  if (moved) gtk_window_move(window, moved->x / scale, moved->y / scale);
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure* /*event*/, gpointer data) {
  auto* last = static_cast<LastPosition*>(data);
  GtkWindow* window = GTK_WINDOW(widget);
  // The frame origin, as gtk_window_move takes it (north-west gravity).
  gint x = 0, y = 0;
  gtk_window_get_position(window, &x, &y);
  if (last->known && last->x == x && last->y == y) return FALSE;
  *last = LastPosition{true, x, y};
  keep_on_monitor(window, x, y);
  return FALSE;
}

void free_last_position(gpointer data, GClosure* /*closure*/) {
  delete static_cast<LastPosition*>(data);
}

}  // namespace

void attach_main_window_placement(GtkWindow* window) {
  if (!GDK_IS_X11_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window)))) return;
  g_signal_connect_data(window, "configure-event", G_CALLBACK(on_configure), new LastPosition,
                        free_last_position, GConnectFlags{});
}

}  // namespace corvanel::shell
