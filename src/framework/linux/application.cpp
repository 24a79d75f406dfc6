// The GTK application behind Builder::build and Application::run.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <utility>

#include "base/glib_ptr.h"
#include "config/config.h"
#include "framework/framework.h"
#include "framework/linux/bridge.h"
#include "framework/linux/gtk_application.h"
#include "framework/linux/main_window.h"
#include "framework/linux/menu.h"
#include "framework/linux/navigation.h"

namespace corvanel::framework {
namespace gtk {
namespace {

// Drives a GTK application and its page window from registration to process exit. Building
// registers with GLib, which initialises the plug-ins at once; if another instance already holds
// the identifier, the command line goes to it and this process ends. Running enters the main loop,
// where the first local command line opens the window, runs setup and reports ready. Messages for
// a page find their window through a map of views keyed by label. The process ends through _Exit,
// which runs no destructors or atexit handlers, so the output streams are flushed by hand first.
[[noreturn]] void leave(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

[[noreturn]] void no_display() {
  write_error_line(
      "error: cannot start the application: no display could be opened; set DISPLAY to a running "
      "X server, or run the program under scripts/with-display");
  leave(101);
}

// GLib calls us back from C: nothing may unwind through it.
template <typename F>
void guarded(const char* what, F&& body) {
  try {
    body();
  } catch (const std::exception& e) {
    write_error_line(std::string(what) + " failed: " + e.what());
  } catch (...) {
    write_error_line(std::string(what) + " failed");
  }
}

// GLib returns a newly allocated array that is freed with argv here, so the strings are copied
// out. Element 0 is the program name.
std::vector<std::string> command_line_arguments(GApplicationCommandLine* command_line) {
  int argc = 0;
  GStrvPtr argv(g_application_command_line_get_arguments(command_line, &argc));
  return std::vector<std::string>(argv.get(), argv.get() + argc);
}

// One object serves both sides: plug-ins see it as App, the caller of build as Application. Signal
// handlers and lambdas hold its raw address, so it must not move once registered.
class DesktopApp final : public App, public Application {
 public:
  DesktopApp(Builder::Parts parts, config::Context context)
      : parts_(std::move(parts)),
        context_(std::move(context)),
        router_(parts_.command_handler,
                parts_.access_check ? parts_.access_check : AccessCheck(refuse_plugin_command)) {}

  std::expected<void, std::string> register_instance() {
    const bool unique = find_plugin(SingleInstancePlugin::kName) != nullptr;
    // Uniqueness is requested only when the single-instance plug-in is present; otherwise each
    // launch runs by itself. HANDLES_COMMAND_LINE makes GLib emit command-line instead of
    // activate, which is why the window opens from on_command_line.
    auto flags = GApplicationFlags(G_APPLICATION_HANDLES_COMMAND_LINE |
                                   (unique ? 0 : G_APPLICATION_NON_UNIQUE));
    app_ = GObjectPtr<GtkApplication>::adopt(
        new_gtk_application(context_.app.identifier.c_str(), flags, no_display));
    // Connected before registering, because g_application_register itself emits startup on a
    // primary instance; connected any later, the handler would miss it and no plug-in would be
    // initialised.
    g_signal_connect(app_.get(), "startup", G_CALLBACK(on_startup), this);
    g_signal_connect(app_.get(), "command-line", G_CALLBACK(on_command_line), this);

    GErrorPtr error;
    if (g_application_register(G_APPLICATION(app_.get()), nullptr, ErrorOut(error))) return {};
    // The name is taken by something that does not answer as an instance of this program:
    // run on our own instead of giving up (GLib alone would exit with status 1).
    g_application_set_flags(G_APPLICATION(app_.get()),
                            GApplicationFlags(flags | G_APPLICATION_NON_UNIQUE));
    // Flags may change only while the application is unregistered, which still holds after the
    // failed first attempt.
    if (g_application_register(G_APPLICATION(app_.get()), nullptr, ErrorOut(error))) return {};
    return std::unexpected(error_text(error));
  }

  // A later launch: forward argv and cwd, and leave with the running instance's answer.
  void hand_over_if_remote(int argc, char** argv) {
    if (!g_application_get_is_remote(G_APPLICATION(app_.get()))) return;
    // On a remote instance this sends the arguments to the primary one and returns the status its
    // command-line handler gave, 0 from on_command_line.
    leave(g_application_run(G_APPLICATION(app_.get()), argc, argv));
  }

  [[noreturn]] void run(RunEventHandler on_run_event) override {
    // Stored before the loop starts, since start reports kReady from inside g_application_run.
    // kExit follows once the loop has ended.
    on_run_event_ = std::move(on_run_event);
    int status = g_application_run(G_APPLICATION(app_.get()), argc_, argv_);
    guarded("run event", [&] {
      if (on_run_event_) on_run_event_(*this, RunEvent::kExit);
    });
    leave(status);
  }

  // Only the pointers are kept, so argv must stay valid until run has used it, as main's does.
  void set_arguments(int argc, char** argv) {
    argc_ = argc;
    argv_ = argv;
  }

  // App
  const config::Context& context() const override { return context_; }

  Plugin* find_plugin(std::string_view name) const override {
    for (const auto& plugin : parts_.plugins) {
      if (plugin->name() == name) return plugin.get();
    }
    return nullptr;
  }

  bool has_window(std::string_view label) const override {
    return views_.find(std::string(label)) != views_.end();
  }

  GtkWindow* native_window(std::string_view label) const override {
    auto it = views_.find(std::string(label));
    if (it == views_.end()) return nullptr;
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(it->second));
    // A widget outside any window is its own toplevel, so the type is checked before the cast.
    return GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  }

  void emit_to_page(std::string window_label, std::int64_t callback_id,
                    std::string message_json) override {
    // The label is looked up when the main loop runs this, not at the time of the call, so views_
    // is read on the main thread and a message for a window closed in between is dropped.
    invoke_on_main_loop(
        [this, label = std::move(window_label), callback_id, message = std::move(message_json)] {
          auto it = views_.find(label);
          if (it != views_.end()) deliver_to_view(it->second, callback_id, message);
        });
  }

  void quit() override { g_application_quit(G_APPLICATION(app_.get())); }

 private:
  // Runs inside Builder::build, before run has stored its handler and before a window exists, so
  // init finds no view under any label. Each plug-in is guarded separately: when one throws, the
  // failure is logged and the next still gets its turn.
  static void on_startup(GApplication*, gpointer data) {
    auto* self = static_cast<DesktopApp*>(data);
    install_default_menu(self->app_.get(), self->context_.app.product_name,
                         self->context_.app.version);
    for (auto& plugin : self->parts_.plugins) {
      guarded("plug-in initialisation", [&] { plugin->init(*self); });
    }
  }

  static int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer data) {
    auto* self = static_cast<DesktopApp*>(data);
    // A launch from another process goes to the plug-in; of the local command lines only the first
    // counts, so the window is not opened twice. The 0 returned becomes the launching process's
    // exit status.
    if (g_application_command_line_get_is_remote(command_line)) {
      self->second_instance(command_line);
    } else if (!self->started_) {
      self->started_ = true;
      self->start(command_line_arguments(command_line));
    }
    return 0;
  }

