// Plug-in commands from a page of the embedded set, through the real bridge, Router, access check
// and bodies, in a WebKitGTK view under Xvfb.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "access/access.h"
#include "app/app.h"
#include "framework/framework.h"
#include "framework/linux/bridge.h"
#include "framework/linux/main_window.h"
#include "gui/page_script.h"
#include "pageset/pageset.h"
#include "plugins/plugins.h"
#include "support/app_folders.h"
#include "support/temp_dir.h"

namespace corvanel::pageset {
// Loads a page of the fixture set into a real web view and runs scripts in it, so plug-in commands
// travel from the page's invoke through the bridge handler into the Router, and answers and events
// are checked as the page sees them. SetUp builds this chain from the inside out: the bodies, the
// Router with the access check over them, then the window whose options lead back to both. The
// tests also hold the bodies directly, so they can emit events and count listeners on the native
// side while scripts act on the page side.
const RawPageSet& fixture_page_set();
}

namespace corvanel::framework::gtk {
namespace {

namespace fs = std::filesystem;
using gui_test::call_page_function;
using gui_test::spin_until;

class PluginsThroughTheBridge : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)); }

  void SetUp() override {
    root_ = test_support::make_temp_dir("plugins_bridge");
    ASSERT_FALSE(root_.empty());
    dirs_ = test_support::app_folders_under(root_);

    config::Context context = app::create_context();
    auto set = pageset::PageSet::from_raw(pageset::fixture_page_set());
    ASSERT_TRUE(set) << set.error();
    // The delivery callback reads made_ when it is called, not here. The window is created last,
    // so nothing may be emitted before SetUp has filled made_.
    bodies_ = std::make_shared<plugins::Plugins>(plugins::Dependencies{
        context.authority, dirs_,
        plugins::AppInfo{"com.corvanel.desktop", "Corvanel", "0.1.3", "0.1.3"},
        [this](std::string_view, std::uint64_t callback, const plugins::Json& message) {
          deliver_to_view(made_.view, static_cast<std::int64_t>(callback), dump_json(message));
        },
        [](const std::string&) -> std::expected<void, std::string> { return {}; }});
    // The first handler returns false for every call, which leaves the commands to the access
    // check and the bodies behind it.
    router_ = std::make_unique<Router>(
        [](Invocation&, Responder&) { return false; },
        make_plugin_access_check(bodies_, context.app.page_origin, std::make_shared<WorkerPool>()));

    MainWindowOptions options;
    options.window = context.app.window;
    options.origin = context.app.page_origin;
    options.data_directory = root_ / "webview";
    options.cache_directory = root_ / "webview-cache";
    // The set is moved out of its result into shared ownership, so set must not be read after
    // this.
    options.page_source = make_page_source(
        std::make_shared<const pageset::PageSet>(std::move(*set)), context.app.csp);
    options.bridge_handler = [this](Invocation call, Responder responder) {
      router_->on_page_call(std::move(call), std::move(responder));
    };
    options.opener = [](const std::string&) {};
    // Drops the listeners held for the "main" view when its page is replaced;
    // ListenersLeaveWithTheirDocument depends on this hook.
    options.page_reset = [this] { bodies_->events().forget_webview("main"); };
    made_ = create_main_window(nullptr, options);
    // A view that has not begun its first load is also "not loading", but its URI is still null,
    // so both are checked.
    ASSERT_TRUE(spin_until([this] {
      return !webkit_web_view_is_loading(made_.view) && webkit_web_view_get_uri(made_.view);
    }));
  }

  // Runs even when an ASSERT ended SetUp early, hence the null check. The window goes first and
  // the main loop is drained before the folders that held its data are removed.
  void TearDown() override {
    if (made_.window != nullptr) gtk_widget_destroy(made_.window);
    spin_until([] { return !g_main_context_pending(nullptr); });
    fs::remove_all(root_);
  }

  // Runs body as a function in the page, where it may await, and parses what it returns; no value
  // becomes JSON null. A script error comes back as a JSON string, so a failed comparison prints
  // its text.
  Json call_js(const std::string& body) {
    const auto result = call_page_function(made_.view, body);
    if (!result) return Json("JS error: " + result.error());
    return Json::parse(result->value_or("null"));
  }

  fs::path root_;
  AppDirs dirs_;
  std::shared_ptr<plugins::Plugins> bodies_;
  std::unique_ptr<Router> router_;
  MainWindow made_;
};

