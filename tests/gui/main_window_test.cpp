// The main window and its page bridge in a real WebKitWebView under Xvfb: size rules, pages from
// the app scheme calling commands through the real bridge and Router, events delivered as data,
// and pages of other origins kept away from the bridge.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/framework.h"
#include "framework/linux/bridge.h"
#include "framework/linux/main_window.h"
#include "gui/page_script.h"
#include "support/temp_dir.h"

namespace corvanel::framework::gtk {
namespace {

using gui_test::call_page_function;
using gui_test::spin_until;

const char* kIndexPage = "<!doctype html><title>fixture</title><p>app page</p>";
const char* kOtherOriginPage = "<!doctype html><title>other</title><p>another origin</p>";

// A page of the app's own origin that, once it runs inside a frame, asks for a command through
// its own message handler and tells the page above what happened.
constexpr const char* kFramedPage = R"(<!doctype html><script>
  const handler = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.corvanel;
  parent.postMessage({framed: 'loaded', handler: Boolean(handler)}, '*');
  if (handler) {
    handler.postMessage({cmd: 'echo', payload: '{"from":"frame"}'}).then(
        (reply) => parent.postMessage({framed: 'answer', reply: String(reply)}, '*'),
        (error) => parent.postMessage({framed: 'refused', error: String(error)}, '*'));
  }
</script>)";

PageResponse fixture_pages(std::string_view path) {
  // Sends the path back as its own body, so a test can read exactly what the page source was
  // given.
  if (path.starts_with("/echo/")) return {200, "text/plain", std::string(path), std::nullopt};
  if (path == "/index.html" || path == "/second.html") {
    return {200, "text/html; charset=utf-8", kIndexPage, std::nullopt};
  }
  if (path == "/framed.html") return {200, "text/html; charset=utf-8", kFramedPage, std::nullopt};
  return {404, "text/plain", "Not found", std::nullopt};
}

// A loopback page of another origin.
class OtherOriginServer {
 public:
  // Port 0 lets the system choose a free port. The server answers on the main loop of the test's
  // own thread, so it replies only while that loop is turning, and the request counter needs no
  // lock.
  OtherOriginServer() {
    server_ = soup_server_new(nullptr, nullptr);
    soup_server_add_handler(
        server_, nullptr,
        [](SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer self) {
          ++static_cast<OtherOriginServer*>(self)->requests;
          soup_server_message_set_status(msg, 200, nullptr);
          // SOUP_MEMORY_STATIC makes libsoup use the text in place, which works because the
          // literal lives as long as the process.
          soup_server_message_set_response(msg, "text/html", SOUP_MEMORY_STATIC, kOtherOriginPage,
                                           strlen(kOtherOriginPage));
        },
        this, nullptr);
    GError* error = nullptr;
    soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error);
    GSList* uris = soup_server_get_uris(server_);
    // The text already ends in a slash, so tests append a bare file name such as "evil.html".
    gchar* text = g_uri_to_string(static_cast<GUri*>(uris->data));
    base = text;
    g_free(text);
    // Frees the list and the URIs in it; the text made from the first URI was freed on its own.
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  ~OtherOriginServer() { g_object_unref(server_); }

  std::string base;  // "http://127.0.0.1:<port>/"
  int requests = 0;

 private:
  SoupServer* server_ = nullptr;
};

// {"data": [n, ...]} gives those bytes; {"count": n} gives n bytes counting up modulo 251.
std::vector<std::uint8_t> byte_answer(const Json& payload) {
  if (payload.contains("data")) return payload["data"].get<std::vector<std::uint8_t>>();
  // A payload with neither key gives an empty answer.
  std::vector<std::uint8_t> bytes(payload.value("count", std::size_t{0}));
  // The run of 251 values does not line up with power-of-two block sizes, so a block that is lost,
  // doubled or moved shows up as a wrong value. Index 250 holds 250 and index 251 starts again at
  // 0.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i % 251);
  return bytes;
}

// Commands of the fixture: echo answers its arguments from a worker, bytes answers bytes from a
// worker, fail rejects, hold keeps its responder for the test to answer later; any other name is
// unknown.
struct FakeCommands {
  std::shared_ptr<WorkerPool> pool = std::make_shared<WorkerPool>();
  // Counted before the command name is looked at, so unknown commands that get here count too.
  std::atomic<int> calls{0};
  // Guards held, which the handler fills while a test polls or empties it.
  std::mutex held_mutex;
  std::vector<Responder> held;

