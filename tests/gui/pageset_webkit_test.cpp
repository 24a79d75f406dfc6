// The fixture page set served through PageServer into a real WebKitGTK view: the policy header
// it builds must let every listed inline script and module run, and block the rest.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "gui/page_script.h"
#include "pageset/pageset.h"
#include "support/page_policy.h"

namespace corvanel::pageset {
// Declared outside the unnamed namespace below; inside it, the name would mean a different
// function private to this source file.
const RawPageSet& fixture_page_set();
}

namespace corvanel::pageset {
namespace {

using nlohmann::json;

const config::ContentSecurityPolicy& kPolicy = test_support::fixture_page_policy();

// Collects policy violations from document start; user scripts are not bound by the policy.
constexpr const char* kWatcher = R"js(
window.__violations = [];
document.addEventListener('securitypolicyviolation', (e) => {
  window.__violations.push(e.violatedDirective + ' ' + e.blockedURI);
});
)js";

// Answers one request of the corvanel scheme on the main loop. The data pointer is the PageServer
// that Browser registered, which has to live as long as the context can still send requests.
void serve_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* server = static_cast<const PageServer*>(data);
  Response r = server->serve(webkit_uri_scheme_request_get_path(request));
  // Copies the body, because WebKit may read the stream after this function has returned and r is
  // gone.
  GBytes* bytes = g_bytes_new(r.body.data(), r.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, r.body.size());
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(r.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, r.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The header is sent only for responses that carry a policy. It is also the sole source of the
  // policy in the view, so the tests judge exactly what PageServer built.
  if (r.content_security_policy) {
    soup_message_headers_append(headers, "Content-Security-Policy",
                                r.content_security_policy->c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The request keeps its own references to what it still needs, so the local ones are dropped
  // here.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// State of one load, shared with the signal handlers by pointer. It lives on the stack of
// Browser::load, which must disconnect them before it returns.
struct Wait {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  bool failed = false;
  std::string text;
  ~Wait() { g_main_loop_unref(loop); }
};

// One window with a web view whose context serves the corvanel scheme from `server`.
class Browser {
 public:
  explicit Browser(std::unique_ptr<PageServer> server) : server_(std::move(server)) {
    context_ = webkit_web_context_new();
    // The context gets a bare pointer to the server, which server_ goes on owning.
    webkit_web_context_register_uri_scheme(context_, "corvanel", serve_request, server_.get(),
                                           nullptr);
    // Module scripts are fetched under CORS rules, so the scheme has to be registered as
    // CORS-enabled as well as secure.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, "corvanel");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "corvanel");
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* watcher =
        webkit_user_script_new(kWatcher, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, watcher);
    webkit_user_script_unref(watcher);
    // Context and content manager can be set only while the view is being built, hence
    // g_object_new with properties.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                         "user-content-manager", content, nullptr));
    g_object_unref(content);
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 800, 600);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show_all(window_);
  }
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;
  // The order matters: the window takes the view down with it, then the context is released, and
  // server_ goes last as a member, after its users.
  ~Browser() {
    gtk_widget_destroy(window_);
    g_object_unref(context_);
  }

  // Loads a page and waits for the load to finish; a stuck load fails instead of hanging.
  bool load(const std::string& uri) {
    Wait wait;
    // The handlers are connected before the load starts, so that no event can be missed.
    gulong changed = g_signal_connect(
        view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer w) {
          // WebKit reports WEBKIT_LOAD_FINISHED after a failed load too, so this is where the loop
          // ends in both cases and the failure handler only needs to set its flag.
          if (event == WEBKIT_LOAD_FINISHED) g_main_loop_quit(static_cast<Wait*>(w)->loop);
        }),
        &wait);
    gulong failed = g_signal_connect(
        view_, "load-failed",
        G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer w) -> gboolean {
          static_cast<Wait*>(w)->failed = true;
          // FALSE lets WebKit go on with its own handling of the failure.
          return FALSE;
        }),
        &wait);
    guint guard = g_timeout_add_seconds(
        60,
        +[](gpointer w) -> gboolean {
          static_cast<Wait*>(w)->failed = true;
          g_main_loop_quit(static_cast<Wait*>(w)->loop);
          return G_SOURCE_REMOVE;
        },
        &wait);
    webkit_web_view_load_uri(view_, uri.c_str());
    g_main_loop_run(wait.loop);
    g_source_remove(guard);
    // Both handlers hold the address of wait, which ends with this call; left connected, they
    // would write to a dead object during the next load.
    g_signal_handler_disconnect(view_, changed);
    g_signal_handler_disconnect(view_, failed);
    return !wait.failed;
  }

  // Runs an async function body in the page and returns its result.
  json run(const std::string& body) {
    // Turns the main loop itself until the script has answered, so it needs no Wait.
    const auto result = gui_test::call_page_function(view_, body);
    if (!result) {
      // Marks the test as failed but lets it continue with a null value, so the caller's
      // comparisons may fail as well.
      ADD_FAILURE() << "script failed: " << result.error();
      return json();
    }
    return json::parse(result->value_or("null"));
  }

  // Lets queued violation reports arrive before they are read.
  json page_state(const std::string& expression) {
    // The expression is pasted in as the value of an object member, so it must be a single
    // expression and not a statement.
    return run(
        "await new Promise(r => setTimeout(r, 0)); await new Promise(r => setTimeout(r, 0));"
        "return {violations: window.__violations, value: " +
        expression + "};");
  }

 private:
  std::unique_ptr<PageServer> server_;
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
};

