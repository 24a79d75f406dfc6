// The update notice in the running application: a local update server offers a newer version
// signed with a key made by Debian's minisign for this test; the window shows the notice, the
// download's progress and the install, and the process restarts in place into the installed
// executable. Every run works on copies of the application in the test's own folder.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "e2e/running_app.h"
#include "support/text_file.h"
#include "unit/updater_signing.h"

namespace corvanel::e2e {
namespace {

namespace fs = std::filesystem;
using test_support::read_text_file;
using test_support::write_file;

const std::string kServer = CORVANEL_BINARY_DIR "/devstack/update/corvanel-update-server";
const std::string kPublish = CORVANEL_SOURCE_DIR "/devstack/update/publish.mjs";

// The update server on a free loopback port, for the life of the object.
class UpdateServer {
 public:
  UpdateServer(const std::string& root, const std::string& log, int chunk_delay_ms) {
    fs::create_directories(root);
    const std::string delay = std::to_string(chunk_delay_ms);
    process_ = g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE, nullptr, kServer.c_str(), "--root",
                                root.c_str(), "--port", "0", "--chunk-delay-ms", delay.c_str(),
                                "--log", log.c_str(), nullptr);
    if (process_ == nullptr) return;
    GDataInputStream* out = g_data_input_stream_new(g_subprocess_get_stdout_pipe(process_));
    char* line = g_data_input_stream_read_line(out, nullptr, nullptr, nullptr);
    if (line != nullptr) {
      const std::string text(line);
      const auto colon = text.rfind(':');
      if (text.starts_with("listening ") && colon != std::string::npos) {
        base_ = "http://127.0.0.1:" + text.substr(colon + 1) + "/updates";
      }
      g_free(line);
    }
    g_object_unref(out);
  }
  ~UpdateServer() {
    if (process_ == nullptr) return;
    g_subprocess_force_exit(process_);
    g_subprocess_wait(process_, nullptr, nullptr);
    g_object_unref(process_);
  }
  const std::string& base() const { return base_; }

 private:
  GSubprocess* process_ = nullptr;
  std::string base_;
};

bool publish(const test_support::SigningKey& key, const std::string& package,
             const std::string& version, const std::string& out, const std::string& base) {
  return test_support::run_quiet(std::string("'") + NODE_EXECUTABLE + "' '" + kPublish +
                                 "' --key '" + key.secret_path() + "' --package '" + package +
                                 "' --version " + version + " --out '" + out + "' --base-url '" +
                                 base + "' --notes 'Faster captures and a calmer window.'");
}

Json read_json(const std::string& path) {
  Json value = Json::parse(read_text_file(path), nullptr, false);
  return value.is_discarded() ? Json::object() : value;
}

bool any_state(const Json& report, const std::string& needle) {
  for (const auto& s : report.value("states", Json::array())) {
    if (s.get<std::string>().find(needle) != std::string::npos) return true;
  }
  return false;
}

// Whether a "Downloading... X MB" text with X above zero was shown.
bool showed_progress(const Json& report) {
  static const std::regex progress(R"(Downloading\.\.\. (\d+\.\d) MB)");
  for (const auto& s : report.value("states", Json::array())) {
    std::smatch m;
    const std::string text = s.get<std::string>();
    if (std::regex_search(text, m, progress) && std::stod(m[1].str()) > 0) return true;
  }
  return false;
}

// The process id that owns the application's bus name, or 0.
unsigned bus_owner_pid() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return 0;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "GetConnectionUnixProcessID", g_variant_new("(s)", "com.corvanel.desktop"),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  unsigned pid = 0;
  if (reply != nullptr) {
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return pid;
}

class UpdateE2e : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(sandbox_.root().empty());
    ASSERT_TRUE(key_.ok()) << "minisign could not make a key pair";
    fs::create_directories(app_dir_);
    fs::create_directories(shots_);
    fs::copy_file(kProbeApp, installed_);
    fs::copy_file(kProbeApp, next_);
    original_ = read_text_file(installed_);
  }

  // The new version's package: a launcher that records how it was started and then runs the
  // application as version 9.9.9, padded so that its download takes a while.
  std::string make_package() {
    const std::string package = sandbox_.root() + "/package";
    std::string script = "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$0\" > '" + marker_ +
                         "'\nCORVANEL_E2E_VERSION=9.9.9 exec '" + next_ + "' \"$@\"\n";
    const std::string padding = "#" + std::string(1023, 'x') + "\n";
    while (script.size() < 3u * 1024 * 1024) script += padding;
    write_file(package, script);
    return script;
  }

  std::map<std::string, std::string> env(const std::string& endpoint, bool click) const {
    return {{"CORVANEL_E2E_MODE", "update"},
            {"CORVANEL_E2E_UPDATE_ENDPOINT", endpoint},
            {"CORVANEL_E2E_UPDATE_PUBKEY", key_.setting()},
            {"CORVANEL_E2E_SHOTS", shots_},
            {"CORVANEL_E2E_CLICK", click ? "1" : ""},
            {"CORVANEL_E2E_VERSION", ""}};
  }

  std::string report_path(const std::string& version) const {
    return sandbox_.report_path() + "." + version;
  }

  Sandbox sandbox_;
  test_support::SigningKey key_{sandbox_.root(), "release"};
  std::string app_dir_ = sandbox_.root() + "/app";
  std::string installed_ = app_dir_ + "/corvanel";
  std::string next_ = app_dir_ + "/corvanel-next";
  std::string shots_ = sandbox_.root() + "/shots";
  std::string marker_ = sandbox_.root() + "/restarted";
  std::string log_ = sandbox_.root() + "/requests.log";
  std::string original_;
};

