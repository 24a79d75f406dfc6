#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace corvanel::framework::gtk {

// Handles the downloads of `context`: a save dialog over `parent` (or, with the environment
// variable CORVANEL_DOWNLOAD_DIR set, that folder without asking), a temporary file beside the
// target renamed into place once complete.
void install_download_saver(WebKitWebContext* context, GtkWidget* parent);

}  // namespace corvanel::framework::gtk
