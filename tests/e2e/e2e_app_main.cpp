// The application as it ships (app::run: configuration, plug-ins, access check, relay, single
// instance) with a probe on its window, for the end-to-end tests. The probe's findings go to the
// JSON file named by CORVANEL_E2E_REPORT, rewritten whenever they change.
//
// CORVANEL_E2E_MODE=listener: the window shows a small page that listens to "oauth-callback"
//   through the bridge; the report is that page's record {listening, received, error}. The
//   desktop starts the real `corvanel` for the app's URLs, so later launches are the real program.
// CORVANEL_E2E_MODE=signin: the window shows a small page that calls start_ciam_auth_flow
//   through the bridge with the deployment's tenant settings, as the sign-in provider does; the
//   report is that page's record {result, keys (the result's keys in order), error}.
// CORVANEL_E2E_MODE=capture: the window shows a small page that calls capture_with_chrome
//   through the bridge with {url: CORVANEL_E2E_CAPTURE_URL, skipLogin: true, width: 800}, as the
//   capture step does; the report is that page's record {result, keys, error}.
// CORVANEL_E2E_MODE=theme: the window shows the embedded export. A script in a world of its own,
//   present from the start of the document, records the classes of <html> at the first animation
//   frame (before the first paint) and when parsing ends (before any deferred or module script
//   runs). The report is {probe: {first_frame, interactive}}, then, with
//   CORVANEL_E2E_STORE_THEME set, {…, stored: <the page's stored theme>} after storing it.
// CORVANEL_E2E_MODE=update: the window shows the embedded export with the updater pointed at
//   CORVANEL_E2E_UPDATE_ENDPOINT and CORVANEL_E2E_UPDATE_PUBKEY (the version is
//   CORVANEL_E2E_VERSION when set). The report, at CORVANEL_E2E_REPORT + "." + version, is
//   {version, pid, card: null or {text, visible, right, bottom}, states: [card texts seen],
//   shots: [names]}; screenshots of the window go to CORVANEL_E2E_SHOTS as <version>-notice.png,
//   -progress.png, -installing.png and -settled.png (5 s after the page finished loading, past
//   its first update check). With CORVANEL_E2E_CLICK set, "Update Now" is pressed once the card
//   shows.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/app.h"
#include "corvanel/settings_data.h"
#include "settings/settings.h"
#include "support/event_record.h"

namespace {

using corvanel::Json;
namespace framework = corvanel::framework;

constexpr const char* kProbeWorld = "corvanel-e2e-probe";

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

class Report {
 public:
  void set(const std::string& key, Json value) {
    if (state_.contains(key) && state_[key] == value) return;
    state_[key] = std::move(value);
    const std::string text = corvanel::dump_json(state_);
    g_file_set_contents((env("CORVANEL_E2E_REPORT") + suffix_).c_str(), text.c_str(),
                        static_cast<gssize>(text.size()), nullptr);
  }
  // A process that replaces another one in place reports beside it, not over it.
  void set_suffix(std::string suffix) { suffix_ = std::move(suffix); }

 private:
  Json state_ = Json::object();
  std::string suffix_;
};

Report& report() {
  static Report instance;
  return instance;
}

WebKitWebView* main_view(framework::App& app) {
  GtkWindow* window = app.native_window(app.context().app.window.label);
  if (window == nullptr) return nullptr;
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
  return child != nullptr && WEBKIT_IS_WEB_VIEW(child) ? WEBKIT_WEB_VIEW(child) : nullptr;
}

// Evaluates `script` (which yields a JSON text, or null while there is nothing to say) in `world`
// every 50 ms and hands each answer to `on_answer`. Main thread; lives as long as the process.
class Poller {
 public:
  using Answer = std::function<void(WebKitWebView*, const Json&)>;
  Poller(WebKitWebView* view, std::string script, const char* world, Answer on_answer)
      : view_(view), script_(std::move(script)), world_(world), on_answer_(std::move(on_answer)) {
    g_timeout_add(50, tick, this);
  }