TEST_F(UpdateE2e, NoticeProgressInstallAndRestartInPlace) {
  UpdateServer server(sandbox_.root() + "/updates", log_, 40);
  ASSERT_FALSE(server.base().empty()) << "the update server did not start";
  const std::string package = make_package();
  ASSERT_TRUE(publish(key_, sandbox_.root() + "/package", "9.9.9", sandbox_.root() + "/updates",
                      server.base()));

  RunningApp app(sandbox_, env(server.base() + "/latest.json", true), installed_);
  ASSERT_TRUE(app.started());
  // In stages, each with the full patience: a loaded machine makes the whole run slow.
  ASSERT_TRUE(app.wait_for([&] {
    return any_state(read_json(report_path("0.1.3")), "Update Now");
  })) << "no notice";
  ASSERT_TRUE(app.wait_for([&] { return read_json(report_path("9.9.9")).contains("version"); }))
      << "no restarted instance reported";
  ASSERT_TRUE(app.wait_for([&] { return read_json(report_path("9.9.9")).contains("shots"); }))
      << "the restarted instance did not settle";

  const Json before = read_json(report_path("0.1.3"));
  const Json after = read_json(report_path("9.9.9"));
  // The notice, its progress and the install, as the page showed them.
  EXPECT_TRUE(any_state(before, "Update Available\nVersion 9.9.9")) << before.dump(2);
  EXPECT_TRUE(any_state(before, "Faster captures and a calmer window.")) << before.dump(2);
  EXPECT_TRUE(any_state(before, "Downloading update...")) << before.dump(2);
  // "Installing... App will restart" shows only from the end of the install until the restart
  // replaces the process, a few milliseconds here: too short for a poll to catch reliably.
  EXPECT_TRUE(showed_progress(before)) << before.dump(2);
  for (const char* shot : {"0.1.3-notice.png", "0.1.3-progress.png", "9.9.9-settled.png"}) {
    EXPECT_TRUE(fs::exists(shots_ + "/" + shot)) << shot;
  }
  // Installed over the executable, restarted in the same process with argv[0] only.
  EXPECT_EQ(read_text_file(installed_), package);
  EXPECT_EQ(fs::status(installed_).permissions() & fs::perms::all, fs::perms(0755));
  EXPECT_EQ(read_text_file(marker_), "0\n" + installed_ + "\n");
  EXPECT_EQ(after.value("version", ""), "9.9.9");
  EXPECT_EQ(after.value("pid", -1), before.value("pid", -2));
  // The restarted process is the single instance that later launches hand over to.
  EXPECT_EQ(bus_owner_pid(), static_cast<unsigned>(after.value("pid", 0)));
  // Nothing newer than 9.9.9 is offered, so no notice after the restart.
  EXPECT_TRUE(after["card"].is_null()) << after.dump(2);
  EXPECT_NE(read_text_file(log_).find("GET /updates/latest.json 200"), std::string::npos);
  EXPECT_NE(read_text_file(log_).find("GET /updates/corvanel-9.9.9 200"), std::string::npos);
  for (const auto& entry : fs::directory_iterator(app_dir_)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << "left: " << entry.path();
  }
  EXPECT_EQ(app.quit(), 0);
}