  // The returned function keeps a pointer to this object, which must therefore outlive the Router
  // that is given it. Returning true means the command was taken and its responder will be used;
  // false leaves the responder untouched, and the page is told that the command was not found.
  CommandHandler handler() {
    return [this](Invocation& call, Responder& responder) {
      ++calls;
      if (call.command == "echo") {
        // The job takes over the call and the responder, so it depends on nothing in this object
        // and can finish after the handler has returned. It is mutable because parsing changes the
        // call.
        pool->post([call = std::move(call), responder = std::move(responder)]() mutable {
          parse_payload(call);
          responder.resolve(call.payload);
        });
        return true;
      }
      if (call.command == "bytes") {
        pool->post([call = std::move(call), responder = std::move(responder)]() mutable {
          parse_payload(call);
          responder.resolve_bytes(byte_answer(call.payload));
        });
        return true;
      }
      if (call.command == "fail") {
        responder.reject("Only PNG and JSON files can be deleted");
        return true;
      }
      if (call.command == "hold") {
        std::lock_guard lock(held_mutex);
        // The page's promise stays open for as long as the responder is kept here.
        held.push_back(std::move(responder));
        return true;
      }
      return false;
    };
  }
};

// Opens a real main window for each test and connects the page to FakeCommands: a page call enters
// the bridge handler, goes on to the Router and from there to the fixture's handler. Window, web
// view and loop all belong to the test's thread, so nothing moves in the page unless a helper such
// as spin_until or call_js is running the loop.
class MainWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)); }

  void SetUp() override {
    dir_ = test_support::make_temp_dir("corvanel-window").string();
    ASSERT_FALSE(dir_.empty());
    router_ = std::make_unique<Router>(commands_.handler());
  }

  void TearDown() override {
    // Null when no window was opened, or when the test destroyed its window and cleared made_.
    if (made_.window != nullptr) gtk_widget_destroy(made_.window);
    // Lets the work queued by closing the window run before the folder with the view's data and
    // cache is deleted.
    spin_until([] { return !g_main_context_pending(nullptr); });
    // The arguments go to the program directly and not through a shell, so the path needs no
    // quoting; the list must end in null.
    gchar* argv[] = {const_cast<gchar*>("rm"), const_cast<gchar*>("-rf"), dir_.data(), nullptr};
    g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr,
                 nullptr, nullptr);
  }

  // The size test repeats these numbers and the title, so they have to change together.
  config::WindowConfig window_config() {
    config::WindowConfig window;
    window.label = "main";
    window.url = "index.html";
    window.title = "Corvanel";
    window.width = 1400;
    window.height = 900;
    window.min_width = 1000;
    window.min_height = 700;
    window.center = true;
    return window;
  }

  // `extensions`: the page extension's folder, or empty for a view without it.
  void open_window(const std::filesystem::path& extensions = {}) {
    MainWindowOptions options;
    options.window = window_config();
    options.origin = "corvanel://app";
    options.data_directory = dir_ + "/data";
    options.cache_directory = dir_ + "/cache";
    options.web_extensions_directory = extensions;
    options.page_source = fixture_pages;
    // Looks router_ up at the time of the call, so the Router has to exist for as long as the page
    // can post messages.
    options.bridge_handler = [this](Invocation call, Responder responder) {
      router_->on_page_call(std::move(call), std::move(responder));
    };
    // Records the address instead of starting a browser, so tests can check what would have been
    // opened.
    options.opener = [this](const std::string& url) { opened_.push_back(url); };
    made_ = create_main_window(nullptr, options);
    wait_for_load();
  }

  // A view that has not begun to load also reports that it is not loading, so the wait asks for an
  // address as well. The assertion ends only this helper, not the test that called it.
  void wait_for_load() {
    ASSERT_TRUE(spin_until([this] {
      return !webkit_web_view_is_loading(made_.view) &&
             webkit_web_view_get_uri(made_.view) != nullptr;
    }));
  }

  // Runs `body` as an async function in the page and gives back its JSON-stringified result.
  std::string call_js(const std::string& body) {
    const auto result = call_page_function(made_.view, body);
    // Failures come back as ordinary text that is not JSON, so a caller that parses the result
    // does not mistake them for an answer.
    if (!result) return "JS error: " + result.error();
    return result->value_or("undefined");
  }

  std::string dir_;
  // Declared before router_, whose handler points into it: members are destroyed in reverse order,
  // so the Router goes first.
  FakeCommands commands_;
  std::unique_ptr<Router> router_;
  MainWindow made_;
  std::vector<std::string> opened_;
};