// Shares one Browser over the whole suite, so a page loaded by one test is still in the view when
// the next begins. Each test therefore loads its own page before it reads any state.
class WebKitPages : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    gtk_init(nullptr, nullptr);
    auto set = PageSet::from_raw(fixture_page_set());
    ASSERT_TRUE(set) << set.error();
    browser_ = new Browser(
        std::make_unique<PageServer>(std::make_shared<const PageSet>(std::move(*set)), kPolicy));
  }
  static void TearDownTestSuite() { delete browser_; }

  static bool load(const std::string& uri) { return browser_->load(uri); }
  static json page_state(const std::string& expression) { return browser_->page_state(expression); }

  static inline Browser* browser_ = nullptr;
};

TEST_F(WebKitPages, ListedInlineScriptsAndModulesRunWithoutViolations) {
  struct Page {
    const char* uri;
    const char* expression;
  };
  // The first value is a flag set by the page's script. The second is the mark left by the module
  // script or, for /404, a style; where a page offers neither, the literal 'loaded' fills the
  // place so that one check fits them all.
  const Page pages[] = {
      {"corvanel://app/", "[window.payloadReady === true, document.documentElement.dataset.app]"},
      {"corvanel://app/profile",
       "[window.payloadReady === true, document.documentElement.dataset.app]"},
      {"corvanel://app/help/", "[window.helpLoaded === true, 'loaded']"},  // CR LF page
      {"corvanel://app/404",
       "[window.notFound === true, getComputedStyle(document.querySelector('h1')).display]"},
      {"corvanel://app/_not-found", "[window.notFound === true, 'loaded']"},
  };
  for (const Page& page : pages) {
    ASSERT_TRUE(load(page.uri)) << page.uri;
    // The list covers this page alone, since the watcher starts it afresh in each new document.
    json state = page_state(page.expression);
    EXPECT_EQ(state["violations"], json::array()) << page.uri;
    EXPECT_EQ(state["value"][0], true) << page.uri;
    if (std::string(page.uri).ends_with("/404")) {
      EXPECT_EQ(state["value"][1], "inline-block") << "the nonce-marked style applies";
    } else {
      EXPECT_EQ(state["value"][1], "loaded") << page.uri << ": module script as text/javascript";
    }
  }
}

TEST_F(WebKitPages, UnlistedInlineScriptAndEvalAreBlocked) {
  ASSERT_TRUE(load("corvanel://app/csp-probe"));
  // The listed script has to run, or the blocked ones would prove nothing: a policy that stops
  // everything would look the same.
  json state = page_state("window.probe");
  EXPECT_EQ(state["value"]["listedRan"], true);
  EXPECT_EQ(state["value"]["evalRan"], false);
  EXPECT_EQ(state["value"]["evalError"], "EvalError");
  EXPECT_EQ(state["value"]["unlistedRan"], false);
  // One violation for the unlisted script and one for eval; another count means that something
  // else was blocked or that a block went unreported.
  EXPECT_EQ(state["violations"].size(), 2u) << state["violations"].dump();
}

// Every HTML page of the set this executable embeds (the interface's export once it is built),
// under the configured policy: a stale hash list shows up here as a violation.
TEST_F(WebKitPages, EmbeddedPagesRunWithoutViolations) {
  config::Context context = app::create_context();
  // A second Browser with a context of its own, because both the page set and the policy differ
  // from the suite's.
  Browser browser(std::make_unique<PageServer>(context.page_set, context.app.csp));
  int pages = 0;
  for (const RawEntry& entry : context.page_set->entries()) {
    // The fixture's probe page breaks the policy on purpose (when the fixture is embedded).
    if (entry.page < 0 || entry.key.starts_with("/csp-probe/")) continue;
    // The key begins with a slash, as in "/csp-probe/", so it can follow the host directly.
    const std::string uri = "corvanel://app" + std::string(entry.key);
    ASSERT_TRUE(browser.load(uri)) << uri;
    EXPECT_EQ(browser.page_state("null")["violations"], json::array()) << uri;
    ++pages;
  }
  // Without this, a set that holds no pages would pass with nothing loaded.
  EXPECT_GT(pages, 0);
}

}  // namespace
}  // namespace corvanel::pageset