TEST_F(UpdateE2e, CardShowsProgressBarAtTheBottomRight) {
  UpdateServer server(sandbox_.root() + "/updates", log_, 0);
  ASSERT_FALSE(server.base().empty());
  make_package();
  ASSERT_TRUE(publish(key_, sandbox_.root() + "/package", "9.9.9", sandbox_.root() + "/updates",
                      server.base()));
  RunningApp app(sandbox_, env(server.base() + "/latest.json", false), installed_);
  ASSERT_TRUE(app.wait_for([&] {
    const Json r = read_json(report_path("0.1.3"));
    return r["card"].is_object() && r.contains("shots");
  }));
  const Json card = read_json(report_path("0.1.3"))["card"];
  EXPECT_TRUE(card.value("visible", false)) << card.dump();
  EXPECT_EQ(card.value("right", -1), 16);
  EXPECT_EQ(card.value("bottom", -1), 16);
  EXPECT_EQ(app.quit(), 0);
}

TEST_F(UpdateE2e, ModifiedPackageIsRefusedAndNothingIsInstalled) {
  UpdateServer server(sandbox_.root() + "/updates", log_, 0);
  ASSERT_FALSE(server.base().empty());
  std::string package = make_package();
  ASSERT_TRUE(publish(key_, sandbox_.root() + "/package", "9.9.9", sandbox_.root() + "/updates",
                      server.base()));
  package[package.size() / 2] ^= 1;
  write_file(sandbox_.root() + "/updates/corvanel-9.9.9", package);

  RunningApp app(sandbox_, env(server.base() + "/latest.json", true), installed_);
  ASSERT_TRUE(app.wait_for([&] {
    return any_state(read_json(report_path("0.1.3")), "The update's signature does not verify");
  })) << read_text_file(report_path("0.1.3"));
  const Json report = read_json(report_path("0.1.3"));
  EXPECT_TRUE(any_state(report, "does not verify\nLater\nUpdate Now")) << report.dump(2);
  EXPECT_EQ(read_text_file(installed_), original_);
  EXPECT_FALSE(fs::exists(marker_));
  for (const auto& entry : fs::directory_iterator(app_dir_)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << "left: " << entry.path();
  }
  EXPECT_EQ(app.quit(), 0);
}

TEST_F(UpdateE2e, EmptyEndpointMakesNoRequest) {
  UpdateServer server(sandbox_.root() + "/updates", log_, 0);
  ASSERT_FALSE(server.base().empty());
  make_package();
  ASSERT_TRUE(publish(key_, sandbox_.root() + "/package", "9.9.9", sandbox_.root() + "/updates",
                      server.base()));
  RunningApp app(sandbox_, env("", false), installed_);
  // The settled shot is taken 5 s after the page loaded, past the first check at 3 s.
  ASSERT_TRUE(app.wait_for(
      [&] { return read_json(report_path("0.1.3")).value("shots", Json::array()).size() > 0; }));
  EXPECT_TRUE(read_json(report_path("0.1.3"))["card"].is_null());
  EXPECT_EQ(read_text_file(log_), "");
  EXPECT_EQ(app.quit(), 0);
}

}  // namespace
}  // namespace corvanel::e2e