TEST_F(MainWindowTest, OpensAt1400By900AndRefusesToShrinkBelow1000By700) {
  open_window();
  int width = 0;
  int height = 0;
  // The window manager and GTK apply the size later than the call, so the size is polled until the
  // window is mapped and has it.
  ASSERT_TRUE(spin_until([&] {
    gtk_window_get_size(GTK_WINDOW(made_.window), &width, &height);
    return gtk_widget_get_mapped(made_.window) && width == 1400 && height == 900;
  })) << width
      << "x" << height;
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(made_.window)), "Corvanel");

  gtk_window_resize(GTK_WINDOW(made_.window), 900, 600);
  // Waits for some change rather than for 1000, so that a wrong minimum is reported by the checks
  // below with its real numbers. The request for 900x600 is raised to the minimum in both
  // directions.
  ASSERT_TRUE(spin_until([&] {
    gtk_window_get_size(GTK_WINDOW(made_.window), &width, &height);
    return width != 1400;
  })) << width
      << "x" << height;
  EXPECT_EQ(width, 1000);
  EXPECT_EQ(height, 700);

  // A size above the minimum is taken as asked, which shows that the limit is a lower bound and
  // not a fixed size.
  gtk_window_resize(GTK_WINDOW(made_.window), 1200, 800);
  ASSERT_TRUE(spin_until([&] {
    gtk_window_get_size(GTK_WINDOW(made_.window), &width, &height);
    return width == 1200 && height == 800;
  })) << width
      << "x" << height;
}

TEST_F(MainWindowTest, PageCallsCommandsThroughTheBridge) {
  open_window();
  EXPECT_STREQ(webkit_web_view_get_uri(made_.view), "corvanel://app/index.html");
  // Covers the whole way there and back: non-ASCII text survives, a Uint8Array arrives as an array
  // of numbers, and missing arguments become an empty object. The three failing calls reject with
  // a plain string and not an Error object, hence the typeof checks.
  const std::string result = call_js(R"(
    const ipc = window.__corvanelIpc;
    const out = {frozen: Object.isFrozen(ipc)};
    out.value = await ipc.invoke('echo', {text: 'hé', bytes: new Uint8Array([1, 255])});
    out.noArgs = await ipc.invoke('echo');
    for (const [key, cmd] of [['rejection', 'fail'], ['unknown', 'no_such_command'],
                              ['plugin', 'plugin:event|listen']]) {
      try { await ipc.invoke(cmd, {}); out[key] = 'resolved'; }
      catch (e) { out[key] = e; out[key + 'Type'] = typeof e; }
    }
    return out;)");
  // Both sides are parsed, so the order of keys and the spacing do not matter.
  EXPECT_EQ(Json::parse(result), Json::parse(R"({
    "frozen": true,
    "value": {"bytes": [1, 255], "text": "hé"},
    "noArgs": {},
    "rejection": "Only PNG and JSON files can be deleted", "rejectionType": "string",
    "unknown": "Command no_such_command not found", "unknownType": "string",
    "plugin": "Command plugin:event|listen not allowed by ACL", "pluginType": "string"
  })"))
      << result;
}

// How byte answers travel: held by the page extension, or as base64 text when the view has no
// extension or its folder holds none.
struct ByteChannelCase {
  const char* label;
  // Selects what extension_folder() gives: no folder, the built extension's folder, or a folder
  // that exists but is empty.
  enum { kNone, kBuilt, kEmptyFolder } extension;
  const char* envelope_key;  // of the raw reply that the bridge script unwraps
};