 private:
  static gboolean tick(gpointer data) {
    auto* self = static_cast<Poller*>(data);
    if (self->in_flight_) return G_SOURCE_CONTINUE;
    self->in_flight_ = true;
    webkit_web_view_evaluate_javascript(self->view_, self->script_.c_str(), -1, self->world_,
                                        nullptr, nullptr, done, self);
    return G_SOURCE_CONTINUE;
  }

  static void done(GObject* source, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<Poller*>(data);
    self->in_flight_ = false;
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value == nullptr) {  // between documents, for instance
      g_clear_error(&error);
      return;
    }
    if (jsc_value_is_string(value)) {
      gchar* text = jsc_value_to_string(value);
      Json answer = Json::parse(text, nullptr, false);
      g_free(text);
      if (!answer.is_discarded() && !answer.is_null()) self->on_answer_(self->view_, answer);
    }
    g_object_unref(value);
  }

  WebKitWebView* view_;
  std::string script_;
  const char* world_;
  Answer on_answer_;
  bool in_flight_ = false;
};

constexpr std::string_view kListenerPage = R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Corvanel</title>
<script>
window.__e2e = {listening: null, received: [], error: null};
(async () => {
  try {
    const ipc = window.__corvanelIpc;
    const handler = ipc.registerCallback((message) => window.__e2e.received.push(message));
    window.__e2e.listening = await ipc.invoke('plugin:event|listen',
        {event: 'oauth-callback', target: {kind: 'Any'}, handler});
  } catch (e) {
    window.__e2e.error = String(e);
  }
})();
</script></head><body><h1>Waiting for callbacks</h1></body></html>
)";

framework::PageResponse listener_page(std::string_view raw_path) {
  if (raw_path != "/" && raw_path != "/index.html") {
    return {404, "text/plain; charset=utf-8", "Not found", std::nullopt};
  }
  return {200, "text/html; charset=utf-8", std::string(kListenerPage),
          "default-src 'none'; script-src 'unsafe-inline'"};
}

void watch_listener(framework::App& app) {
  WebKitWebView* view = main_view(app);
  if (view == nullptr) return;
  new Poller(view, "JSON.stringify(window.__e2e || null)", nullptr,
             [](WebKitWebView*, const Json& page) {
               for (const char* key : {"listening", "received", "error"}) {
                 report().set(key, page.value(key, Json()));
               }
             });
}

// The page's script gets the deployment's identity settings as a JSON object.
std::string signin_page_text() {
  const auto deployment =
      *corvanel::settings::parse_deployment(corvanel::settings::data::kDeployJson);
  const Json settings{{"clientId", deployment.identity_client_id},
                      {"tenantSubdomain", deployment.identity_tenant_subdomain},
                      {"tenantId", deployment.identity_tenant_id},
                      {"userFlow", "corvanel-user-flow"},
                      {"redirectUri", "dovirovaziv://auth/callback"},
                      {"scopes", "openid profile email offline_access"}};
  return R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Corvanel</title>
<script>
window.__e2e = {result: null, keys: null, error: null};
window.__corvanelIpc.invoke('start_ciam_auth_flow', )" +
         corvanel::dump_json(settings) + R"()
  .then((result) => { window.__e2e.result = result; window.__e2e.keys = Object.keys(result); })
  .catch((e) => { window.__e2e.error = String(e); });
</script></head><body><h1>Signing in</h1></body></html>
)";
}

framework::PageResponse signin_page(std::string_view raw_path) {
  if (raw_path != "/" && raw_path != "/index.html") {
    return {404, "text/plain; charset=utf-8", "Not found", std::nullopt};
  }
  return {200, "text/html; charset=utf-8", signin_page_text(),
          "default-src 'none'; script-src 'unsafe-inline'"};
}

std::string capture_page_text() {
  const Json args{
      {"params", {{"url", env("CORVANEL_E2E_CAPTURE_URL")}, {"skipLogin", true}, {"width", 800}}}};
  return R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Corvanel</title>
<script>
window.__e2e = {result: null, keys: null, error: null};
window.__corvanelIpc.invoke('capture_with_chrome', )" +
         corvanel::dump_json(args) + R"()
  .then((result) => { window.__e2e.result = result; window.__e2e.keys = Object.keys(result); })
  .catch((e) => { window.__e2e.error = String(e); });
</script></head><body><h1>Capturing</h1></body></html>
)";
}

