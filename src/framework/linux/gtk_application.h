// A GtkApplication that refuses to start GTK without a display by exiting with a message rather
// than letting gtk_init end the process with status 1. Main thread only.
#pragma once

#include <gtk/gtk.h>

namespace corvanel::framework::gtk {

// Called when the primary instance cannot open a display; must not return.
using NoDisplayHandler = void (*)();

GtkApplication* new_gtk_application(const char* application_id, GApplicationFlags flags,
                                    NoDisplayHandler on_no_display);

}  // namespace corvanel::framework::gtk
