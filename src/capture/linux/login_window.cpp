/*
 * Builds and shows a window that stacks a banner with two buttons over a view supplied by the
 * caller. The constructor does all the work: it sizes the window, packs the widgets, connects the
 * signals and presents the result. Clicks and the title-bar close arrive in static handlers, which
 * get the object back from the user-data pointer and run the matching action. The view is only
 * borrowed, so it is taken out before the window is destroyed, either by an earlier remove_view or
 * by the destructor.
 */
#include "capture/linux/login_window.h"

#include <algorithm>

namespace corvanel::capture::gtk {
namespace {

constexpr int kBannerHeight = 50;
constexpr int kButtonWidth = 100;
constexpr int kButtonHeight = 30;
constexpr int kFallbackScreenWidth = 1400;
constexpr int kFallbackScreenHeight = 900;

// The banner's colour, and buttons exactly 100 × 30 whatever the theme's minimum height.
constexpr const char* kBannerCss =
    ".corvanel-login-banner { background-color: #007AFF; }"
    ".corvanel-login-banner button { min-height: 0; min-width: 0; padding: 0 6px; }";

// Falls back to 1400 × 900 when there is no display or no monitor to ask.
GdkRectangle work_area() {
  GdkRectangle area{0, 0, kFallbackScreenWidth, kFallbackScreenHeight};
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return area;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // GDK may report no primary monitor, as on Wayland, so the first one listed stands in.
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) {
    monitor = gdk_display_get_monitor(display, 0);
  }
  if (monitor != nullptr) gdk_monitor_get_workarea(monitor, &area);
  return area;
}

// Adding the provider to a style context takes a reference of its own. The one from creation is
// handed to the banner under "corvanel-css" and released with it, which also lets the constructor
// fetch the provider for the buttons.
void apply_banner_style(GtkWidget* banner) {
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, kBannerCss, -1, nullptr);
  GtkStyleContext* banner_style = gtk_widget_get_style_context(banner);
  gtk_style_context_add_class(banner_style, "corvanel-login-banner");
  gtk_style_context_add_provider(banner_style, GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_set_data_full(G_OBJECT(banner), "corvanel-css", provider, g_object_unref);
}

GtkWidget* make_button(const char* text, GtkCssProvider* provider) {
  GtkWidget* button = gtk_button_new_with_label(text);
  gtk_widget_set_size_request(button, kButtonWidth, kButtonHeight);
  gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
  // A provider added to a style context styles that widget alone, not its children, so each button
  // needs it as well as the banner.
  gtk_style_context_add_provider(gtk_widget_get_style_context(button), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  return button;
}

GtkWidget* make_label() {
  GtkWidget* label = gtk_label_new(kLoginBannerText);
  PangoAttrList* attributes = pango_attr_list_new();
  // The list takes ownership of each attribute inserted. The label then holds its own reference to
  // the list, so the local one is dropped below.
  pango_attr_list_insert(attributes, pango_attr_foreground_new(0xffff, 0xffff, 0xffff));
  pango_attr_list_insert(attributes, pango_attr_size_new(14 * PANGO_SCALE));
  pango_attr_list_insert(attributes, pango_attr_weight_new(PANGO_WEIGHT_MEDIUM));
  gtk_label_set_attributes(GTK_LABEL(label), attributes);
  pango_attr_list_unref(attributes);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  // With an ellipsis allowed, a narrow window shortens the label and leaves the buttons their full
  // width.
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
  gtk_label_set_selectable(GTK_LABEL(label), FALSE);
  gtk_widget_set_hexpand(label, TRUE);
  gtk_widget_set_margin_start(label, 20);
  gtk_widget_set_margin_end(label, 20);
  return label;
}

}  // namespace

LoginWindow::LoginWindow(GtkWidget* view, int target_width, Actions actions)
    : view_(view), actions_(std::move(actions)) {
  const GdkRectangle screen = work_area();
  // Leaves 100 pixels of the work area free, and the outer max keeps the size positive on a tiny
  // screen. With a target of 1600, the 1400-wide fallback gives 1300; a work area 768 high gives
  // 668.
  const int width = std::max(1, std::min(screen.width - 100, target_width));
  const int height = std::max(1, std::min(screen.height - 100, 900));

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), kLoginWindowTitle);
  gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
  gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);

  GtkWidget* banner = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_size_request(banner, -1, kBannerHeight);
  apply_banner_style(banner);
  // Must follow apply_banner_style, which stores the provider under this key.
  auto* provider =
      static_cast<GtkCssProvider*>(g_object_get_data(G_OBJECT(banner), "corvanel-css"));
  cancel_button_ = make_button(kCancelButtonText, provider);
  capture_button_ = make_button(kCaptureButtonText, provider);
  gtk_widget_set_margin_end(cancel_button_, 10);
  gtk_widget_set_margin_end(capture_button_, 20);
  gtk_box_pack_start(GTK_BOX(banner), make_label(), TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(banner), cancel_button_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(banner), capture_button_, FALSE, FALSE, 0);

  content_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(content_), banner, FALSE, FALSE, 0);
  // Clears any fixed size request on the view, so that it can grow and shrink with the window.
  gtk_widget_set_size_request(view_, -1, -1);
  gtk_widget_set_hexpand(view_, TRUE);
  gtk_widget_set_vexpand(view_, TRUE);
  gtk_box_pack_start(GTK_BOX(content_), view_, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), content_);

  // The handlers receive a bare pointer to this object, so the destructor has to disconnect them.
  g_signal_connect(capture_button_, "clicked", G_CALLBACK(capture_clicked), this);
  g_signal_connect(cancel_button_, "clicked", G_CALLBACK(cancel_clicked), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(delete_requested), this);
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
}

// The order matters. Handlers go first, so nothing calls back during teardown; the view goes next,
// because destroying the window also destroys whatever it still contains.
LoginWindow::~LoginWindow() {
  g_signal_handlers_disconnect_by_data(capture_button_, this);
  g_signal_handlers_disconnect_by_data(cancel_button_, this);
  g_signal_handlers_disconnect_by_data(window_, this);
  remove_view();
  gtk_widget_destroy(window_);
}

void LoginWindow::hide() {
  // hide() destroys nothing and leaves the handlers connected; insensitive buttons simply don't
  // react to clicks.
  gtk_widget_set_sensitive(capture_button_, FALSE);
  gtk_widget_set_sensitive(cancel_button_, FALSE);
  gtk_widget_hide(window_);
}

void LoginWindow::remove_view() {
  if (view_ == nullptr) return;
  // This drops the container's reference, which would free the view if nobody else held one.
  // Clearing the pointer makes a second call harmless, and the destructor relies on that after an
  // earlier removal.
  gtk_container_remove(GTK_CONTAINER(content_), view_);
  view_ = nullptr;
}

// The action may destroy this window: run a copy and touch nothing afterwards.
void LoginWindow::capture_clicked(GtkButton*, gpointer self) {
  auto action = static_cast<LoginWindow*>(self)->actions_.on_capture;
  if (action) action();
}

void LoginWindow::cancel_clicked(GtkButton*, gpointer self) {
  auto action = static_cast<LoginWindow*>(self)->actions_.on_cancel;
  if (action) action();
}

// TRUE stops GTK's default response, which would destroy window_ while this object still points to
// it. With no cancel action set, the title-bar close therefore does nothing.
gboolean LoginWindow::delete_requested(GtkWidget*, GdkEvent*, gpointer self) {
  auto action = static_cast<LoginWindow*>(self)->actions_.on_cancel;
  if (action) action();
  return TRUE;  // the cancel path destroys the window itself
}

}  // namespace corvanel::capture::gtk