void PrintTo(const ByteChannelCase& c, std::ostream* out) {
  *out << c.label;
}

// Runs the byte test once for each way of carrying the answer. What the page gets from invoke must
// be the same each time; only the raw envelope may differ.
class ByteAnswerTest : public MainWindowTest, public testing::WithParamInterface<ByteChannelCase> {
 protected:
  // Call this from the test body, since the empty folder is made inside dir_, which SetUp creates.
  std::filesystem::path extension_folder() {
    switch (GetParam().extension) {
      case ByteChannelCase::kBuilt:
        return CORVANEL_WEB_EXTENSIONS_DIR;
      case ByteChannelCase::kEmptyFolder: {
        const std::filesystem::path empty = dir_ + "/no-extension";
        std::filesystem::create_directories(empty);
        return empty;
      }
      case ByteChannelCase::kNone:
        break;
    }
    return {};
  }
};

TEST_P(ByteAnswerTest, ReachThePageAsPlainArraysOfNumbers) {
  open_window(extension_folder());
  // The envelope is read by posting to the message handler directly, because invoke would already
  // have unwrapped it. Arrays longer than 8 are reduced to their length to keep the result small.
  // The big answer has 3 * 1024 * 1024 + 1 = 3145729 bytes, one more than a multiple of 3, so its
  // base64 form ends in padding.
  const std::string result = call_js(R"(
    const ipc = window.__corvanelIpc;
    const shape = (value) => ({
      plain: Array.isArray(value) && Object.getPrototypeOf(value) === Array.prototype,
      numbers: value.every((n) => typeof n === 'number'),
      value: value.length <= 8 ? value : value.length,
    });
    const out = {};
    const envelopeOf = async (payload) => Object.keys(JSON.parse(
        await window.webkit.messageHandlers.corvanel.postMessage({cmd: 'bytes', payload})));
    out.envelope = [await envelopeOf('{"data": [1, 2]}'), await envelopeOf('{"data": []}')];
    out.empty = shape(await ipc.invoke('bytes', {data: []}));
    out.ends = shape(await ipc.invoke('bytes', {data: [0, 1, 127, 128, 254, 255]}));
    const big = await ipc.invoke('bytes', {count: 3 * 1024 * 1024 + 1});
    out.big = shape(big);
    out.bigCounts = big.every((n, i) => n === i % 251);
    out.bigEnds = [big[0], big[250], big[251], big[big.length - 1]];
    // Answers in flight together each get their own bytes.
    const [small, large] = await Promise.all([ipc.invoke('bytes', {data: [9, 8, 7]}),
                                              ipc.invoke('bytes', {count: 70000})]);
    out.together = [shape(small), large.length, large[69999]];
    try { await ipc.invoke('fail', {}); out.rejection = 'resolved'; }
    catch (e) { out.rejection = e; out.rejectionType = typeof e; }
    return out;)");
  // Checked first because a script error comes back as plain text, and parsing that would throw
  // instead of showing the message.
  ASSERT_TRUE(Json::accept(result)) << result;
  // The numbers follow from i % 251: the last byte of the big answer has index 3145728 = 12532 *
  // 251 + 196, and index 69999 = 278 * 251 + 221.
  Json expected = Json::parse(R"({
    "empty": {"plain": true, "numbers": true, "value": []},
    "ends": {"plain": true, "numbers": true, "value": [0, 1, 127, 128, 254, 255]},
    "big": {"plain": true, "numbers": true, "value": 3145729},
    "bigCounts": true,
    "bigEnds": [0, 250, 0, 196],
    "together": [{"plain": true, "numbers": true, "value": [9, 8, 7]}, 70000, 221],
    "rejection": "Only PNG and JSON files can be deleted", "rejectionType": "string"
  })");
  // Object.keys follows the order in the reply text, so "ok" has to be written first. An empty
  // answer uses the same envelope as a filled one.
  const Json envelope = Json::array({"ok", GetParam().envelope_key});
  expected["envelope"] = Json::array({envelope, envelope});
  EXPECT_EQ(Json::parse(result), expected) << result;
}