framework::PageResponse capture_page(std::string_view raw_path) {
  if (raw_path != "/" && raw_path != "/index.html") {
    return {404, "text/plain; charset=utf-8", "Not found", std::nullopt};
  }
  return {200, "text/html; charset=utf-8", capture_page_text(),
          "default-src 'none'; script-src 'unsafe-inline'"};
}

// Reports the page's {result, keys, error} once it has an answer.
void watch_call(framework::App& app) {
  WebKitWebView* view = main_view(app);
  if (view == nullptr) return;
  new Poller(view,
             "(() => { const p = window.__e2e;"
             " return p && (p.result || p.error) ? JSON.stringify(p) : null; })()",
             nullptr, [](WebKitWebView*, const Json& page) {
               for (const char* key : {"result", "keys", "error"}) {
                 report().set(key, page.value(key, Json()));
               }
             });
}

constexpr const char* kThemeProbe = R"((() => {
  const probe = {};
  const classes = () =>
      document.documentElement ? document.documentElement.className : '(no html element)';
  requestAnimationFrame(() => { probe.first_frame = classes(); });
  document.addEventListener('readystatechange', () => {
    if (document.readyState === 'interactive') probe.interactive = classes();
  });
  window.__themeProbe = probe;
})();)";

void store_theme_once(WebKitWebView* view, const std::string& theme) {
  static bool stored = false;
  if (stored) return;
  stored = true;
  const std::string script = "localStorage.setItem('theme', " + Json(theme).dump() +
                             "); JSON.stringify(localStorage.getItem('theme'));";
  webkit_web_view_evaluate_javascript(
      view, script.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (value == nullptr) return;
        gchar* text = jsc_value_to_string(value);
        report().set("stored", Json::parse(text, nullptr, false));
        g_free(text);
        g_object_unref(value);
      },
      nullptr);
}

// The first document may have started before the probe existed, so the page is loaded again
// with the probe in place.
void watch_theme(framework::App& app) {
  WebKitWebView* view = main_view(app);
  if (view == nullptr) return;
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  WebKitUserScript* script = webkit_user_script_new_for_world(
      kThemeProbe, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kProbeWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  webkit_web_view_load_uri(view, webkit_web_view_get_uri(view));
  new Poller(view,
             "(() => { const p = window.__themeProbe;"
             " return p && 'first_frame' in p && 'interactive' in p ? JSON.stringify(p) : null;"
             " })()",
             kProbeWorld, [](WebKitWebView* view, const Json& probe) {
               report().set("probe", probe);
               if (const std::string theme = env("CORVANEL_E2E_STORE_THEME"); !theme.empty()) {
                 store_theme_once(view, theme);
               }
             });
}

constexpr const char* kUpdateProbe = R"((() => {
  const card = document.querySelector('[role="dialog"][aria-label="Update Available"]');
  const state = {ready: document.readyState, card: null};
  if (card) {
    const r = card.getBoundingClientRect();
    const cs = getComputedStyle(card);
    state.card = {text: card.innerText, right: Math.round(innerWidth - r.right),
                  bottom: Math.round(innerHeight - r.bottom),
                  visible: r.width > 0 && r.height > 0 && cs.display !== 'none' &&
                           cs.visibility !== 'hidden' && cs.opacity !== '0'};
  }
  return JSON.stringify(state);
})())";

constexpr const char* kPressUpdateNow =
    "(() => { const b = [...document.querySelectorAll('button')]"
    ".find((e) => e.textContent === 'Update Now'); if (b) b.click(); return JSON.stringify(!!b);"
    " })()";

std::string& shot_prefix() {
  static std::string prefix;
  return prefix;
}

