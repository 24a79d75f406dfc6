#include "framework/linux/gtk_application.h"

namespace corvanel::framework::gtk {
namespace {

struct CorvanelApplication {
  GtkApplication parent;
};

struct CorvanelApplicationClass {
  GtkApplicationClass parent_class;
};

NoDisplayHandler no_display_handler = nullptr;
GApplicationClass* parent_class = nullptr;

// Runs before GtkApplication's own startup, which would call gtk_init and exit(1) without a
// display. Only the primary instance starts up; a later launch never gets here.
void startup(GApplication* application) {
  if (!gtk_init_check(nullptr, nullptr) && no_display_handler != nullptr) no_display_handler();
  parent_class->startup(application);
}

void class_init(gpointer klass, gpointer) {
  parent_class = G_APPLICATION_CLASS(g_type_class_peek_parent(klass));
  G_APPLICATION_CLASS(klass)->startup = startup;
}

GType application_type() {
  static GType type = g_type_register_static_simple(
      GTK_TYPE_APPLICATION, "CorvanelApplication", sizeof(CorvanelApplicationClass), class_init,
      sizeof(CorvanelApplication), nullptr, GTypeFlags(0));
  return type;
}

}  // namespace

GtkApplication* new_gtk_application(const char* application_id, GApplicationFlags flags,
                                    NoDisplayHandler on_no_display) {
  no_display_handler = on_no_display;
  return GTK_APPLICATION(
      g_object_new(application_type(), "application-id", application_id, "flags", flags, nullptr));
}

}  // namespace corvanel::framework::gtk