// The label becomes part of the test's name, so it may hold only letters, digits and underscores
// and must be unique.
INSTANTIATE_TEST_SUITE_P(
    Channels, ByteAnswerTest,
    testing::Values(ByteChannelCase{"AsTextWithoutExtension", ByteChannelCase::kNone, "bytes"},
                    ByteChannelCase{"HeldByThePageExtension", ByteChannelCase::kBuilt, "held"},
                    ByteChannelCase{"AsTextWhenTheFolderHasNoExtension",
                                    ByteChannelCase::kEmptyFolder, "bytes"}),
    [](const testing::TestParamInfo<ByteChannelCase>& info) { return info.param.label; });

TEST_F(MainWindowTest, ServesPathsStillEncoded) {
  open_window();
  // %20 and %2F arrive undecoded, which keeps an encoded slash distinct from a real one, while the
  // query ?q=1 is not part of the path.
  const std::string result =
      call_js("return await (await fetch('/echo/a%20b/c%2Fd.txt?q=1')).text();");
  EXPECT_EQ(Json::parse(result), "/echo/a%20b/c%2Fd.txt") << result;
}

// WebKitGTK does not say which frame posts to the message handler, so a page of the app's own
// origin inside a frame could call commands: the main view loads no frame documents at all.
TEST_F(MainWindowTest, AFrameOfTheAppsOriginGetsNoAnswerWhileTheTopFrameDoes) {
  open_window();
  // The framed page posts 'loaded' before it tries the handler, so an empty list means that its
  // script did not run at all, not merely that its command was refused. The echo from the top
  // frame afterwards shows that the bridge itself still answers.
  const std::string result = call_js(R"(
    const heard = [];
    window.addEventListener('message', (event) => heard.push(event.data));
    for (const src of ['corvanel://app/framed.html', '/framed.html']) {
      const frame = document.createElement('iframe');
      frame.src = src;
      document.body.appendChild(frame);
    }
    // Long enough for a frame to load, post and hear back, as it did before frames were refused.
    await new Promise((resolve) => setTimeout(resolve, 3000));
    const top = await window.__corvanelIpc.invoke('echo', {from: 'top'});
    return {heard, top};)");
  EXPECT_EQ(Json::parse(result), Json::parse(R"({"heard": [], "top": {"from": "top"}})")) << result;
}

TEST_F(MainWindowTest, EventsReachThePageAsDataNotScript) {
  open_window();
  // The id is a number, so its JSON text is bare digits that std::stoll can read.
  const std::string id = call_js(R"(
    window.received = new Promise((resolve) => {
      window.callbackId = window.__corvanelIpc.registerCallback(resolve);
    });
    return window.callbackId;)");
  // Each string tries to close a quoted argument and go on with a statement of its own, one with a
  // double and one with a single quote. Were the message pasted into script unescaped,
  // window.hacked would become 1 or 2.
  const Json message = {{"event", "oauth-callback\"); window.hacked = 1; //"},
                        {"id", 1},
                        {"payload", "dovirovaziv://auth/callback?code=');window.hacked=2;//"}};
  deliver_to_view(made_.view, std::stoll(id), dump_json(message));
  const std::string got =
      call_js("return {message: await window.received, hacked: window.hacked ?? null};");
  EXPECT_EQ(Json::parse(got), (Json{{"message", message}, {"hacked", nullptr}})) << got;
}

TEST_F(MainWindowTest, ReplyAfterTheWindowClosedIsDropped) {
  open_window(CORVANEL_WEB_EXTENSIONS_DIR);
  // The calls are not awaited, since hold leaves them open and the script would never return.
  // There are two, one for a JSON reply and one for a byte reply.
  call_js(
      "window.__corvanelIpc.invoke('hold', {}); window.__corvanelIpc.invoke('hold', {}); "
      "return null;");
  ASSERT_TRUE(spin_until([this] {
    std::lock_guard lock(commands_.held_mutex);
    return commands_.held.size() == 2;
  }));
  gtk_widget_destroy(made_.window);
  // Keeps TearDown from destroying the window a second time.
  made_ = {};
  std::vector<Responder> held;
  {
    std::lock_guard lock(commands_.held_mutex);
    // Takes the responders out under the lock, so they are answered without holding it.
    held.swap(commands_.held);
  }
  // Answers from another thread, as a worker would; joining at once keeps the two late replies in
  // order.
  std::thread([&] { held.front().resolve(Json("late")); }).join();
  std::thread([&] { held.back().resolve_bytes({0, 255}); }).join();
  // The late reply runs on the main loop and must find the view gone without touching it.
  EXPECT_TRUE(spin_until([] { return !g_main_context_pending(nullptr); }));
}