// Writes the visible part of the view as <CORVANEL_E2E_SHOTS>/<version>-<name>.png once per name.
void shoot_once(WebKitWebView* view, const std::string& name) {
  static Json taken = Json::array();
  const std::string dir = env("CORVANEL_E2E_SHOTS") + "/" + shot_prefix();
  if (env("CORVANEL_E2E_SHOTS").empty() ||
      std::find(taken.begin(), taken.end(), name) != taken.end()) {
    return;
  }
  taken.push_back(name);
  auto* path = new std::string(dir + name + ".png");
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::string> file(static_cast<std::string*>(data));
        cairo_surface_t* surface =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (surface == nullptr) return;
        if (cairo_surface_write_to_png(surface, file->c_str()) == CAIRO_STATUS_SUCCESS) {
          static Json shots = Json::array();
          shots.push_back(std::filesystem::path(*file).filename().string());
          report().set("shots", shots);
        }
        cairo_surface_destroy(surface);
      },
      path);
}

void watch_update(framework::App& app) {
  WebKitWebView* view = main_view(app);
  if (view == nullptr) return;
  const std::string version = app.context().app.version;
  report().set_suffix("." + version);
  shot_prefix() = version + "-";
  report().set("version", version);
  report().set("pid", static_cast<int>(::getpid()));
  report().set("card", nullptr);
  new Poller(view, kUpdateProbe, kProbeWorld, [](WebKitWebView* view, const Json& state) {
    static bool loaded = false;
    if (!loaded && state.value("ready", "") == "complete") {
      loaded = true;
      g_timeout_add_seconds(
          5,
          [](gpointer data) -> gboolean {
            shoot_once(static_cast<WebKitWebView*>(data), "settled");
            return G_SOURCE_REMOVE;
          },
          view);
    }
    static Json states = Json::array();
    const Json& card = state["card"];
    report().set("card", card);
    if (!card.is_object()) return;
    const std::string text = card.value("text", "");
    if (states.empty() || states.back() != text) {
      states.push_back(text);
      report().set("states", states);
    }
    if (text.find("Update Now") != std::string::npos) {
      shoot_once(view, "notice");
      static bool pressed = false;
      if (!env("CORVANEL_E2E_CLICK").empty() && !pressed) {
        pressed = true;
        webkit_web_view_evaluate_javascript(view, kPressUpdateNow, -1, kProbeWorld, nullptr,
                                            nullptr, nullptr, nullptr);
      }
    }
    if (text.find("Downloading... ") != std::string::npos &&
        text.find("Downloading... 0.0 MB") == std::string::npos) {
      shoot_once(view, "progress");
    }
    if (text.find("Installing... App will restart") != std::string::npos) {
      shoot_once(view, "installing");
    }
  });
}

// The shipped configuration, with the updater pointed at the test's server and key.
corvanel::config::Context update_context() {
  corvanel::config::Context context = corvanel::app::create_context();
  auto& updater = context.app.plugins["updater"];
  const std::string endpoint = env("CORVANEL_E2E_UPDATE_ENDPOINT");
  updater["endpoints"] = endpoint.empty() ? Json::array() : Json::array({endpoint});
  updater["pubkey"] = env("CORVANEL_E2E_UPDATE_PUBKEY");
  if (const std::string version = env("CORVANEL_E2E_VERSION"); !version.empty()) {
    context.app.version = version;
  }
  return context;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = env("CORVANEL_E2E_MODE");
  corvanel::app::RunOptions options;
  options.event_record = corvanel::test_support::file_event_record();
  if (mode == "listener") {
    options.page_source = listener_page;
    options.url_handler_executable = CORVANEL_APP_EXECUTABLE;
  }
  if (mode == "signin") options.page_source = signin_page;
  if (mode == "capture") options.page_source = capture_page;
  if (mode == "update") options.create_context = update_context;
  options.on_run_event = [mode](framework::App& app, framework::RunEvent event) {
    if (event != framework::RunEvent::kReady) return;
    if (mode == "listener") watch_listener(app);
    if (mode == "theme") watch_theme(app);
    if (mode == "signin" || mode == "capture") watch_call(app);
    if (mode == "update") watch_update(app);
  };
  corvanel::app::run(argc, argv, options);
}
