// The setup step and the handlers that start-up attaches to the framework.
#include <cstdlib>
#include <functional>
#include <memory>

#include "app/app.h"
#include "framework/downloads.h"
#include "shell/shell.h"

namespace corvanel::app {
namespace {

EventRecord& event_record() {
  static EventRecord record;
  return record;
}

// What each handler received, for the process tests' variant of the program (run_options of
// tests/support); the shipped program sets no record.
void record_test_event(const Json& event) {
  if (const EventRecord& record = event_record()) record(event);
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
  const config::AppConfig& config = app.context().app;
  const std::string label = config.window.label;
  const std::unique_ptr<shell::RelayHost> host =
      shell::make_gtk_relay_host([&app, label] { return app.native_window(label); }, emit_global);
  shell::Relay relay(*host, config.callback_event, config.url_scheme);
  deliver(relay);
}

}  // namespace

void set_page_emitter(PageEmitter emit) {
  page_emitter() = std::move(emit);
}

void set_event_record(EventRecord record) {
  event_record() = std::move(record);
}

void setup_app(framework::App& app) {
  if (auto* deep_link = app.plugin<framework::DeepLinkPlugin>(); deep_link != nullptr) {
    [[maybe_unused]] auto registered = deep_link->register_schemes();  // ignored by design
    deep_link->on_urls_opened(on_urls_opened);
  }
  if (_GtkWindow* main = app.native_window(app.context().app.window.label); main != nullptr) {
    shell::attach_main_window_placement(main);
  }
  // The page that started a download (the PDF report) learns where it went, or why not.
  framework::set_download_reporter([](const framework::DownloadOutcome& outcome) {
    emit_global(
        "download-outcome",
        Json{{"saved", outcome.saved}, {"path", outcome.path}, {"error", outcome.error}}.dump());
  });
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
