// The capture audit log against real files in a private folder. The log's path is process-wide
// state that nothing clears, so the case that needs it unset comes first in this file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/base.h"
#include "capture/capture.h"
#include "capture/internal/audit_record.h"
#include "support/temp_dir.h"

namespace corvanel::capture {
namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;

std::vector<std::string> read_lines(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::expected<void, std::string> entry(std::string_view message = "m") {
  return audit_log("ann@example.com", "https://example.com/pricing", AuditAction::kCaptureInitiated,
                   "WKWebView", std::nullopt, std::string(message));
}

class AuditLog : public testing::Test {
 protected:
  void SetUp() override {
    root_ = test_support::make_temp_dir("corvanel-audit");
    ASSERT_FALSE(root_.empty());
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
};

TEST_F(AuditLog, BeforeInitRefusesAndCreatesNoFile) {
  const auto refused = entry();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Audit log not initialized. Call init_audit_log first.");
  EXPECT_TRUE(fs::is_empty(root_));
}

TEST_F(AuditLog, InitCreatesPrivateFoldersButNotTheFile) {
  const fs::path dir = root_ / "state/app/logs";
  ASSERT_TRUE(init_audit_log(dir));
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_FALSE(fs::exists(dir / "enterprise_snapshot_audit.jsonl"));
  for (const fs::path& made : {root_ / "state", root_ / "state/app", dir}) {
    struct stat st {};
    ASSERT_EQ(::stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
  }

  ASSERT_TRUE(entry());
  struct stat st {};
  ASSERT_EQ(::stat((dir / "enterprise_snapshot_audit.jsonl").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(AuditLog, InitFailsWhenTheFolderCannotBeMade) {
  std::ofstream(root_ / "file") << "x";
  for (const fs::path& dir : {root_ / "file", root_ / "file/logs"}) {
    const auto refused = init_audit_log(dir);
    ASSERT_FALSE(refused) << dir;
    EXPECT_EQ(refused.error(), "Failed to create audit log directory: Not a directory") << dir;
  }
}

TEST_F(AuditLog, AnEntryIsOneCompactLineWithTheKeysInOrder) {
  ASSERT_TRUE(init_audit_log(root_));
  const auto before = system_clock::now();
  ASSERT_TRUE(audit_log("ann@example.com", "https://example.com/pricing",
                        AuditAction::kCaptureInitiated, "WKWebView", std::nullopt,
                        "width=1512, length=Some(3200), skip_login=false"));
  const std::vector<std::string> lines = read_lines(root_ / "enterprise_snapshot_audit.jsonl");
  ASSERT_EQ(lines.size(), 1u);
  const std::regex shape(
      R"re(\{"timestamp":"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?Z)",)re"
      R"re("user_id":"ann@example.com","url":"https://example.com/pricing",)re"
      R"re("action":"capture_initiated","platform":"Linux","engine":"WKWebView",)re"
      R"re("app_version":"0\.1\.3","environment":null,)re"
      R"re("error_message":"width=1512, length=Some\(3200\), skip_login=false"\})re");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(lines[0], match, shape)) << lines[0];
  // The time is the call's, to the second.
  const std::string date = match[1].str().substr(0, 19);
  const auto earliest = audit_timestamp(std::chrono::floor<std::chrono::seconds>(before));
  EXPECT_GE(date, earliest.substr(0, 19));
}

TEST(AuditLine, FixedClockGivesTheWholeLine) {
  using namespace std::chrono;
  const system_clock::time_point time(sys_days(year(2025) / 11 / 12) + hours(9) + minutes(30) +
                                      seconds(5) + nanoseconds(123456789));
  EXPECT_EQ(
      audit_line(time, "ann@example.com", "https://example.com/pricing",
                 AuditAction::kCaptureInitiated, "WKWebView", std::nullopt,
                 "width=1512, length=Some(3200), skip_login=false"),
      R"({"timestamp":"2025-11-12T09:30:05.123456789Z","user_id":"ann@example.com",)"
      R"("url":"https://example.com/pricing","action":"capture_initiated","platform":"Linux",)"
      R"("engine":"WKWebView","app_version":"0.1.3","environment":null,)"
      R"("error_message":"width=1512, length=Some(3200), skip_login=false"})"
      "\n");
  EXPECT_EQ(audit_line(time, "unknown", "https://例え.jp/ページ", AuditAction::kWebViewClosed,
                       "WKWebView", "staging", std::nullopt),
            R"({"timestamp":"2025-11-12T09:30:05.123456789Z","user_id":"unknown",)"
            R"("url":"https://例え.jp/ページ","action":"web_view_closed","platform":"Linux",)"
            R"("engine":"WKWebView","app_version":"0.1.3","environment":"staging",)"
            R"("error_message":null})"
            "\n");
}

TEST(AuditLine, ActionNames) {
  const std::pair<AuditAction, std::string> names[] = {
      {AuditAction::kCaptureInitiated, "capture_initiated"},
      {AuditAction::kAuthenticationRequired, "authentication_required"},
      {AuditAction::kAuthenticationCompleted, "authentication_completed"},
      {AuditAction::kSnapshotCaptured, "snapshot_captured"},
      {AuditAction::kOperationFailed, "operation_failed"},
      {AuditAction::kWebViewClosed, "web_view_closed"},
  };
  for (const auto& [action, name] : names) {
    const Json line = Json::parse(
        audit_line(system_clock::time_point{}, "u", "https://a.example/", action, "e", {}, {}));
    EXPECT_EQ(line["action"], name);
  }
}

TEST(AuditLine, TimestampFractionHasTheFewestExactDigits) {
  using namespace std::chrono;
  const auto base = sys_days(year(2026) / 1 / 2) + hours(3) + minutes(4) + seconds(5);
  const struct {
    nanoseconds fraction;
    std::string text;
  } cases[] = {
      {nanoseconds(0), "2026-01-02T03:04:05Z"},
      {milliseconds(123), "2026-01-02T03:04:05.123Z"},
      {milliseconds(100), "2026-01-02T03:04:05.100Z"},
      {milliseconds(1), "2026-01-02T03:04:05.001Z"},
      {microseconds(123456), "2026-01-02T03:04:05.123456Z"},
      {microseconds(1), "2026-01-02T03:04:05.000001Z"},
      {nanoseconds(123456789), "2026-01-02T03:04:05.123456789Z"},
      {nanoseconds(1), "2026-01-02T03:04:05.000000001Z"},
      {nanoseconds(999999999), "2026-01-02T03:04:05.999999999Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(audit_timestamp(system_clock::time_point(base + c.fraction)), c.text);
  }
  EXPECT_EQ(audit_timestamp(system_clock::time_point{}), "1970-01-01T00:00:00Z");
}

TEST(AuditLine, TextIsEscapedOnOneLine) {
  const std::string line = audit_line(system_clock::time_point{}, "a\"b", "https://a.example/",
                                      AuditAction::kOperationFailed, "WKWebView", std::nullopt,
                                      "first\nsecond\\third\t\x01 bad\xff");
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  EXPECT_NE(line.find(R"("user_id":"a\"b")"), std::string::npos) << line;
  EXPECT_NE(line.find(R"("error_message":"first\nsecond\\third\t\u0001 bad)"
                      "\xEF\xBF\xBD\"}"),
            std::string::npos)
      << line;
}

TEST(AuditLine, UserInfoIsLeftOutOfTheAddress) {
  const struct {
    std::string given;
    std::string written;
  } cases[] = {
      {"https://ann:s3cret@example.com/p?q=1", "https://example.com/p?q=1"},
      {"https://ann@example.com/", "https://example.com/"},
      {"https://:pw@example.com/", "https://example.com/"},
      {"http://u:p@127.0.0.2:8080/x#f", "http://127.0.0.2:8080/x#f"},
      // Without user-info the caller's text is kept as it is, even where parsing would tidy it.
      {"HTTPS://Example.com/a/../b", "HTTPS://Example.com/a/../b"},
      {"https://example.com/search?q=a@b", "https://example.com/search?q=a@b"},
      {"not a url", "not a url"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(address_for_audit(c.given), c.written) << c.given;
    const Json line = Json::parse(audit_line(system_clock::time_point{}, "u", c.given,
                                             AuditAction::kCaptureInitiated, "e", {}, {}));
    EXPECT_EQ(line["url"], c.written);
  }
}

TEST_F(AuditLog, AddressWithPasswordNeverReachesTheFile) {
  ASSERT_TRUE(init_audit_log(root_));
  ASSERT_TRUE(audit_log("ann@example.com", "https://ann:hunter2@example.com/p",
                        AuditAction::kCaptureInitiated, "WKWebView", std::nullopt, std::nullopt));
  const std::string text = read_all(root_ / "enterprise_snapshot_audit.jsonl");
  EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("url":"https://example.com/p")"), std::string::npos) << text;
}

TEST_F(AuditLog, ASecondInitRedirectsLaterEntries) {
  const fs::path first = root_ / "first";
  const fs::path second = root_ / "second";
  ASSERT_TRUE(init_audit_log(first));
  ASSERT_TRUE(entry("one"));
  ASSERT_TRUE(init_audit_log(second));
  ASSERT_TRUE(entry("two"));
  ASSERT_TRUE(entry("three"));
  const auto first_lines = read_lines(first / "enterprise_snapshot_audit.jsonl");
  const auto second_lines = read_lines(second / "enterprise_snapshot_audit.jsonl");
  ASSERT_EQ(first_lines.size(), 1u);
  EXPECT_EQ(Json::parse(first_lines[0])["error_message"], "one");
  ASSERT_EQ(second_lines.size(), 2u);
  EXPECT_EQ(Json::parse(second_lines[0])["error_message"], "two");
  EXPECT_EQ(Json::parse(second_lines[1])["error_message"], "three");
}

TEST_F(AuditLog, EntriesAppendAndADeletedFileIsMadeAgain) {
  ASSERT_TRUE(init_audit_log(root_));
  const fs::path file = root_ / "enterprise_snapshot_audit.jsonl";
  ASSERT_TRUE(entry("one"));
  ASSERT_TRUE(entry("two"));
  EXPECT_EQ(read_lines(file).size(), 2u);
  fs::remove(file);
  ASSERT_TRUE(entry("three"));
  const auto lines = read_lines(file);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(Json::parse(lines[0])["error_message"], "three");
}

TEST_F(AuditLog, ARemovedFolderMakesTheEntryFail) {
  const fs::path dir = root_ / "logs";
  ASSERT_TRUE(init_audit_log(dir));
  fs::remove_all(dir);
  const auto refused = entry();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Failed to open audit log: No such file or directory");
  EXPECT_FALSE(fs::exists(dir));
}

TEST_F(AuditLog, ConcurrentWritersNeverInterleave) {
  ASSERT_TRUE(init_audit_log(root_));
  constexpr int kThreads = 8;
  constexpr int kEntries = 200;
  // Long messages make a torn or interleaved write visible as a line that does not parse.
  const std::string padding(300, 'x');
  std::vector<std::jthread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([t, &padding] {
      for (int i = 0; i < kEntries; ++i) {
        const std::string message = std::to_string(t) + ":" + std::to_string(i) + ":" + padding;
        EXPECT_TRUE(audit_log("u" + std::to_string(t), "https://example.com/",
                              AuditAction::kSnapshotCaptured, "WKWebView", std::nullopt, message));
      }
    });
  }
  writers.clear();
  const std::string text = read_all(root_ / "enterprise_snapshot_audit.jsonl");
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  const auto lines = read_lines(root_ / "enterprise_snapshot_audit.jsonl");
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kEntries));
  std::set<std::string> seen;
  std::vector<int> next(kThreads, 0);
  for (const std::string& line : lines) {
    const Json event = Json::parse(line, nullptr, false);
    ASSERT_FALSE(event.is_discarded()) << line;
    const std::string message = event["error_message"];
    seen.insert(message);
    // Each writer's entries appear in the order it wrote them.
    const int t = std::stoi(message.substr(0, message.find(':')));
    const int i = std::stoi(message.substr(message.find(':') + 1));
    EXPECT_EQ(i, next[t]++) << line;
  }
  EXPECT_EQ(seen.size(), lines.size());
}

}  // namespace
}  // namespace corvanel::capture
