// The visible window in which the user signs in to a site before the page is captured.
#pragma once

#include <gtk/gtk.h>

#include <functional>

namespace corvanel::capture::gtk {

inline constexpr const char* kLoginWindowTitle = "Please log in, then click the banner at the top";
inline constexpr const char* kCaptureButtonText = "✓ Capture";
inline constexpr const char* kCancelButtonText = "Cancel";
inline constexpr const char* kLoginBannerText = "Log in to the website below, then click 'Capture'";

// A titled window with a 50-px blue banner (label, "Cancel", "✓ Capture") over `view`. The
// title-bar close acts as "Cancel". Main thread only.
class LoginWindow {
 public:
  struct Actions {
    std::function<void()> on_capture;
    std::function<void()> on_cancel;
  };

  // Shows the window, sized from the primary monitor's work area and `target_width`.
  LoginWindow(GtkWidget* view, int target_width, Actions actions);
  ~LoginWindow();
  LoginWindow(const LoginWindow&) = delete;
  LoginWindow& operator=(const LoginWindow&) = delete;

  // Orders the window out and makes its buttons inert; the view stays inside at its size.
  void hide();
  // Takes the view out of the window; the caller must hold its own reference.
  void remove_view();

 private:
  static void capture_clicked(GtkButton*, gpointer self);
  static void cancel_clicked(GtkButton*, gpointer self);
  static gboolean delete_requested(GtkWidget*, GdkEvent*, gpointer self);

  GtkWidget* window_ = nullptr;
  GtkWidget* content_ = nullptr;
  GtkWidget* view_ = nullptr;
  GtkWidget* capture_button_ = nullptr;
  GtkWidget* cancel_button_ = nullptr;
  Actions actions_;
};

}  // namespace corvanel::capture::gtk
