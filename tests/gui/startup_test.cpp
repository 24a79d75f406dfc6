// The real executable under a private session bus and Xvfb (scripts/with-display): a later
// launch hands over its arguments and working directory and exits 0 without a display, the
// URL scheme is registered and reaches the running instance, a squatter on the bus name does not
// stop the start, and the fatal paths exit 101.
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/base.h"
#include "gui/x_user.h"
#include "support/temp_dir.h"

namespace corvanel {
namespace {

using namespace std::chrono_literals;

// The program with the start-up record; kShipped is the one users run, which has none.
const std::string kApp = CORVANEL_BINARY_DIR "/tests/corvanel_recording";
const std::string kShipped = CORVANEL_BINARY_DIR "/src/corvanel";
const std::string kBrokenApp = CORVANEL_BINARY_DIR "/tests/gui/corvanel_broken_config";
constexpr const char* kAppId = "com.corvanel.desktop";
constexpr auto kPatience = 60s;  // only a hung run waits this long

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = test_support::make_temp_dir("corvanel-startup").string();
    ASSERT_FALSE(root_.empty());
    events_ = root_ + "/events.jsonl";
  }

  void TearDown() override {
    for (GSubprocess* process : running_) {
      g_subprocess_force_exit(process);
      g_subprocess_wait(process, nullptr, nullptr);
      g_object_unref(process);
    }
    const char* argv[] = {"rm", "-rf", root_.c_str(), nullptr};
    g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                 nullptr, nullptr, nullptr, nullptr);
  }

  GSubprocessLauncher* launcher(bool with_display, const std::string& cwd = {}) {
    GSubprocessLauncher* l = g_subprocess_launcher_new(
        GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE));
    for (const char* name :
         {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
      g_subprocess_launcher_setenv(l, name, (root_ + "/" + name).c_str(), TRUE);
    }
    g_subprocess_launcher_setenv(l, "CORVANEL_TEST_EVENTS", events_.c_str(), TRUE);
    if (!with_display) {
      g_subprocess_launcher_unsetenv(l, "DISPLAY");
      g_subprocess_launcher_unsetenv(l, "WAYLAND_DISPLAY");
    }
    if (!cwd.empty()) g_subprocess_launcher_set_cwd(l, cwd.c_str());
    return l;
  }

  GSubprocess* start(const std::string& exe, std::vector<std::string> args,
                     bool with_display = true, const std::string& cwd = {}) {
    GSubprocessLauncher* l = launcher(with_display, cwd);
    std::vector<const char*> argv{exe.c_str()};
    for (const auto& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    GError* error = nullptr;
    GSubprocess* process = g_subprocess_launcher_spawnv(l, argv.data(), &error);
    g_object_unref(l);
    EXPECT_NE(process, nullptr) << (error ? error->message : "");
    if (error) g_error_free(error);
    if (process) running_.push_back(process);
    return process;
  }

  // Waits for `process` to end (ending it after kPatience) and collects what it wrote.
  Outcome finish(GSubprocess* process) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (g_subprocess_get_identifier(process) != nullptr &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(50ms);
    }
    if (g_subprocess_get_identifier(process) != nullptr) {
      ADD_FAILURE() << "still running after " << kPatience.count() << " s";
      g_subprocess_force_exit(process);
    }
    Outcome outcome;
    gchar* out = nullptr;
    gchar* err = nullptr;
    g_subprocess_communicate_utf8(process, nullptr, nullptr, &out, &err, nullptr);
    outcome.out = out ? out : "";
    outcome.err = err ? err : "";
    g_free(out);
    g_free(err);
    if (g_subprocess_get_if_exited(process)) outcome.status = g_subprocess_get_exit_status(process);
    std::erase(running_, process);
    g_object_unref(process);
    return outcome;
  }

  Outcome run_to_end(const std::string& exe, std::vector<std::string> args, bool with_display,
                     const std::string& cwd = {}) {
    GSubprocess* process = start(exe, std::move(args), with_display, cwd);
    if (process == nullptr) return {};
    return finish(process);
  }

  std::vector<Json> events() const {
    std::vector<Json> list;
    std::ifstream in(events_);
    for (std::string line; std::getline(in, line);) list.push_back(Json::parse(line));
    return list;
  }

  // The nth event called `name`; gives up when `process` has ended without writing it.
  std::optional<Json> wait_for_event(const std::string& name, std::size_t nth = 0,
                                     GSubprocess* process = nullptr) const {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      const bool ended = process != nullptr && g_subprocess_get_identifier(process) == nullptr;
      std::size_t seen = 0;
      for (const auto& event : events()) {
        if (event.value("event", "") == name && seen++ == nth) return event;
      }
      if (ended) break;
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }

  static int quit_running_instance() {
    const char* argv[] = {"gdbus",
                          "call",
                          "--session",
                          "--dest",
                          kAppId,
                          "--object-path",
                          "/com/corvanel/desktop",
                          "--method",
                          "org.gtk.Actions.Activate",
                          "quit",
                          "[]",
                          "{}",
                          nullptr};
    int status = -1;
    g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr,
                 GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr, nullptr,
                 nullptr, nullptr, &status, nullptr);
    return status;
  }

  std::string root_;
  std::string events_;
  std::vector<GSubprocess*> running_;
};

