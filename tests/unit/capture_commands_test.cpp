// The audit-log and browser-profile commands as the page calls them: Router -> command table ->
// bodies bound over private application folders, run inline.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "app/app.h"
#include "capture/capture.h"
#include "support/app_folders.h"
#include "support/temp_dir.h"

namespace corvanel::app {
namespace {

namespace fs = std::filesystem;

class CaptureCommands : public testing::Test {
 protected:
  void SetUp() override {
    root_ = test_support::make_temp_dir("corvanel-capture-commands");
    ASSERT_FALSE(root_.empty());
    dirs_ = test_support::app_folders_under(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  std::shared_ptr<const CommandBodies> bind(std::optional<std::string> chrome_override) const {
    auto bodies = std::make_shared<CommandBodies>();
    bind_capture_bodies(*bodies, dirs_, std::move(chrome_override));
    return bodies;
  }

  static framework::Reply call(std::shared_ptr<const CommandBodies> bodies, const std::string& name,
                               const std::string& payload = "{}") {
    std::optional<framework::Reply> answer;
    framework::Router router(
        make_invoke_handler(std::move(bodies), std::make_shared<framework::InlineWorkQueue>()));
    framework::Invocation invocation{
        .command = name, .payload_text = payload, .window_label = "main"};
    router.on_page_call(std::move(invocation),
                        framework::Responder([&](framework::Reply reply) { answer = reply; }));
    return answer.value_or(framework::Reply{false, "<no answer>"});
  }

  fs::path root_;
  AppDirs dirs_;
};

TEST_F(CaptureCommands, InitSnapshotAuditLogOpensTheLogInTheLogFolder) {
  fs::remove_all(dirs_.log);  // the command makes the folder
  const framework::Reply opened = call(bind(std::nullopt), "init_snapshot_audit_log");
  ASSERT_TRUE(opened.ok) << opened.text;
  EXPECT_EQ(opened.text, "null");
  EXPECT_TRUE(fs::is_directory(dirs_.log));

  ASSERT_TRUE(capture::audit_log("ann@example.com", "https://example.com/",
                                 capture::AuditAction::kWebViewClosed, "WKWebView", std::nullopt,
                                 std::nullopt));
  std::ifstream in(dirs_.log / "enterprise_snapshot_audit.jsonl");
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  const Json event = Json::parse(line);
  EXPECT_EQ(event["action"], "web_view_closed");
  EXPECT_EQ(event["platform"], "Linux");
}

TEST_F(CaptureCommands, InitSnapshotAuditLogReportsFolderFailures) {
  dirs_.log.clear();
  const framework::Reply unknown = call(bind(std::nullopt), "init_snapshot_audit_log");
  EXPECT_FALSE(unknown.ok);
  EXPECT_TRUE(unknown.text.starts_with("Failed to get log directory: ")) << unknown.text;

  std::ofstream(root_ / "blocked") << "a file";
  dirs_.log = root_ / "blocked/logs";
  const framework::Reply blocked = call(bind(std::nullopt), "init_snapshot_audit_log");
  EXPECT_FALSE(blocked.ok);
  EXPECT_EQ(blocked.text, "Failed to create audit log directory: Not a directory");
}

TEST_F(CaptureCommands, BrowserProfileCommands) {
  const fs::path chrome = dirs_.chrome_user_data;
  EXPECT_EQ(call(bind(std::nullopt), "check_chrome_profile_access").text,
            "Chrome User Data directory not found for this platform");
  EXPECT_EQ(call(bind(std::nullopt), "get_effective_chrome_user_data_dir").text,
            "Chrome user-data-dir could not be determined");

  fs::create_directories(chrome / "Default");
  std::ofstream(chrome / "Default" / "Preferences") << "{}";
  std::ofstream(chrome / "Local State") << "{}";
  const framework::Reply report = call(bind(std::nullopt), "check_chrome_profile_access");
  ASSERT_TRUE(report.ok) << report.text;
  EXPECT_EQ(Json::parse(report.text), "✅ Chrome User Data accessible at: \"" + chrome.string() +
                                          "\"\n\n📁 Found 1 profile(s): [\"Default\"]");
  const framework::Reply effective = call(bind(std::nullopt), "get_effective_chrome_user_data_dir");
  ASSERT_TRUE(effective.ok);
  EXPECT_EQ(Json::parse(effective.text), chrome.string());

  const framework::Reply overridden =
      call(bind("/srv/other chrome"), "get_effective_chrome_user_data_dir");
  ASSERT_TRUE(overridden.ok);
  EXPECT_EQ(Json::parse(overridden.text), "/srv/other chrome");
}

}  // namespace
}  // namespace corvanel::app
