// The capture flow with a scripted controller, a recording audit sink and a fixed clock: the order
// of the controller's operations, the audit entries, the result and its JSON, the file names.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "capture/capture.h"
#include "capture/internal/audit_record.h"
#include "support/case_name.h"
#include "support/temp_dir.h"
#include "unit/fake_web_view_controller.h"
#include "validators/validators.h"

namespace corvanel::capture {
namespace {

namespace fs = std::filesystem;
using test_support::ControllerScript;
using test_support::FakeWebViewController;

// 2025-11-12 09:30:05.750 UTC: the time part drops the fraction.
const auto kNow = std::chrono::system_clock::time_point(std::chrono::milliseconds(1762939805750));
constexpr const char* kStamp = "20251112_093005";
constexpr const char* kPricing = "https://example.com/pricing";

struct AuditEntry {
  std::string user, url, action, engine;
  std::optional<std::string> message;
};

// "action" or "action: message".
std::vector<std::string> actions(const std::vector<AuditEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.action + (e.message ? ": " + *e.message : ""));
  return out;
}

class CaptureFlowTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = test_support::make_temp_dir("capture-flow");
    ASSERT_FALSE(root_.empty());
    dirs_.capture = root_ / kCaptureFolderName;
  }
  void TearDown() override { fs::remove_all(root_); }

  CaptureDependencies deps() {
    return CaptureDependencies{
        .make_controller =
            [this] {
              ++controllers_made_;
              return std::make_unique<FakeWebViewController>(script_);
            },
        .validate_url = [](std::string_view url) { return validators::validate_capture_url(url); },
        .now = [] { return kNow; },
        .capture_folder = [this] { return capture_output_folder(dirs_); },
        // The log refuses every entry, as it does before it is opened: the flow goes on.
        .audit =
            [this](std::string_view user, std::string_view url, AuditAction action,
                   std::string_view engine, const std::optional<std::string>& environment,
                   const std::optional<std::string>& message) -> std::expected<void, std::string> {
          EXPECT_FALSE(environment.has_value());
          audit_.push_back({std::string(user), std::string(url),
                            std::string(audit_action_name(action)), std::string(engine), message});
          return std::unexpected(
              std::string("Audit log not initialized. Call init_audit_log first."));
        },
    };
  }

  std::expected<CaptureResult, std::string> run(const CaptureParams& params, std::uint32_t width,
                                                bool skip_login,
                                                WebViewEngine engine = WebViewEngine::kWKWebView) {
    return capture_with_webview(params, width, skip_login, engine, deps());
  }

  fs::path folder() const { return fs::canonical(dirs_.capture); }

  fs::path root_;
  AppDirs dirs_;
  std::shared_ptr<ControllerScript> script_ = std::make_shared<ControllerScript>();
  std::vector<AuditEntry> audit_;
  int controllers_made_ = 0;
};

