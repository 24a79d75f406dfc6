// The setup step and the handlers that start-up attaches to the framework.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>

#include "app/app.h"
#include "shell/shell.h"

namespace corvanel::app {
namespace {

// Process tests set CORVANEL_TEST_EVENTS to a file; each handler then appends one JSON line
// saying what it received. Unset, nothing is written; release builds (CORVANEL_TEST_HOOKS off)
// never write it, since the record holds callback URLs.
void record_test_event([[maybe_unused]] const Json& event) {
#ifndef CORVANEL_TEST_HOOKS
  return;
#else
  const char* path = std::getenv("CORVANEL_TEST_EVENTS");
  if (path == nullptr || *path == '\0') return;
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string line = dump_json(event) + "\n";
  [[maybe_unused]] auto written = ::write(fd, line.data(), line.size());
  ::close(fd);
#endif
}

PageEmitter& page_emitter() {
  static PageEmitter emit;
  return emit;
}

// To the listeners of the event plug-in ("plugin:event|listen"), and to the test record.
void emit_global(std::string_view event, std::string json_payload) {
  record_test_event({{"event", "emit"}, {"name", event}, {"payload", json_payload}});
  if (const PageEmitter& emit = page_emitter()) {
    emit(event, Json::parse(json_payload, nullptr, false));
  }
}

// One delivery, relayed over the running application's window "main".
void relay(framework::App& app, const std::function<void(shell::Relay&)>& deliver) {
  const std::string label = app.context().app.window.label;
  const std::unique_ptr<shell::RelayHost> host =
      shell::make_gtk_relay_host([&app, label] { return app.native_window(label); }, emit_global);
  shell::Relay relay(*host);
  deliver(relay);
}

}  // namespace

void set_page_emitter(PageEmitter emit) {
  page_emitter() = std::move(emit);
}

void setup_app(framework::App& app) {
  if (auto* deep_link = app.plugin<framework::DeepLinkPlugin>(); deep_link != nullptr) {
    [[maybe_unused]] auto registered = deep_link->register_schemes();  // ignored by design
    deep_link->on_urls_opened(on_urls_opened);
  }
  if (_GtkWindow* main = app.native_window(app.context().app.window.label); main != nullptr) {
    shell::attach_main_window_placement(main);
  }
  record_test_event({{"event", "ready"}, {"main_window", app.has_window("main")}});
}

void on_run_event(framework::App&, framework::RunEvent) {}

// The test records follow the relay, so a test that sees one knows the relay has run.
void on_second_instance(framework::App& app, const std::vector<std::string>& argv,
                        const std::string& cwd) {
  relay(app, [&](shell::Relay& relay) { relay.on_second_instance(argv, cwd); });
  record_test_event({{"event", "second-instance"}, {"argv", argv}, {"cwd", cwd}});
}

void on_urls_opened(framework::App& app, const std::vector<std::string>& urls) {
  relay(app, [&](shell::Relay& relay) { relay.on_urls_opened(urls); });
  record_test_event({{"event", "urls-opened"}, {"urls", urls}});
}

framework::PageResponse placeholder_page(std::string_view raw_path) {
  if (raw_path != "/" && raw_path != "/index.html") {
    return {404, "text/plain; charset=utf-8", "Not found", std::nullopt};
  }
  return {200, "text/html; charset=utf-8",
          "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Corvanel</title>"
          "</head><body style=\"font-family:sans-serif;margin:3em\"><h1>Corvanel</h1>"
          "<p>The interface is not built into this program yet.</p></body></html>",
          "default-src 'none'; style-src 'unsafe-inline'"};
}

}  // namespace corvanel::app