TEST_F(StartupTest, LaterLaunchesReachTheRunningInstanceAndQuitExitsZero) {
  const std::string start_url = "dovirovaziv://auth/callback?code=first";
  GSubprocess* primary = start(kApp, {start_url});
  auto ready = wait_for_event("ready", 0, primary);
  ASSERT_TRUE(ready);
  EXPECT_EQ((*ready)["main_window"], true);
  // The URL the process was started with is announced once setup has subscribed.
  auto opened = wait_for_event("urls-opened");
  ASSERT_TRUE(opened);
  EXPECT_EQ((*opened)["urls"], Json::array({start_url}));

  // A later launch, without any display: handed over, exit 0.
  const std::string cwd = root_ + "/a dir";
  ASSERT_EQ(g_mkdir(cwd.c_str(), 0700), 0);
  const std::vector<std::string> args{"--help", "-x", "two words",
                                      "dovirovaziv://auth/callback?code=abc&state=x y"};
  Outcome second = run_to_end(kApp, args, /*with_display=*/false, cwd);
  EXPECT_EQ(second.status, 0) << second.err;
  auto handed = wait_for_event("second-instance");
  ASSERT_TRUE(handed);
  Json expected_argv = Json::array({kApp});
  for (const auto& a : args) expected_argv.push_back(a);
  EXPECT_EQ((*handed)["argv"], expected_argv);
  EXPECT_EQ((*handed)["cwd"], cwd);

  // The scheme is registered with the desktop: opening a URL starts a launch that hands it over.
  const std::string entry =
      root_ + "/XDG_DATA_HOME/applications/com.corvanel.desktop-url-handler.desktop";
  EXPECT_TRUE(g_file_test(entry.c_str(), G_FILE_TEST_IS_REGULAR)) << entry;
  GSubprocessLauncher* gio = launcher(false);
  gchar* mime_out = nullptr;
  GSubprocess* mime = g_subprocess_launcher_spawn(gio, nullptr, "gio", "mime",
                                                  "x-scheme-handler/dovirovaziv", nullptr);
  ASSERT_NE(mime, nullptr);
  g_subprocess_communicate_utf8(mime, nullptr, nullptr, &mime_out, nullptr, nullptr);
  EXPECT_NE(std::string(mime_out ? mime_out : "")
                .find("Default application for “x-scheme-handler/dovirovaziv”: "
                      "com.corvanel.desktop-url-handler.desktop"),
            std::string::npos)
      << (mime_out ? mime_out : "");
  g_free(mime_out);
  g_object_unref(mime);
  const std::string link = "dovirovaziv://auth/callback?code=xyz&state=a b";
  GSubprocess* open =
      g_subprocess_launcher_spawn(gio, nullptr, "gio", "open", link.c_str(), nullptr);
  ASSERT_NE(open, nullptr);
  EXPECT_TRUE(g_subprocess_wait_check(open, nullptr, nullptr));
  g_object_unref(open);
  g_object_unref(gio);
  auto linked = wait_for_event("second-instance", 1);
  ASSERT_TRUE(linked);
  EXPECT_EQ((*linked)["argv"], Json::array({kApp, link}));

  EXPECT_EQ(quit_running_instance(), 0);
  Outcome first = finish(primary);
  EXPECT_EQ(first.status, 0) << first.err;
}