TEST_F(CaptureFlowTest, SuccessWithoutALoginAnswersInFieldOrderAndAuditsFourSteps) {
  const auto result =
      run({.url = kPricing, .user_email = "ann@example.com", .length = 3200}, 1512, false);
  ASSERT_TRUE(result) << result.error();
  const std::string png =
      (folder() / (std::string("snapshot_") + kStamp + "_httpsexamplecompricing.png")).string();
  const std::string json =
      (folder() / (std::string("snapshot_") + kStamp + "_httpsexamplecompricing.json")).string();
  EXPECT_EQ(dump_json(write_value(*result)),
            R"({"success":true,"snapshot_path":")" + png + R"(","properties_path":")" + json +
                R"(","url":"https://example.com/pricing","required_auth":false,"error":null})");
  EXPECT_EQ(
      script_->calls,
      (std::vector<std::string>{
          "set_dimensions(1512, 3200)", "set_needs_login(true)", "initialize",
          "load_url(https://example.com/pricing)", "detect_auth_state(https://example.com/pricing)",
          "capture_full_page_snapshot", "extract_page_properties", "cleanup"}));
  EXPECT_EQ(
      actions(audit_),
      (std::vector<std::string>{
          "capture_initiated: width=1512, length=Some(3200), skip_login=false", "snapshot_captured",
          "snapshot_captured: Page properties (DOM, styles, layout) extracted",
          "web_view_closed"}));
  for (const auto& entry : audit_) {
    EXPECT_EQ(entry.user, "ann@example.com");
    EXPECT_EQ(entry.url, kPricing);
    EXPECT_EQ(entry.engine, "WKWebView");
  }
  EXPECT_EQ(script_->confirmation,
            "Corvanel will open a secure, isolated WebView to capture:\n"
            "\n"
            "https://example.com/pricing\n"
            "\n"
            "• Capture size: 1512px × 3200px\n"
            "• Mode: With login (wait for authentication)\n"
            "• No browser cookies or sessions will be accessed\n"
            "• Full-page screenshot will be captured\n"
            "• Action will be logged for compliance");
  struct stat st {};
  ASSERT_EQ(::lstat(dirs_.capture.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Each row: what the controller is told to do, and what the capture then gives.
struct Row {
  const char* label;
  CaptureParams params;
  bool skip_login;
  std::function<void(ControllerScript&)> script;
  std::optional<std::string> failure;  // the rejection text, or none for a value
  std::vector<std::string> audit;
  std::vector<std::string> calls;  // empty: not checked
  WebViewEngine engine = WebViewEngine::kWKWebView;
  bool required_auth = false;
};

const std::string kInitiated = "capture_initiated: width=1512, length=None, skip_login=false";
const std::string kInitiatedSkip = "capture_initiated: width=1512, length=None, skip_login=true";
const std::vector<std::string> kSuccessTail = {
    "snapshot_captured", "snapshot_captured: Page properties (DOM, styles, layout) extracted",
    "web_view_closed"};

std::vector<std::string> with_tail(std::vector<std::string> head) {
  head.insert(head.end(), kSuccessTail.begin(), kSuccessTail.end());
  return head;
}

std::vector<Row> rows() {
  const CaptureParams page{.url = kPricing};
  auto nothing = [](ControllerScript&) {};
  return {
      {"validator refuses an internal address",
       {.url = "http://127.0.0.1/"},
       false,
       nothing,
       "Internal URLs not allowed in production",
       {},
       {}},
      {"validator refuses another scheme",
       {.url = "ftp://example.com/"},
       false,
       nothing,
       "Only HTTP and HTTPS URLs are allowed for capture",
       {},
       {}},
      {"engine other than WKWebView",
       page,
       false,
       nothing,
       "Only WKWebView is supported on macOS",
       {kInitiated},
       {},
       WebViewEngine::kEdgeWebView2},
      {"user declines",
       page,
       false,
       [](ControllerScript& s) { s.initialize_answer = false; },
       std::nullopt,
       {kInitiated},
       {"set_dimensions(1512, None)", "set_needs_login(true)", "initialize"}},
      {"initialize fails",
       page,
       false,
       [](ControllerScript& s) { s.initialize_answer = std::unexpected("no window"); },
       "no window",
       {kInitiated},
       {}},
      {"dimensions fail",
       page,
       false,
       [](ControllerScript& s) { s.dimensions_error = "bad size"; },
       "bad size",
       {kInitiated},
       {"set_dimensions(1512, None)"}},
      {"load fails",
       page,
       false,
       [](ControllerScript& s) { s.load_error = "Controller not initialized"; },
       "Controller not initialized",
       {kInitiated},
       {}},
      {"detection fails",
       page,
       false,
       [](ControllerScript& s) { s.auth_state = std::unexpected("detector broke"); },
       "detector broke",
       {kInitiated},
       {}},
      {"snapshot fails: no cleanup, no close entry",
       page,
       false,
       [](ControllerScript& s) { s.snapshot_error = "Provisional navigation failed: refused"; },
       "Provisional navigation failed: refused",
       {kInitiated},
       {"set_dimensions(1512, None)", "set_needs_login(true)", "initialize",
        "load_url(https://example.com/pricing)", "detect_auth_state(https://example.com/pricing)",
        "capture_full_page_snapshot"}},
      {"extraction fails: still a success",
       page,
       false,
       [](ControllerScript& s) { s.extraction_error = "Properties file was not created"; },
       std::nullopt,
       {kInitiated, "snapshot_captured",
        "operation_failed: Property extraction failed: Properties file was not created",
        "web_view_closed"},
       {}},
      {"cleanup fails",
       page,
       false,
       [](ControllerScript& s) { s.cleanup_error = "stuck"; },
       "stuck",
       {kInitiated, "snapshot_captured",
        "snapshot_captured: Page properties (DOM, styles, layout) extracted"},
       {}},
      {"login required for a reason",
       page,
       false,
       [](ControllerScript& s) {
         s.auth_state = AuthState{AuthState::Kind::kRequired,
                                  {AuthReason::Kind::kLoginRedirect, "https://example.com/login"}};
       },
       std::nullopt,
       with_tail({kInitiated,
                  "authentication_required: " +
                      AuthReason{AuthReason::Kind::kLoginRedirect, "https://example.com/login"}
                          .debug_text(),
                  "authentication_completed"}),
       {"set_dimensions(1512, None)", "set_needs_login(true)", "initialize",
        "load_url(https://example.com/pricing)", "detect_auth_state(https://example.com/pricing)",
        "require_authentication", "capture_full_page_snapshot", "extract_page_properties",
        "cleanup"},
       WebViewEngine::kWKWebView,
       true},
      {"login undetermined: asked, not audited",
       page,
       false,
       [](ControllerScript& s) {
         s.auth_state = AuthState{AuthState::Kind::kUndetermined, {}};
       },
       std::nullopt,
       with_tail({kInitiated}),
       {"set_dimensions(1512, None)", "set_needs_login(true)", "initialize",
        "load_url(https://example.com/pricing)", "detect_auth_state(https://example.com/pricing)",
        "require_authentication", "capture_full_page_snapshot", "extract_page_properties",
        "cleanup"},
       WebViewEngine::kWKWebView,
       true},
      {"login step fails",
       page,
       false,
       [](ControllerScript& s) {
         s.auth_state = AuthState{AuthState::Kind::kRequired, {AuthReason::Kind::kHttp401, ""}};
         s.require_error = "no login";
       },
       "no login",
       {kInitiated, "authentication_required: Http401"},
       {}},
      {"skip login: no detection",
       page,
       true,
       [](ControllerScript& s) { s.auth_state = std::unexpected("must not be asked"); },
       std::nullopt,
       with_tail({kInitiatedSkip}),
       {"set_dimensions(1512, None)", "set_needs_login(false)", "initialize",
        "load_url(https://example.com/pricing)", "capture_full_page_snapshot",
        "extract_page_properties", "cleanup"}},
  };
}

class CaptureFlowRows : public CaptureFlowTest, public testing::WithParamInterface<Row> {};

TEST_P(CaptureFlowRows, OperationsAuditAndOutcome) {
  const Row& row = GetParam();
  row.script(*script_);
  const auto result = run(row.params, kDefaultCaptureWidth, row.skip_login, row.engine);
  if (row.failure) {
    ASSERT_FALSE(result) << "expected " << *row.failure;
    EXPECT_EQ(result.error(), *row.failure);
  } else {
    ASSERT_TRUE(result) << result.error();
  }
  EXPECT_EQ(actions(audit_), row.audit);
  if (!row.calls.empty()) {
    EXPECT_EQ(script_->calls, row.calls);
  }
  const bool reached_controller = row.audit.size() > 0 && row.engine == WebViewEngine::kWKWebView;
  EXPECT_EQ(controllers_made_, reached_controller ? 1 : 0);
  const bool closed = !audit_.empty() && audit_.back().action == "web_view_closed";
  if (result && result->success) {
    EXPECT_TRUE(closed);
    EXPECT_EQ(result->required_auth, row.required_auth);
    ASSERT_TRUE(result->snapshot_path.has_value());
    EXPECT_TRUE(fs::exists(*result->snapshot_path));
    EXPECT_EQ(result->properties_path.has_value(), !script_->extraction_error.has_value());
    EXPECT_FALSE(result->error.has_value());
  } else if (result) {  // declined
    EXPECT_EQ(dump_json(write_value(*result)),
              R"({"success":false,"snapshot_path":null,"properties_path":null,)"
              R"("url":"https://example.com/pricing","required_auth":false,)"
              R"("error":"User cancelled operation"})");
  } else {
    EXPECT_FALSE(closed);
    EXPECT_EQ(std::count(script_->calls.begin(), script_->calls.end(), "cleanup"),
              row.failure == std::string("stuck") ? 1 : 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, CaptureFlowRows, testing::ValuesIn(rows()), [](const auto& info) {
  return test_support::case_name(info.param.label);
});

TEST_F(CaptureFlowTest, AbsentLengthAndSkippedLoginReachTextsAndController) {
  const auto result = run({.url = kPricing, .skip_login = true}, kDefaultCaptureWidth, true);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(script_->calls.front(), "set_dimensions(1512, None)");
  EXPECT_NE(script_->confirmation.find("• Capture size: 1512px × full page\n"), std::string::npos);
  EXPECT_NE(script_->confirmation.find("• Mode: Without login (fresh session)\n"),
            std::string::npos);
  EXPECT_EQ(audit_.front().message, "width=1512, length=None, skip_login=true");
  EXPECT_EQ(audit_.front().user, "unknown");
  EXPECT_FALSE(result->required_auth);
}

// A folder that cannot be made fails with the system's text before the snapshot; missing
// folders above it are made.
TEST_F(CaptureFlowTest, CaptureFolderIsMadeWithItsParentsOrFailsWithTheSystemText) {
  const struct {
    const char* label;
    const char* file;    // a plain file placed here first (relative to the root), or null
    const char* folder;  // the capture folder, relative to the root
    const char* error;   // null: the capture succeeds
  } kCases[] = {
      {"missing parents", nullptr, "a/b/corvanel_snapshots", nullptr},
      {"a file in its place", "corvanel_snapshots", "corvanel_snapshots",
       "Failed to create output directory: Not a directory"},
      {"a file as its parent", "parent", "parent/corvanel_snapshots",
       "Failed to create output directory: Not a directory"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    const fs::path case_root = root_ / c.label;
    fs::create_directories(case_root);
    if (c.file != nullptr) std::ofstream(case_root / c.file) << "a file where a folder belongs";
    dirs_.capture = case_root / c.folder;
    script_->calls.clear();
    audit_.clear();
    const auto result = run({.url = kPricing}, kDefaultCaptureWidth, false);
    if (c.error == nullptr) {
      ASSERT_TRUE(result) << result.error();
      EXPECT_TRUE(fs::is_directory(dirs_.capture));
      EXPECT_EQ(fs::path(*result->snapshot_path).parent_path(), fs::canonical(dirs_.capture));
      continue;
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(
        std::count(script_->calls.begin(), script_->calls.end(), "capture_full_page_snapshot"), 0);
    EXPECT_EQ(actions(audit_), std::vector<std::string>{kInitiated});
  }
}

TEST_F(CaptureFlowTest, ForeignOrLinkedFolderIsRefused) {
  fs::create_directories(root_ / "elsewhere");
  fs::create_directory_symlink(root_ / "elsewhere", dirs_.capture);
  const auto result = run({.url = kPricing}, kDefaultCaptureWidth, false);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "Failed to create output directory: Capture folder is a symbolic link: " +
                dirs_.capture.string());
  EXPECT_TRUE(fs::is_empty(root_ / "elsewhere"));
}

// The address part of both names, and what the progress and audit lines show of the address.
struct NameRow {
  const char* label;
  std::string url;
  std::string name_part;
  std::string shown;
};

class CaptureFileNames : public CaptureFlowTest, public testing::WithParamInterface<NameRow> {};

std::vector<NameRow> name_rows() {
  const std::string sixty(60, 'a');
  return {
      {"plain", kPricing, "httpsexamplecompricing", kPricing},
      {"user-info and query never reach a name or a line",
       "https://ann:s3cretpw@example.com/p?token=abc123&x=1#top", "httpsexamplecomptop",
       "https://example.com/p?token=&x=#top"},
      {"user without password", "http://ann@127.0.0.2:8080/a_b-c", "http1270028080a_b-c",
       "http://127.0.0.2:8080/a_b-c"},
      {"at sign in the path stays", "https://example.com/@team/x", "httpsexamplecomteamx",
       "https://example.com/@team/x"},
      {"very long address stops at 50 kept characters", "https://" + sixty + ".com/",
       "https" + std::string(45, 'a'), "https://" + sixty + ".com/"},
      {"unicode letters stay", "https://bücher.example/é/café", "httpsbücherexampleécafé",
       "https://bücher.example/é/café"},
      {"combining vowel sign and CJK stay, symbols go", "https://example.com/का/中文/€",
       "httpsexamplecomका中文", "https://example.com/का/中文/€"},
  };
}

TEST_P(CaptureFileNames, BothFilesShareTimeAndAddressPart) {
  const NameRow& row = GetParam();
  ASSERT_TRUE(run({.url = row.url}, kDefaultCaptureWidth, true));
  ASSERT_EQ(script_->outputs.size(), 2u);
  const std::string stem = std::string("snapshot_") + kStamp + "_" + row.name_part;
  EXPECT_EQ(script_->outputs[0], folder() / (stem + ".png"));
  EXPECT_EQ(script_->outputs[1], folder() / (stem + ".json"));
  EXPECT_EQ(sanitize_url_for_filename(address_for_file_name(row.url)), row.name_part);
  EXPECT_EQ(address_for_display(row.url), row.shown);
  for (const auto& entry : audit_) EXPECT_EQ(entry.url, row.shown);
  EXPECT_NE(script_->confirmation.find("\n" + row.shown + "\n"), std::string::npos);
  // The controller still loads the address as given.
  EXPECT_EQ(script_->calls[3], "load_url(" + row.url + ")");
}

INSTANTIATE_TEST_SUITE_P(Names, CaptureFileNames, testing::ValuesIn(name_rows()),
                         [](const auto& info) {
                           return test_support::case_name(info.param.label);
                         });

// Failure texts that quote the page's address reach the audit entry and the rejection masked,
// like the entry's own `url`.
TEST_F(CaptureFlowTest, AddressesInFailureTextsAreMasked) {
  const std::string page = "https://ann:pw@example.com/p?token=SECRET123&x=1";
  const std::string masked = "https://example.com/p?token=&x=";
  script_->extraction_error = "JS evaluation failed: " + page + ":1:20: Error: broke";
  ASSERT_TRUE(run({.url = page}, kDefaultCaptureWidth, true));
  ASSERT_EQ(audit_.size(), 4u);
  EXPECT_EQ(audit_[2].message,
            "Property extraction failed: JS evaluation failed: " + masked + ":1:20: Error: broke");

  script_->extraction_error.reset();
  script_->snapshot_error = "Navigation failed: " + page + " went away";
  const auto failed = run({.url = page}, kDefaultCaptureWidth, true);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Navigation failed: " + masked + " went away");
  for (const auto& entry : audit_) {
    EXPECT_EQ(entry.url, masked);
    EXPECT_EQ(entry.message.value_or("").find("SECRET123"), std::string::npos);
  }
}

TEST(MaskAddresses, ReplacesEachKnownAddressWherePresent) {
  const std::vector<std::string> known = {"https://h.example/a?t=1", "https://h.example/a?t=1&u=2",
                                          "http://u:p@h.example/"};
  const struct {
    const char* text;
    const char* masked;
  } kCases[] = {
      {"no address here", "no address here"},
      {"at https://h.example/a?t=1:3:4: x", "at https://h.example/a?t=:3:4: x"},
      {"longest wins: https://h.example/a?t=1&u=2", "longest wins: https://h.example/a?t=&u="},
      {"twice https://h.example/a?t=1 and http://u:p@h.example/",
       "twice https://h.example/a?t= and http://h.example/"},
      {"another https://other.example/?t=1 stays", "another https://other.example/?t=1 stays"},
      {"", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(mask_addresses(c.text, known), c.masked) << c.text;
  EXPECT_EQ(mask_addresses("https://h.example/a?t=1", {""}), "https://h.example/a?t=1");
}

TEST(SanitizeUrlForFilename, KeepsLettersDigitsHyphensUnderscoresUpToFifty) {
  EXPECT_EQ(sanitize_url_for_filename("https://example.com/pricing"), "httpsexamplecompricing");
  EXPECT_EQ(sanitize_url_for_filename("a-b_c.d:e/f"), "a-b_cdef");
  EXPECT_EQ(sanitize_url_for_filename(std::string(80, '7')), std::string(50, '7'));
  EXPECT_EQ(sanitize_url_for_filename("\xff\xfe"
                                      "ok"),
            "ok");
  EXPECT_EQ(sanitize_url_for_filename(""), "");
}

}  // namespace
}  // namespace corvanel::capture
