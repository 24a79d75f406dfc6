// The capture commands as the application binds them, called on a worker while the main loop
// runs: the real controller, the real component and a fixture page on 127.0.0.2. Both files land
// in the private capture folder under their names, the answer keeps its field order, the login
// window is shown (and pressed) twice, and the opened audit log gets one line per step.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "capture/capture.h"
#include "gui/capture/capture_env.h"
#include "gui/capture/capture_support.h"
#include "gui/capture/fixture_server.h"
#include "gui/main_loop.h"

namespace corvanel::capture_test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLoginTitle = "Please log in, then click the banner at the top";

// A page 1200 px high: a blue band at the top, text below.
constexpr const char* kPage =
    "<!doctype html><html><head><meta charset='utf-8'><title>Pricing</title></head>"
    "<body style='margin:0;background:#ffffff;font:16px sans-serif'>"
    "<div style='height:200px;background:#1e50c8;color:#fff;padding:20px'>Corvanel pricing</div>"
    "<p style='margin:20px'>Three plans, billed monthly.</p>"
    "<div style='height:900px'></div></body></html>";

std::string stamp(std::chrono::system_clock::time_point t) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &utc);
  return text;
}

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

struct Called {
  std::expected<capture::CaptureResult, std::string> result;
  std::vector<std::string> stamps;  // the UTC seconds the call may have named its files by
  int presses = 0;
};

// Presses "✓ Capture" in the login window once its page has loaded; true when it pressed.
bool press_capture_when_loaded() {
  GtkWindow* window = find_window(kLoginTitle);
  if (window == nullptr) return false;
  GtkWidget* view =
      find_widget(GTK_WIDGET(window), [](GtkWidget* w) { return WEBKIT_IS_WEB_VIEW(w); });
  if (view == nullptr || webkit_web_view_is_loading(WEBKIT_WEB_VIEW(view)) ||
      webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view)) == nullptr) {
    return false;
  }
  GtkWidget* button = find_button(GTK_WIDGET(window), "✓ Capture");
  if (button == nullptr) return false;
  gtk_button_clicked(GTK_BUTTON(button));
  return true;
}

class CaptureCommandTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new FixtureServer("127.0.0.2");
    server_->server().Get("/pricing", [](const httplib::Request&, httplib::Response& r) {
      r.set_content(kPage, "text/html; charset=utf-8");
    });
    // The same page, but reading its title throws, so the extraction script fails.
    server_->server().Get("/throws", [](const httplib::Request&, httplib::Response& r) {
      r.set_content(std::string(kPage) +
                        "<script>Object.defineProperty(document, 'title', "
                        "{get() { throw new Error('no title here'); }});</script>",
                    "text/html; charset=utf-8");
    });
    server_->start();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    dirs_ = resolve_app_dirs("com.corvanel.desktop", test_root());
    app::bind_capture_bodies(bodies_, dirs_, std::nullopt);
    ASSERT_TRUE(bodies_.capture_with_chrome);
    ASSERT_TRUE(bodies_.capture_with_edge);
  }

  // Runs `body` with `params` on a worker while this (the main) thread runs the loop, pressing
  // the login window's capture button whenever it shows.
  Called call(const app::Body<capture::CaptureResult, capture::CaptureParams>& body,
              const capture::CaptureParams& params) {
    Called called{std::unexpected(std::string("not answered")), {}, 0};
    std::atomic<bool> done{false};
    const auto start = std::chrono::system_clock::now();
    Poller presser([&called] {
      if (press_capture_when_loaded()) ++called.presses;
      return false;  // keep watching: the window comes back for the second file
    });
    std::thread worker([&] {
      called.result = body(params);
      done = true;
    });
    const bool answered = gui_test::spin_until([&] { return done.load(); });
    if (!answered) ADD_FAILURE() << "the command did not answer";
    worker.join();
    const auto end = std::chrono::system_clock::now() + std::chrono::seconds(1);
    for (auto t = start; t <= end; t += std::chrono::seconds(1)) called.stamps.push_back(stamp(t));
    return called;
  }

  // What `run` prints to standard output.
  std::string printed_during(const std::function<void()>& run) {
    const fs::path printed = dirs_.log.parent_path() / "stdout.txt";
    fs::create_directories(printed.parent_path());
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    const int sink = ::open(printed.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(sink, 0);
    ::dup2(sink, STDOUT_FILENO);
    run();
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(sink);
    return read_file(printed);
  }

  // Opens the audit log afresh and answers its path.
  fs::path fresh_audit_log() {
    EXPECT_TRUE(bodies_.init_snapshot_audit_log);
    EXPECT_TRUE(bodies_.init_snapshot_audit_log());
    const fs::path log = dirs_.log / "enterprise_snapshot_audit.jsonl";
    std::error_code ec;
    fs::remove(log, ec);  // other tests of this process may have written to it
    return log;
  }

  static std::vector<OrderedJson> audit_lines(const fs::path& log) {
    std::vector<OrderedJson> lines;
    std::istringstream in(read_file(log));
    for (std::string line; std::getline(in, line);) lines.push_back(OrderedJson::parse(line));
    return lines;
  }

  // The result's JSON text is exactly the expected one for `url` with both files in the folder.
  void expect_captured(const Called& called, const std::string& url, const std::string& name_part,
                       int width = 800) {
    ASSERT_TRUE(called.result) << called.result.error();
    const capture::CaptureResult& r = *called.result;
    ASSERT_TRUE(r.snapshot_path.has_value());
    const fs::path png(*r.snapshot_path);
    const std::string name = png.filename().string();
    // snapshot_<stamp>_<name part>.png with a stamp of the call's time.
    ASSERT_TRUE(name.starts_with("snapshot_") && name.size() > 25) << name;
    const std::string when = name.substr(9, 15);
    EXPECT_NE(std::find(called.stamps.begin(), called.stamps.end(), when), called.stamps.end())
        << name;
    const fs::path folder = fs::canonical(dirs_.capture);
    const fs::path json = folder / ("snapshot_" + when + "_" + name_part + ".json");
    EXPECT_EQ(png, folder / ("snapshot_" + when + "_" + name_part + ".png"));
    EXPECT_EQ(dump_json(write_value(r)),
              R"({"success":true,"snapshot_path":)" + dump_json(Json(png.string())) +
                  R"(,"properties_path":)" + dump_json(Json(json.string())) + R"(,"url":)" +
                  dump_json(Json(url)) + R"(,"required_auth":false,"error":null})");
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(mode_of(png), 0600u);
    EXPECT_EQ(mode_of(json), 0600u);
    const auto image = read_png(png);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, width);
    EXPECT_GE(image->height, 2000);  // no length: the controller asks for at least 2000
    EXPECT_TRUE(looks_like(image->at(width / 2, 100), 0x1e, 0x50, 0xc8));
    EXPECT_TRUE(looks_like(image->at(width / 2, 1800), 0xff, 0xff, 0xff));
    const Json properties = Json::parse(read_file(json), nullptr, false);
    EXPECT_TRUE(properties.is_object()) << read_file(json).substr(0, 200);
  }

  static FixtureServer* server_;
  AppDirs dirs_;
  app::CommandBodies bodies_;
};

