// The desktop application: how the process becomes a GTK application with one window whose
// pages reach the Router. Included through framework/framework.h. The declarations are
// display-free; the implementation (linux/) is GTK and WebKitGTK.
//
// Life of the process:
//   Builder (plug-ins, command handler, setup step, page source)
//     -> build(context, argv): registers the single instance on the session bus. A later launch
//        hands its argv and working directory to the running instance and the process exits 0
//        here, before any GTK start. The primary initialises the plug-ins in registration order
//        and installs the menu (About, Quit).
//     -> Application::run: opens the configured window, runs the setup step once, delivers the
//        start-up URLs of the deep-link plug-in, and runs the main loop. The process leaves
//        with _Exit when the loop ends (Quit, or the last window closed): exit status 0.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/app_dirs.h"
#include "framework/router.h"

namespace corvanel::config {
struct Context;
}

// GTK's window type, named here so that this header needs no GTK include.
struct _GtkWindow;

namespace corvanel::framework {

// Remote control of the main window by a WebDriver session (framework/automation.h). Only the
// programs that the interface tests drive link an implementation.
class Automation;

// One answer of the page scheme.
struct PageResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  std::optional<std::string> content_security_policy;
};

// Serves the app's origin. `raw_path` is the request's path below the origin with its leading
// "/", still percent-encoded, without query or fragment: "corvanel://app/a%20b?x" -> "/a%20b".
// Main thread; must not block.
using PageSource = std::function<PageResponse(std::string_view raw_path)>;

class App;

// A plug-in of the framework. Its commands ("plugin:<name>|<command>") pass the access check.
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  // Main thread, while the application is built, in registration order, before any window.
  virtual void init(App& app) { (void)app; }
};

// A later launch's argument list (program path first) and working directory. Main thread.
using SecondInstanceHandler =
    std::function<void(App& app, const std::vector<std::string>& argv, const std::string& cwd)>;

// URLs of the app's schemes that were opened. Main thread.
using UrlsOpenedHandler = std::function<void(App& app, const std::vector<std::string>& urls)>;

// Later launches reach `on_second_instance`; without this plug-in every launch runs on its own.
class SingleInstancePlugin final : public Plugin {
 public:
  static constexpr std::string_view kName = "single-instance";
  explicit SingleInstancePlugin(SecondInstanceHandler on_second_instance);
  std::string_view name() const override { return kName; }
  void second_instance(App& app, const std::vector<std::string>& argv, const std::string& cwd);

 private:
  SecondInstanceHandler on_second_instance_;
};

// The URL schemes of the configuration ("deep-link" plug-in settings).
class DeepLinkPlugin final : public Plugin {
 public:
  static constexpr std::string_view kName = "deep-link";
  // `url_handler_executable`: the program the desktop starts for the schemes' URLs; empty: this
  // program.
  explicit DeepLinkPlugin(std::string url_handler_executable = {})
      : url_handler_executable_(std::move(url_handler_executable)) {}
  std::string_view name() const override { return kName; }
  void init(App& app) override;

  // Writes a per-user desktop entry that starts this executable with the URL and makes it the
  // default handler of each scheme. On failure, says what failed. Main thread.
  std::expected<void, std::string> register_schemes();
  // Subscribes to the opened-URL notification. Main thread.
  void on_urls_opened(UrlsOpenedHandler handler);

  // Framework side: the scheme URLs among `args`, in order.
  std::vector<std::string> scheme_urls(const std::vector<std::string>& args) const;
  void notify(App& app, const std::vector<std::string>& urls);

  const std::vector<std::string>& schemes() const { return schemes_; }

 private:
  std::string url_handler_executable_;
  std::string identifier_;
  std::string product_name_;
  std::vector<std::string> schemes_;
  std::vector<UrlsOpenedHandler> handlers_;
};

// A plug-in whose commands come later; it only holds its place in the registration order
// (shell, fs, http, notification, dialog, updater, process).
class StockPlugin final : public Plugin {
 public:
  explicit StockPlugin(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }

 private:
  std::string name_;
};

enum class RunEvent { kReady, kExit };

// The running application. Main thread unless a method says otherwise.
class App {
 public:
  virtual ~App() = default;
  virtual const config::Context& context() const = 0;
  virtual Plugin* find_plugin(std::string_view name) const = 0;
  template <typename T>
  T* plugin() const {
    return dynamic_cast<T*>(find_plugin(T::kName));
  }
  virtual bool has_window(std::string_view label) const = 0;
  // The GTK window (a GtkWindow*) that shows `label`, or null, for the shell's window handlers
  // (focus, placement). Main thread.
  virtual _GtkWindow* native_window(std::string_view label) const {
    (void)label;
    return nullptr;
  }
  // Delivers `message_json` ({event, id, payload}) to the page callback `callback_id` of the
  // window `label`, if that window shows one of the app's pages. Any thread.
  virtual void emit_to_page(std::string window_label, std::int64_t callback_id,
                            std::string message_json) = 0;
  // Ends the main loop; the process then exits 0.
  virtual void quit() = 0;
};

using SetupStep = std::function<void(App& app)>;
// The page callbacks of window `label` are gone (a new document, or the window closed). Main
// thread.
using PageResetHandler = std::function<void(App& app, std::string_view window_label)>;
using RunEventHandler = std::function<void(App& app, RunEvent event)>;

// The built application, before its loop runs.
class Application {
 public:
  virtual ~Application() = default;
  // Opens the window, runs the setup step, runs the main loop and leaves the process with the
  // loop's status through _Exit: nothing waits for command bodies still running.
  [[noreturn]] virtual void run(RunEventHandler on_run_event) = 0;
};

class Builder {
 public:
  Builder& plugin(std::unique_ptr<Plugin> plugin);
  Builder& command_handler(CommandHandler handler);
  Builder& setup(SetupStep setup);
  Builder& page_source(PageSource source);
  // The check for "plugin:" names; without one every plug-in command is refused.
  Builder& access_check(AccessCheck check);
  Builder& page_reset(PageResetHandler handler);
  // Where the window keeps its website data (AppDirs::webview_data) and cache.
  Builder& app_dirs(AppDirs dirs);
  // Lets WebDriver sessions drive the main window. Without it (the shipped program) the window
  // refuses every session.
  Builder& automation(std::shared_ptr<Automation> automation);

  // Registers the application (see the top of this header). A later launch is handed over and
  // the process exits here with the running instance's status. Fails with the cause when the
  // application cannot be registered or GTK cannot start. Main thread, once.
  std::expected<std::unique_ptr<Application>, std::string> build(config::Context context, int argc,
                                                                 char** argv) &&;

  struct Parts {
    std::vector<std::unique_ptr<Plugin>> plugins;
    CommandHandler command_handler;
    SetupStep setup;
    PageSource page_source;
    AppDirs dirs;
    AccessCheck access_check;
    PageResetHandler page_reset;
    std::shared_ptr<Automation> automation;
  };

 private:
  Parts parts_;
};

// Hands an http or https URL to the desktop's default browser without a shell. Other URLs are
// ignored. Returns whether a helper could be started. Any thread.
bool open_in_system_browser(const std::string& url);

}  // namespace corvanel::framework
