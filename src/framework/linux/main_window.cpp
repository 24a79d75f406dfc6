#include "framework/linux/main_window.h"

#include <utility>

#include "base/glib_ptr.h"
#include "framework/linux/download_saver.h"
#include "framework/linux/page_scheme.h"

namespace corvanel::framework::gtk {
namespace {

GObjectPtr<WebKitWebContext> make_web_context(const MainWindowOptions& options) {
  auto data = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", options.data_directory.c_str(), "base-cache-directory",
      options.cache_directory.c_str(), nullptr));
  auto context = GObjectPtr<WebKitWebContext>::adopt(
      webkit_web_context_new_with_website_data_manager(data.get()));
  // No HTTP cache: the pages show images straight from blob storage, and a disk cache record
  // keeps each address with its storage token in the clear. The pages themselves come from the
  // embedded page set, which needs no cache.
  webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_page_scheme(context.get(), options.origin, options.page_source);
  if (Automation* automation = options.automation.automation; automation != nullptr) {
    automation->allow(context.get(), options.automation.name, options.automation.version);
  }
  if (!options.web_extensions_directory.empty()) {
    webkit_web_context_set_web_extensions_directory(context.get(),
                                                    options.web_extensions_directory.c_str());
  }
  return context;
}

WebKitWebView* make_view(const MainWindowOptions& options) {
  auto context = make_web_context(options);
  // Its own content manager: the bridge must exist in this view and in no other.
  auto content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  Automation* automation = options.automation.automation;
  // Whether a session may drive the view is fixed when it is made.
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "user-content-manager",
                   content.get(), "is-controlled-by-automation", automation != nullptr, nullptr));
  install_bridge(view, options.window.label, options.origin, options.bridge_handler,
                 !options.web_extensions_directory.empty());
  install_navigation_guard(view, options.origin, options.opener);
  if (automation != nullptr) automation->control(view);
  return view;
}

void apply_geometry(GtkWindow* window, const config::WindowConfig& config) {
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_default_size(window, config.width, config.height);
  if (config.min_width > 0 || config.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (config.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
}

// Every document load starts the bridge's callback numbering anew, so whatever was registered
// for the old document must go before the new one can listen.
void watch_page_resets(GtkWidget* window, WebKitWebView* view, std::function<void()> reset) {
  if (!reset) return;
  auto* shared = new std::function<void()>(std::move(reset));
  g_signal_connect_data(view, "load-changed",
                        G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer f) {
                          if (event == WEBKIT_LOAD_COMMITTED)
                            (*static_cast<std::function<void()>*>(f))();
                        }),
                        shared, nullptr, GConnectFlags(0));
  g_signal_connect_data(
      window, "destroy",
      G_CALLBACK(+[](GtkWidget*, gpointer f) { (*static_cast<std::function<void()>*>(f))(); }),
      shared, [](gpointer f, GClosure*) { delete static_cast<std::function<void()>*>(f); },
      GConnectFlags(0));
}

}  // namespace

std::string start_url(const config::WindowConfig& window, const std::string& origin) {
  if (window.url.find("://") != std::string::npos) return window.url;
  return origin + "/" + (window.url.starts_with('/') ? window.url.substr(1) : window.url);
}

void set_default_icon(const config::Icon& icon) {
  const auto expected = static_cast<std::size_t>(icon.width) * icon.height * 4;
  if (icon.width <= 0 || icon.height <= 0 || icon.rgba.size() != expected) return;
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
      bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4));
  g_bytes_unref(bytes);
  gtk_window_set_default_icon(pixbuf.get());
}

MainWindow create_main_window(GtkApplication* app, const MainWindowOptions& options) {
  GtkWidget* window =
      app != nullptr ? gtk_application_window_new(app) : gtk_window_new(GTK_WINDOW_TOPLEVEL);
  apply_geometry(GTK_WINDOW(window), options.window);
  WebKitWebView* view = make_view(options);
  install_download_saver(webkit_web_view_get_context(view), window);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  watch_page_resets(window, view, options.page_reset);
  webkit_web_view_load_uri(view, start_url(options.window, options.origin).c_str());
  gtk_widget_show_all(window);
  return MainWindow{window, view};
}

}  // namespace corvanel::framework::gtk
