// The app's window: a GtkWindow holding one WebKitWebView in a web context of its own, with
// persistent website data, the page scheme, the command bridge and the navigation guard.
// Main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <string>

#include "config/config.h"
#include "framework/framework.h"
#include "framework/linux/automation.h"
#include "framework/linux/bridge.h"
#include "framework/linux/navigation.h"

namespace corvanel::framework::gtk {

// The page extension's folder, beside the executable (the build puts it there too).
inline constexpr const char* kWebExtensionsFolder = "web-extensions";

// Remote control of the window by WebDriver sessions, in the programs the interface tests drive.
struct AutomationOptions {
  Automation* automation = nullptr;  // null (the shipped program): no session is ever accepted
  std::string name;                  // what sessions are named (the driver's browserName)
  std::string version;
};

struct MainWindowOptions {
  config::WindowConfig window;
  std::string origin;                    // "corvanel://app"
  std::filesystem::path data_directory;  // website data (local storage, cookies); kept
  std::filesystem::path cache_directory;
  // The folder of the page extension that takes byte answers by descriptor (held_bytes.h); empty
  // for none, and then byte answers go as text.
  std::filesystem::path web_extensions_directory;
  PageSource page_source;
  BridgeCallHandler bridge_handler;
  ExternalOpener opener;
  // The page's callbacks are gone: the view committed a new document, or the window closed.
  std::function<void()> page_reset;
  AutomationOptions automation;
};

struct MainWindow {
  GtkWidget* window = nullptr;  // owned by GTK (and the application, when one is given)
  WebKitWebView* view = nullptr;
};

// Builds the window and starts loading its page. With `app` null the window is a plain toplevel
// (tests). The window is shown.
MainWindow create_main_window(GtkApplication* app, const MainWindowOptions& options);

// The first page of `window`: a relative url is a path below `origin`.
std::string start_url(const config::WindowConfig& window, const std::string& origin);

// Makes `icon` the default icon of every window. Ignores an icon whose bytes do not match its size.
void set_default_icon(const config::Icon& icon);

}  // namespace corvanel::framework::gtk