TEST_F(PluginsThroughTheBridge, RefusalsReachThePageAsExactTexts) {
  // A call that goes through reads 'resolved', and a rejection with anything but a plain string
  // gets a prefix, so neither can equal an expected refusal.
  const Json got = call_js(R"(
    const out = {page: location.href};
    const tries = {
      exit: ['plugin:process|exit', {}],
      fetch: ['plugin:http|fetch', {clientConfig: {url: 'https://example.com/', method: 'GET'}}],
      menu: ['plugin:menu|new', {}],
      outside: ['plugin:fs|write_file', {path: '/etc/corvanel-test', data: [1]}],
    };
    for (const [key, [cmd, args]] of Object.entries(tries)) {
      try { await window.__corvanelIpc.invoke(cmd, args); out[key] = 'resolved'; }
      catch (e) { out[key] = typeof e === 'string' ? e : 'not a string: ' + e; }
    }
    return out;)");
  EXPECT_EQ(got["page"], "corvanel://app/index.html");
  EXPECT_EQ(got["exit"], "Command plugin:process|exit not allowed by ACL");
  EXPECT_EQ(got["fetch"], "url not allowed on the configured scope: https://example.com/");
  EXPECT_EQ(got["menu"], plugins::kNotSupported);
  EXPECT_EQ(got["outside"], "forbidden path: /etc/corvanel-test");
  // The refusal text alone would not show that nothing was written.
  EXPECT_FALSE(fs::exists("/etc/corvanel-test"));
}

TEST_F(PluginsThroughTheBridge, FilesInsideTheCacheRoundTrip) {
  const std::string path = (dirs_.cache / "note.bin").string();
  // Dumping the path as JSON gives a quoted and escaped script literal. The bytes include 0 and
  // 255, the ends of the range, which handling as text could damage.
  const Json got = call_js("const PATH = " + Json(path).dump() + ";" + R"(
    const ipc = window.__corvanelIpc;
    await ipc.invoke('plugin:fs|write_file', {path: PATH, data: new Uint8Array([0, 7, 255])});
    return {back: await ipc.invoke('plugin:fs|read_file', {path: PATH}),
            exists: await ipc.invoke('plugin:fs|exists', {path: PATH})};)");
  EXPECT_EQ(got, (Json{{"back", {0, 7, 255}}, {"exists", true}})) << got.dump();
}

TEST_F(PluginsThroughTheBridge, ListenedEventsArriveUntilUnlistened) {
  // Each script has its own local scope, so the received messages and the event id are kept on
  // window for the next call_js.
  const Json id = call_js(R"(
    const ipc = window.__corvanelIpc;
    window.got = [];
    const cb = ipc.registerCallback((m) => window.got.push(m));
    window.eventId = await ipc.invoke('plugin:event|listen',
        {event: 'oauth-callback', target: {kind: 'Any'}, handler: cb});
    return window.eventId;)");
  ASSERT_TRUE(id.is_number()) << id.dump();
  EXPECT_EQ(bodies_->events().emit_event("oauth-callback", "dovirovaziv://auth/callback?code=1"),
            1u);
  // The zero timeout lets already queued deliveries run before the list is read, and slice copies
  // it before unlisten.
  const Json got = call_js(R"(
    await new Promise((r) => setTimeout(r, 0));
    const first = window.got.slice();
    await window.__corvanelIpc.invoke('plugin:event|unlisten', {event: 'oauth-callback', eventId: window.eventId});
    return first;)");
  EXPECT_EQ(got, Json::array({{{"event", "oauth-callback"},
                               {"id", id},
                               {"payload", "dovirovaziv://auth/callback?code=1"}}}))
      << got.dump();
  EXPECT_EQ(bodies_->events().emit_event("oauth-callback", "again"), 0u);
}

// A new document starts its callback numbers at 1 again and never unlistens the old page's
// listeners, so they must go with the old document.
TEST_F(PluginsThroughTheBridge, ListenersLeaveWithTheirDocument) {
  // Both documents run this same script; the second needs it again because its window object is
  // new.
  const std::string listen = R"(
    window.got = [];
    const cb = window.__corvanelIpc.registerCallback((m) => window.got.push(m.payload));
    return await window.__corvanelIpc.invoke('plugin:event|listen',
        {event: 'oauth-callback', target: {kind: 'Any'}, handler: cb});)";
  ASSERT_TRUE(call_js(listen).is_number());
  EXPECT_EQ(bodies_->events().listener_count("oauth-callback"), 1u);
  webkit_web_view_load_uri(made_.view, "corvanel://app/profile");
  ASSERT_TRUE(spin_until([this] {
    return !webkit_web_view_is_loading(made_.view) &&
           std::string(webkit_web_view_get_uri(made_.view)) == "corvanel://app/profile";
  }));
  // Checked before the new page listens, so the zero can only come from the old listener being
  // removed.
  EXPECT_EQ(bodies_->events().listener_count("oauth-callback"), 0u);
  ASSERT_TRUE(call_js(listen).is_number());
  // Had the old listener stayed, this would be 2, and with the callback number reused the new page
  // could receive "once" twice.
  EXPECT_EQ(bodies_->events().emit_event("oauth-callback", "once"), 1u);
  EXPECT_EQ(call_js("await new Promise((r) => setTimeout(r, 0)); return window.got;"),
            Json::array({"once"}));
}

}  // namespace
}  // namespace corvanel::framework::gtk