FixtureServer* CaptureCommandTest::server_ = nullptr;

TEST_F(CaptureCommandTest, WithoutLoginBothFilesLandInThePrivateFolder) {
  const std::string url = server_->url("/pricing");
  const Called called =
      call(bodies_.capture_with_chrome, {.url = url, .width = 800, .skip_login = true});
  expect_captured(called, url, "http127002" + std::to_string(server_->port()) + "pricing");
  EXPECT_EQ(called.presses, 0);
  if (std::getenv("CORVANEL_TEST_KEEP_CAPTURE") != nullptr && called.result) {
    fs::copy_file(*called.result->snapshot_path, std::getenv("CORVANEL_TEST_KEEP_CAPTURE"),
                  fs::copy_options::overwrite_existing);
  }
}

TEST_F(CaptureCommandTest, WithLoginTheWindowIsPressedOncePerFile) {
  const std::string url = server_->url("/pricing");
  const Called called =
      call(bodies_.capture_with_edge, {.url = url, .width = 800, .skip_login = false});
  expect_captured(called, url, "http127002" + std::to_string(server_->port()) + "pricing");
  EXPECT_EQ(called.presses, 2);
  EXPECT_EQ(find_window(kLoginTitle), nullptr);
}

TEST_F(CaptureCommandTest, OpenedAuditLogGetsOneLinePerStepWithoutSecrets) {
  // Whatever the page asks for, a refused address ends the call before anything is written.
  for (const auto* body : {&bodies_.capture_with_chrome, &bodies_.capture_with_edge}) {
    const auto refused = (*body)({.url = "http://127.0.0.1/"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Internal URLs not allowed in production");
  }
  const fs::path log = fresh_audit_log();

  const std::string port = std::to_string(server_->port());
  const std::string url = "http://ann:pw-s3cret@127.0.0.2:" + port + "/pricing?token=t0ken&x=1";
  std::optional<Called> called;
  const std::string progress = printed_during([&] {
    called = call(bodies_.capture_with_chrome,
                  {.url = url, .user_email = "ann@example.com", .skip_login = true});
  });
  // No width asked for: the command's 1512.
  expect_captured(*called, url, "http127002" + port + "pricing", 1512);
  // The properties file is uploaded as it is: its address is masked too.
  const std::string properties = read_file(*called->result->properties_path);
  EXPECT_NE(properties.find(R"("url":"http://127.0.0.2:)" + port + R"(/pricing?token=&x=")"),
            std::string::npos);
  EXPECT_EQ(properties.find("s3cret"), std::string::npos);
  EXPECT_EQ(properties.find("t0ken"), std::string::npos);
  EXPECT_NE(
      progress.find("URL queued for capture: http://127.0.0.2:" + port + "/pricing?token=&x=\n"),
      std::string::npos)
      << progress;
  EXPECT_NE(progress.find("   Page loaded: http://127.0.0.2:" + port + "/pricing?token=&x=\n"),
            std::string::npos)
      << progress;
  EXPECT_EQ(progress.find("s3cret"), std::string::npos) << progress;
  EXPECT_EQ(progress.find("t0ken"), std::string::npos) << progress;

  const std::string text = read_file(log);
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
  EXPECT_EQ(text.find("t0ken"), std::string::npos);
  const std::vector<OrderedJson> lines = audit_lines(log);
  ASSERT_EQ(lines.size(), 4u) << text;
  const std::vector<std::pair<std::string, Json>> expected = {
      {"capture_initiated", "width=1512, length=None, skip_login=true"},
      {"snapshot_captured", nullptr},
      {"snapshot_captured", "Page properties (DOM, styles, layout) extracted"},
      {"web_view_closed", nullptr}};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const OrderedJson& line = lines[i];
    std::vector<std::string> keys;
    for (const auto& item : line.items()) keys.push_back(item.key());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"timestamp", "user_id", "url", "action", "platform",
                                        "engine", "app_version", "environment", "error_message"}));
    EXPECT_EQ(line["user_id"], "ann@example.com");
    EXPECT_EQ(line["url"], "http://127.0.0.2:" + port + "/pricing?token=&x=");
    EXPECT_EQ(line["action"], expected[i].first);
    EXPECT_EQ(line["engine"], "WKWebView");
    EXPECT_TRUE(line["environment"].is_null());
    EXPECT_EQ(line["error_message"].dump(), expected[i].second.dump());
  }
  EXPECT_EQ(mode_of(log), 0600u);
}

