/*
 * Gives the relay its access to the main window and to page events through two callbacks passed in
 * at construction. The window is looked up anew on each call, so the object keeps no window
 * pointer that could outlive the window.
 */
#include <gtk/gtk.h>

#include <utility>

#include "shell/shell.h"

namespace corvanel::shell {
namespace {

class GtkRelayHost final : public RelayHost {
 public:
  GtkRelayHost(MainWindowLookup find_main, GlobalEmitter emit)
      : find_main_(std::move(find_main)), emit_(std::move(emit)) {}

  bool main_exists() override { return find_main_() != nullptr; }

  void emit_global(std::string_view event, std::string json_payload) override {
    emit_(event, std::move(json_payload));
  }

  void focus_main() override {
    GtkWindow* window = find_main_();
    // Presenting would also show a hidden window and restore a minimised one, so both cases return
    // before it.
    if (window == nullptr || !gtk_widget_get_visible(GTK_WIDGET(window))) return;
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    // A widget has no GdkWindow until it is realized, and the state test below needs one.
    if (gdk_window == nullptr) return;
    if ((gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED) != 0) return;
    // For a second launch GtkApplication has already applied the launcher's startup id, so
    // the window manager honours the request.
    gtk_window_present_with_time(window, gtk_get_current_event_time());
  }

 private:
  MainWindowLookup find_main_;
  GlobalEmitter emit_;
};

}  // namespace

std::unique_ptr<RelayHost> make_gtk_relay_host(MainWindowLookup find_main, GlobalEmitter emit) {
  return std::make_unique<GtkRelayHost>(std::move(find_main), std::move(emit));
}

}  // namespace corvanel::shell