// Callback URLs become one "oauth-callback" event each, whether the process was started with
// one or the desktop opened one through the registered scheme; an identical repeat emits none.
TEST_F(StartupTest, CallbackUrlsAreRelayedOnceEach) {
  const auto emits = [this] {
    std::vector<Json> list;
    for (const auto& event : events()) {
      if (event.value("event", "") == "emit") list.push_back(event);
    }
    return list;
  };
  const auto gio_open = [this](const std::string& url) {
    GSubprocessLauncher* gio = launcher(false);
    GSubprocess* open =
        g_subprocess_launcher_spawn(gio, nullptr, "gio", "open", url.c_str(), nullptr);
    g_object_unref(gio);
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(g_subprocess_wait_check(open, nullptr, nullptr));
    g_object_unref(open);
  };
  // Started with a callback: relayed in the parser's form (the space becomes %20).
  GSubprocess* primary = start(kApp, {"dovirovaziv://auth/callback?code=first&state=a b"});
  ASSERT_TRUE(wait_for_event("urls-opened", 0, primary));
  ASSERT_EQ(emits().size(), 1u);
  EXPECT_EQ(emits()[0]["name"], "oauth-callback");
  EXPECT_EQ(emits()[0]["payload"], R"("dovirovaziv://auth/callback?code=first&state=a%20b")");

  const std::string link = "dovirovaziv://auth/callback?code=x&state=y";
  gio_open(link);
  ASSERT_TRUE(wait_for_event("second-instance", 0, primary));
  ASSERT_EQ(emits().size(), 2u);
  EXPECT_EQ(Json::parse(emits()[1]["payload"].get<std::string>()), link);

  gio_open(link);
  ASSERT_TRUE(wait_for_event("second-instance", 1, primary));
  EXPECT_EQ(emits().size(), 2u);

  EXPECT_EQ(quit_running_instance(), 0);
  EXPECT_EQ(finish(primary).status, 0);
}

// Closing the window and Ctrl+Q both end the application with status 0.
TEST_F(StartupTest, ClosingTheLastWindowOrCtrlQExitsZero) {
  struct Case {
    const char* name;
    bool (*act)(const char* title);
  } cases[] = {{"close", close_window_titled}, {"ctrl+q", press_ctrl_q_in_window_titled}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    GSubprocess* app = start(kApp, {});
    ASSERT_TRUE(wait_for_event("ready", i, app)) << cases[i].name;
    // The window may reach the X server a moment after the setup step has run.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    bool acted = false;
    while (!(acted = cases[i].act("Corvanel")) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(acted) << cases[i].name;
    Outcome outcome = finish(app);
    EXPECT_EQ(outcome.status, 0) << cases[i].name << ": " << outcome.err;
  }
}

TEST_F(StartupTest, StartsWhenAnotherProcessHoldsTheBusName) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  ASSERT_NE(bus, nullptr) << error->message;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", kAppId, 4u /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  ASSERT_NE(reply, nullptr) << error->message;
  guint32 result = 0;
  g_variant_get(reply, "(u)", &result);
  g_variant_unref(reply);
  ASSERT_EQ(result, 1u);  // primary owner

  GSubprocess* app = start(kApp, {});
  auto ready = wait_for_event("ready", 0, app);
  EXPECT_TRUE(ready);
  EXPECT_TRUE(g_subprocess_get_identifier(app) != nullptr) << "exited early";
  g_subprocess_send_signal(app, SIGTERM);
  Outcome outcome = finish(app);
  EXPECT_EQ(outcome.status, -1) << "ended on its own: " << outcome.err;
  g_object_unref(bus);  // releases the name
}

// The record holds callback URLs with their codes: the shipped program does not even know the
// variable that would switch it on, while the recording variant does (so the check can fail).
TEST(ShippedProgram, CarriesNoStartupRecord) {
  const auto contains = [](const std::string& file, std::string_view needle) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(bytes.empty()) << file;
    return bytes.find(needle) != std::string::npos;
  };
  EXPECT_FALSE(contains(kShipped, "CORVANEL_TEST_EVENTS"));
  EXPECT_TRUE(contains(kApp, "CORVANEL_TEST_EVENTS"));
}

// The processes whose parent is `pid`.
std::vector<int> children_of(int pid) {
  std::vector<int> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // "pid (comm) state ppid ...": the command may hold spaces and parentheses.
    const auto end_of_comm = line.rfind(')');
    if (end_of_comm == std::string::npos) continue;
    std::istringstream rest(line.substr(end_of_comm + 1));
    std::string state;
    int parent = -1;
    rest >> state >> parent;
    if (parent == pid) found.push_back(std::stoi(name));
  }
  return found;
}

bool maps_file(int pid, std::string_view file_name) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.ends_with(file_name)) return true;
  }
  return false;
}

// Byte answers reach the page by descriptor only if the main view's web process has the page
// extension from beside the executable; without it they still arrive, only slower, so nothing
// else would notice it missing.
TEST_F(StartupTest, TheShippedProgramsWebProcessLoadsThePageExtension) {
  GSubprocess* app = start(kShipped, {});
  ASSERT_NE(app, nullptr);
  const int pid = std::stoi(g_subprocess_get_identifier(app));
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  bool loaded = false;
  while (!loaded && std::chrono::steady_clock::now() < deadline) {
    for (int child : children_of(pid)) loaded = loaded || maps_file(child, "/libcorvanel-page.so");
    if (!loaded) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(loaded);
  EXPECT_EQ(quit_running_instance(), 0);
  Outcome outcome = finish(app);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
}

TEST_F(StartupTest, FatalPathsExitWith101) {
  Outcome broken = run_to_end(kBrokenApp, {}, /*with_display=*/true);
  EXPECT_EQ(broken.status, 101) << broken.err;
  EXPECT_NE(broken.err.find("thread 'ctx-builder' failed: "), std::string::npos) << broken.err;
  EXPECT_NE(broken.err.find("error: the generated configuration failed during its creation\n"),
            std::string::npos)
      << broken.err;
  EXPECT_TRUE(events().empty());  // no window, no setup

  Outcome headless = run_to_end(kApp, {}, /*with_display=*/false);
  EXPECT_EQ(headless.status, 101) << headless.err;
  // Says what to do, not something that reads like a failed compile.
  EXPECT_NE(headless.err.find("error: cannot start the application: no display could be opened"),
            std::string::npos)
      << headless.err;
  EXPECT_NE(headless.err.find("scripts/with-display"), std::string::npos) << headless.err;
}

}  // namespace
}  // namespace corvanel