// A page script that throws names the page in its error: the audit entry and the progress
// line show that address masked like the entry's `url`, and the capture still succeeds.
TEST_F(CaptureCommandTest, AScriptErrorReachesTheAuditLogMasked) {
  const fs::path log = fresh_audit_log();
  const std::string port = std::to_string(server_->port());
  const std::string url = "http://ann:pw-s3cret@127.0.0.2:" + port + "/throws?token=SECRET123";
  std::optional<Called> called;
  const std::string progress = printed_during([&] {
    called = call(bodies_.capture_with_chrome, {.url = url, .width = 800, .skip_login = true});
  });
  ASSERT_TRUE(called->result) << called->result.error();
  EXPECT_TRUE(called->result->success);
  EXPECT_FALSE(called->result->properties_path.has_value());
  EXPECT_NE(progress.find("   Property extraction failed: JS evaluation failed: "),
            std::string::npos)
      << progress;
  EXPECT_EQ(progress.find("SECRET123"), std::string::npos) << progress;
  EXPECT_EQ(progress.find("s3cret"), std::string::npos) << progress;
  const std::vector<OrderedJson> lines = audit_lines(log);
  ASSERT_EQ(lines.size(), 4u) << read_file(log);
  EXPECT_EQ(lines[2]["action"], "operation_failed");
  const std::string message = lines[2]["error_message"];
  EXPECT_TRUE(message.starts_with("Property extraction failed: JS evaluation failed: ")) << message;
  EXPECT_NE(message.find("no title here"), std::string::npos) << message;
  // The engine names the document by its address: here in the masked form.
  EXPECT_NE(message.find("127.0.0.2:" + port + "/throws?token=:"), std::string::npos) << message;
  EXPECT_EQ(read_file(log).find("SECRET123"), std::string::npos) << read_file(log);
  EXPECT_EQ(read_file(log).find("s3cret"), std::string::npos);
}

// A port the engine will not load never becomes a blank capture: the command fails with the
// navigation text and leaves no file.
TEST_F(CaptureCommandTest, ARefusedPortFailsTheCommand) {
  for (const char* port : {"1", "6000", "10080"}) {
    SCOPED_TRACE(port);
    const std::string url = std::string("http://127.0.0.2:") + port + "/";
    const Called called =
        call(bodies_.capture_with_chrome, {.url = url, .width = 800, .skip_login = true});
    ASSERT_FALSE(called.result);
    EXPECT_EQ(called.result.error(),
              "Provisional navigation failed: Not allowed to use restricted network port");
    const std::string name_part = std::string("http127002") + port;
    for (const auto& entry : fs::directory_iterator(dirs_.capture)) {
      EXPECT_EQ(entry.path().filename().string().find("_" + name_part + "."), std::string::npos)
          << entry.path();
    }
  }
}

}  // namespace
}  // namespace corvanel::capture_test