  void second_instance(GApplicationCommandLine* command_line) {
    auto* plugin = this->plugin<SingleInstancePlugin>();
    if (plugin == nullptr) return;
    const char* cwd = g_application_command_line_get_cwd(command_line);
    auto argv = command_line_arguments(command_line);
    guarded("second launch", [&] { plugin->second_instance(*this, argv, cwd ? cwd : ""); });
  }

  // The first local command line: window, setup step, the URLs this process was started with.
  void start(const std::vector<std::string>& argv) {
    // The window comes first so that setup and the URL step can already find it by label. kReady
    // comes last and is reported even if setup threw, because guarded stops the exception.
    open_window();
    guarded("setup", [&] {
      if (parts_.setup) parts_.setup(*this);
    });
    if (auto* deep_link = plugin<DeepLinkPlugin>(); deep_link != nullptr && argv.size() > 1) {
      // Element 0 is left out as the program name: from {program, url} only url is offered to the
      // plug-in.
      auto urls = deep_link->scheme_urls({argv.begin() + 1, argv.end()});
      if (!urls.empty()) guarded("opened URLs", [&] { deep_link->notify(*this, urls); });
    }
    guarded("run event", [&] {
      if (on_run_event_) on_run_event_(*this, RunEvent::kReady);
    });
  }

  void open_window() {
    MainWindowOptions options;
    options.window = context_.app.window;
    options.origin = context_.app.page_origin;
    options.data_directory = parts_.dirs.webview_data;
    options.cache_directory = parts_.dirs.cache / "webview";
    options.web_extensions_directory = parts_.dirs.resources / kWebExtensionsFolder;
    options.page_source = parts_.page_source;
    options.bridge_handler = [this](Invocation call, Responder responder) {
      router_.on_page_call(std::move(call), std::move(responder));
    };
    options.opener = [](const std::string& url) { open_in_system_browser(url); };
    options.automation = {parts_.automation.get(), context_.app.product_name, context_.app.version};
    // The label is copied at this point, so options.window must be filled in above; options itself
    // is gone once open_window returns.
    options.page_reset = [this, label = options.window.label] {
      guarded("page reset", [&] {
        if (parts_.page_reset) parts_.page_reset(*this, label);
      });
    };
    set_default_icon(context_.default_icon);
    MainWindow made = create_main_window(app_.get(), options);
    const std::string label = options.window.label;
    views_[label] = made.view;
    // The closure owns this entry and frees it through delete_window_entry when the handler is
    // disconnected. on_window_destroyed must therefore not delete it.
    auto* forget = new WindowEntry{this, label};
    g_signal_connect_data(made.window, "destroy", G_CALLBACK(on_window_destroyed), forget,
                          delete_window_entry, GConnectFlags(0));
  }

  struct WindowEntry {
    DesktopApp* app;
    std::string label;
  };
  static void on_window_destroyed(GtkWidget*, gpointer data) {
    auto* entry = static_cast<WindowEntry*>(data);
    entry->app->views_.erase(entry->label);
  }
  static void delete_window_entry(gpointer data, GClosure*) {
    delete static_cast<WindowEntry*>(data);
  }

  // Members are initialised in declaration order and router_ is built from parts_, so parts_ has
  // to stay above it.
  Builder::Parts parts_;
  config::Context context_;
  Router router_;
  GObjectPtr<GtkApplication> app_;
  RunEventHandler on_run_event_;
  std::map<std::string, WebKitWebView*> views_;  // main thread; entries leave with their window
  bool started_ = false;
  int argc_ = 0;
  char** argv_ = nullptr;
};

}  // namespace
}  // namespace gtk

std::expected<std::unique_ptr<Application>, std::string> Builder::build(config::Context context,
                                                                        int argc, char** argv) && {
  // Moves the parts out, so a builder can be used once. A remote launch ends inside
  // hand_over_if_remote; an application returned from here is therefore one that runs in this
  // process.
  auto app = std::make_unique<gtk::DesktopApp>(std::move(parts_), std::move(context));
  app->set_arguments(argc, argv);
  if (auto registered = app->register_instance(); !registered) {
    return std::unexpected(registered.error());
  }
  app->hand_over_if_remote(argc, argv);
  return app;
}

}  // namespace corvanel::framework
