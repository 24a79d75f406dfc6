/*
 * Gives a GTK application a menu bar with one menu, whose two items work through actions kept on
 * the application itself. Items and actions meet only by name: "app.about" finds the action added
 * as "about", so a rename on one side alone leaves its item dead. Activating an item runs the
 * matching callback, which gets what it needs from the data pointer of its signal connection.
 */
#include "framework/linux/menu.h"

#include "base/glib_ptr.h"

namespace corvanel::framework::gtk {
namespace {

struct AboutText {
  std::string name;
  std::string version;
};

void on_about(GSimpleAction*, GVariant*, gpointer data) {
  const auto& text = *static_cast<const AboutText*>(data);
  // May be null when no window is active; the dialog then opens without a parent.
  GtkWindow* parent =
      gtk_application_get_active_window(GTK_APPLICATION(g_application_get_default()));
  gtk_show_about_dialog(parent, "program-name", text.name.c_str(), "version", text.version.c_str(),
                        nullptr);
}

void on_quit(GSimpleAction*, GVariant*, gpointer data) {
  g_application_quit(G_APPLICATION(data));
}

}  // namespace

void install_default_menu(GtkApplication* app, const std::string& product_name,
                          const std::string& version) {
  auto about = GObjectPtr<GSimpleAction>::adopt(g_simple_action_new("about", nullptr));
  // The signal connection owns this copy of the texts and deletes it when the handler goes away
  // with its action, so the caller's strings need not outlive the call.
  g_signal_connect_data(
      about.get(), "activate", G_CALLBACK(on_about), new AboutText{product_name, version},
      [](gpointer data, GClosure*) { delete static_cast<AboutText*>(data); }, GConnectFlags(0));
  g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(about.get()));

  auto quit = GObjectPtr<GSimpleAction>::adopt(g_simple_action_new("quit", nullptr));
  g_signal_connect(quit.get(), "activate", G_CALLBACK(on_quit), app);
  g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(quit.get()));
  const char* quit_keys[] = {"<Primary>q", nullptr};
  gtk_application_set_accels_for_action(app, "app.quit", quit_keys);

  auto section = GObjectPtr<GMenu>::adopt(g_menu_new());
  const std::string about_label = "About " + product_name;
  g_menu_append(section.get(), about_label.c_str(), "app.about");
  g_menu_append(section.get(), "Quit", "app.quit");
  auto app_menu = GObjectPtr<GMenu>::adopt(g_menu_new());
  // A null label makes an untitled section. Each menu holds its own reference to the model put
  // into it, so the local pointers can drop theirs on return.
  g_menu_append_section(app_menu.get(), nullptr, G_MENU_MODEL(section.get()));
  auto bar = GObjectPtr<GMenu>::adopt(g_menu_new());
  g_menu_append_submenu(bar.get(), product_name.c_str(), G_MENU_MODEL(app_menu.get()));
  gtk_application_set_menubar(app, G_MENU_MODEL(bar.get()));
}

}  // namespace corvanel::framework::gtk