TEST_F(MainWindowTest, OtherOriginsNeverGetTheViewOrTheBridge) {
  OtherOriginServer other;
  open_window();
  const std::string evil = other.base + "evil.html";

  // Main-frame navigation by script or load: refused, the page stays.
  call_js("location.href = '" + evil + "'; return null;");
  // A load started by the host is put to the same rule as one started by script, and so is the
  // file scheme on the next line.
  webkit_web_view_load_uri(made_.view, evil.c_str());
  webkit_web_view_load_uri(made_.view, "file:///etc/hostname");
  wait_for_load();
  // A frame of another origin is refused as well, and a new window is never made.
  const std::string frames = call_js("const url = '" + evil + "';" + R"(
    const frame = document.createElement('iframe');
    frame.src = url;
    const settled = new Promise((resolve) => { frame.onload = resolve; setTimeout(resolve, 3000); });
    document.body.appendChild(frame);
    await settled;
    return {popup: window.open('corvanel://app/second.html') === null};)");
  EXPECT_EQ(Json::parse(frames), (Json{{"popup", true}})) << frames;
  // A link the user follows goes to the system browser instead.
  call_js("const a = document.createElement('a'); a.href = '" + evil +
          "'; document.body.appendChild(a); a.click(); return null;");
  // The list must hold this one address: the refused navigations and the frame before it were not
  // passed on to the browser.
  ASSERT_TRUE(spin_until([this] { return !opened_.empty(); }));
  EXPECT_EQ(opened_, std::vector<std::string>{evil});
  EXPECT_STREQ(webkit_web_view_get_uri(made_.view), "corvanel://app/index.html");
  // Zero requests means the refusals came before a connection was made, not after the page had
  // been fetched.
  EXPECT_EQ(other.requests, 0);
  EXPECT_EQ(commands_.calls.load(), 0);
}

// The bridge itself refuses a page of another origin, even in a view without the guard.
TEST(BridgeOrigin, RefusesCallsFromAPageOfAnotherOrigin) {
  // This test does not use the fixture, so it starts GTK itself; doing so again is harmless.
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  OtherOriginServer other;
  std::atomic<int> calls{0};
  GtkWidget* window = gtk_offscreen_window_new();
  // The view gets a content manager of its own, and install_bridge is called before the load so
  // that the handler is there when the page starts.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager",
                                            webkit_user_content_manager_new(), nullptr));
  install_bridge(
      view, "main", "corvanel://app",
      [&](Invocation, Responder responder) {
        ++calls;
        responder.resolve(Json("served"));
      },
      /*byte_channel=*/false);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, (other.base + "page.html").c_str());
  ASSERT_TRUE(spin_until([&] { return !webkit_web_view_is_loading(view); }));
  // Proves that the foreign page really was fetched; otherwise the refusal below could come from
  // an empty view.
  ASSERT_EQ(other.requests, 1);

  // The message handler is reachable from the foreign page, but the script object is not, so ipc
  // is "undefined". The refusal arrives as a resolved reply with ok set to false, which is why the
  // script needs no catch.
  const auto result =
      call_page_function(view,
                         "const direct = await window.webkit.messageHandlers.corvanel.postMessage("
                         "  {cmd: 'echo', payload: '{}'});"
                         "return {ipc: typeof window.__corvanelIpc, direct: JSON.parse(direct)};");
  ASSERT_TRUE(result.has_value()) << result.error();
  const std::string text = result->value_or("failed");
  EXPECT_EQ(Json::parse(text), Json::parse(R"({"ipc":"undefined","direct":{"ok":false,
              "error":"Commands are only served to the app's own pages"}})"))
      << text;
  // The refusal happens before the handler given to install_bridge is reached.
  EXPECT_EQ(calls.load(), 0);
  gtk_widget_destroy(window);
}

}  // namespace
}  // namespace corvanel::framework::gtk
