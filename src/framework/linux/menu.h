// The application's default menu bar: About (name and version) and Quit (Ctrl+Q).
// Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace corvanel::framework::gtk {

void install_default_menu(GtkApplication* app, const std::string& product_name,
                          const std::string& version);

}  // namespace corvanel::framework::gtk
