// WebDriver sessions on the main window: WebKitGTK's automation, allowed on the main window's web
// context only and answered with the main view.
#include "framework/linux/automation.h"

#include <gtk/gtk.h>

#include <array>
#include <charconv>
#include <memory>
#include <string_view>

#include "framework/automation.h"

namespace corvanel::framework {
namespace {

// "major.minor.patch[-suffix]" as three numbers; a part that is missing or unreadable is 0.
std::array<guint64, 3> version_numbers(std::string_view version) {
  std::array<guint64, 3> numbers{};
  for (guint64& number : numbers) {
    const auto [end, error] =
        std::from_chars(version.data(), version.data() + version.size(), number);
    if (error != std::errc()) break;
    version.remove_prefix(static_cast<std::size_t>(end - version.data()));
    if (!version.starts_with('.')) break;
    version.remove_prefix(1);
  }
  return numbers;
}

class WebDriverAutomation final : public Automation {
 public:
  WebDriverAutomation() { g_weak_ref_init(&view_, nullptr); }
  ~WebDriverAutomation() override { g_weak_ref_clear(&view_); }
  WebDriverAutomation(const WebDriverAutomation&) = delete;
  WebDriverAutomation& operator=(const WebDriverAutomation&) = delete;

  void allow(WebKitWebContext* context, const std::string& name,
             const std::string& version) override {
    name_ = name;
    version_ = version;
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  void control(WebKitWebView* view) override {
    g_weak_ref_set(&view_, view);
    g_signal_connect(view, "close", G_CALLBACK(on_close), nullptr);
  }

 private:
  // The driver matches the session's application name against the browserName it was asked for.
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer data) {
    auto* self = static_cast<WebDriverAutomation*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, self->name_.c_str());
    const auto [major, minor, micro] = version_numbers(self->version_);
    webkit_application_info_set_version(info, major, minor, micro);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), self);
  }

  // Every request for a browsing context gets the main view while it is open; the application
  // has one window, so a request for a new one (or one after the window closed) gets nothing and
  // the driver reports the failure.
  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    auto* self = static_cast<WebDriverAutomation*>(data);
    gpointer view = g_weak_ref_get(&self->view_);
    if (view == nullptr) return nullptr;
    g_object_unref(view);  // the window keeps it; the signal hands over no reference
    return WEBKIT_WEB_VIEW(view);
  }

  // The session closes its browsing context when it ends; the window goes with the view, and the
  // application ends with its last window, which is what ends the session cleanly.
  static void on_close(WebKitWebView* view, gpointer) {
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    if (GTK_IS_WINDOW(toplevel)) gtk_widget_destroy(toplevel);
  }

  std::string name_;
  std::string version_;
  GWeakRef view_;
};

}  // namespace

std::shared_ptr<Automation> make_webdriver_automation() {
  return std::make_shared<WebDriverAutomation>();
}

}  // namespace corvanel::framework
