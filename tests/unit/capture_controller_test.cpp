// The controller over a scripted capture component (no display): the texts of its failures, what
// it hands the component, and its progress lines.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "support/case_name.h"
#include "support/temp_dir.h"

// The scripted component's handle: owns its error text, like the real one.
struct WebViewCaptureHandle {
  std::string error;
};

namespace corvanel::capture {
namespace {

namespace fs = std::filesystem;

// What the scripted component does on its next call, and what it was given.
struct Component {
  bool null_handle = false;
  bool ok = true;
  std::optional<std::string> error;  // none: the error pointer stays null
  enum class Writes { kNothing, kPng, kText } writes = Writes::kPng;

  struct Call {
    std::string url, path;
    bool has_script = false;
    std::int32_t width = 0, height = 0;
    bool needs_login = false;
  };
  std::vector<Call> calls;
  int destroyed = 0;
};

Component* g_component = nullptr;

void write_output(const char* path) {
  switch (g_component->writes) {
    case Component::Writes::kNothing:
      return;
    case Component::Writes::kText:
      std::ofstream(path) << R"({"not":"a png"})";
      return;
    case Component::Writes::kPng: {
      GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 37, 21);
      gdk_pixbuf_fill(image, 0x336699ff);
      gdk_pixbuf_save(image, path, "png", nullptr, nullptr);
      g_object_unref(image);
      return;
    }
  }
}

void finish(WebViewCaptureHandle* handle, bool* ok, const char** error) {
  *ok = g_component->ok;
  if (g_component->error) {
    handle->error = *g_component->error;
    *error = handle->error.c_str();
  }
}

const CaptureComponentApi kFakeApi{
    .create = []() -> WebViewCaptureHandle* {
      return g_component->null_handle ? nullptr : new WebViewCaptureHandle;
    },
    // Spoils the text before freeing it, so a copy taken after this call shows.
    .destroy =
        [](WebViewCaptureHandle* handle) {
          ++g_component->destroyed;
          std::memset(handle->error.data(), 'X', handle->error.size());
          delete handle;
        },
    .capture_url =
        [](WebViewCaptureHandle* handle, const char* url, const char* out_path, int32_t width,
           int32_t height, bool needs_login, bool* ok, const char** error) {
          g_component->calls.push_back({url, out_path, false, width, height, needs_login});
          if (g_component->ok) write_output(out_path);
          finish(handle, ok, error);
        },
    .extract_properties =
        [](WebViewCaptureHandle* handle, const char* url, const char* script, const char* out_path,
           int32_t width, int32_t height, bool needs_login, bool* ok, const char** error) {
          g_component->calls.push_back({url, out_path,
                                        script != nullptr && std::strlen(script) > 100, width,
                                        height, needs_login});
          if (g_component->ok && g_component->writes != Component::Writes::kNothing) {
            std::ofstream(out_path) << R"({"elements":[]})";
          }
          finish(handle, ok, error);
        },
};

class ControllerTest : public testing::Test {
 protected:
  void SetUp() override {
    g_component = &component_;
    root_ = test_support::make_temp_dir("capture-controller");
    ASSERT_FALSE(root_.empty());
    controller_ = make_webkit_gtk_controller(
        kFakeApi, [this](std::string_view line) { lines_.emplace_back(line); });
  }
  void TearDown() override {
    g_component = nullptr;
    fs::remove_all(root_);
  }

  // Ready to capture `url` at 800 wide, no height.
  void ready(const std::string& url = "http://127.0.0.2:9/page") {
    ASSERT_TRUE(controller_->set_dimensions(800, std::nullopt));
    ASSERT_TRUE(controller_->initialize("confirm"));
    ASSERT_TRUE(controller_->load_url(url));
  }

  bool printed(const std::string& line) const {
    return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
  }
  bool printed_prefix(const std::string& prefix) const {
    return std::any_of(lines_.begin(), lines_.end(),
                       [&](const std::string& l) { return l.starts_with(prefix); });
  }

  Component component_;
  fs::path root_;
  std::vector<std::string> lines_;
  std::unique_ptr<WebViewController> controller_;
};

TEST_F(ControllerTest, BannerOnceThenTheAnswerOfTheFirstCall) {
  ASSERT_TRUE(controller_->set_dimensions(1512, std::nullopt));
  controller_->set_needs_login(true);
  ASSERT_EQ(controller_->initialize("line one\nline two"), true);
  const std::string rule = lines_.at(2);
  EXPECT_EQ(g_utf8_strlen(rule.c_str(), -1), 59);
  EXPECT_EQ(rule.find_first_not_of("═"), std::string::npos);
  EXPECT_EQ(lines_, (std::vector<std::string>{
                        "Dimensions set: 1512px x Nonepx", "Needs login: true", rule,
                        "ENTERPRISE SNAPSHOT CAPTURE (Native WKWebView)", rule,
                        "line one\nline two", "• No Screen Recording permission required",
                        "• No Accessibility permission required",
                        "• Captures web content only (no OS chrome)", rule}));
  lines_.clear();
  EXPECT_EQ(controller_->initialize("again"), true);
  EXPECT_TRUE(lines_.empty());
  ASSERT_TRUE(controller_->set_dimensions(1512, 3200));
  EXPECT_EQ(lines_.back(), "Dimensions set: 1512px x Some(3200)px");
}

TEST_F(ControllerTest, NothingRunsBeforeInitializeOrAfterCleanup) {
  EXPECT_EQ(controller_->load_url("http://127.0.0.2/").error(), "Controller not initialized");
  EXPECT_EQ(controller_->capture_full_page_snapshot(root_ / "a.png").error(),
            "Controller not initialized");
  ready();
  ASSERT_TRUE(controller_->cleanup());
  EXPECT_EQ(lines_.back(), "Cleanup complete");
  EXPECT_EQ(controller_->get_current_url().value(), "");
  EXPECT_EQ(controller_->capture_full_page_snapshot(root_ / "a.png").error(),
            "Controller not initialized");
  EXPECT_EQ(controller_->extract_page_properties(root_ / "a.json").error(),
            "Controller not initialized");
  EXPECT_TRUE(component_.calls.empty());
  // Confirmed stays: a new initialize prints the banner again and answers true.
  EXPECT_EQ(controller_->initialize("x"), true);
}

TEST_F(ControllerTest, DetectionComparesTheQueuedAddress) {
  ready("https://example.com/a");
  EXPECT_EQ(controller_->get_current_url().value(), "https://example.com/a");
  const auto state = controller_->detect_auth_state("https://example.com/a");
  ASSERT_TRUE(state);
  EXPECT_EQ(state->kind, AuthState::Kind::kNotRequired);
  ASSERT_TRUE(controller_->require_authentication());
  EXPECT_EQ(lines_.back(), "Authentication will be requested during capture");
}

TEST_F(ControllerTest, SnapshotHandsTheComponentItsSettingsAndReportsTheImage) {
  ready();
  controller_->set_needs_login(true);
  const fs::path out = root_ / "new" / "deeper" / "shot.png";
  const auto written = controller_->capture_full_page_snapshot(out);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(*written, out);
  ASSERT_EQ(component_.calls.size(), 1u);
  EXPECT_EQ(component_.calls[0].url, "http://127.0.0.2:9/page");
  EXPECT_EQ(component_.calls[0].path, out.string());
  EXPECT_EQ(component_.calls[0].width, 800);
  EXPECT_EQ(component_.calls[0].height, 2000);
  EXPECT_TRUE(component_.calls[0].needs_login);
  EXPECT_EQ(component_.destroyed, 1);
  EXPECT_TRUE(printed("NATIVE WKWEBVIEW CAPTURE:"));
  EXPECT_TRUE(printed("   URL: http://127.0.0.2:9/page"));
  EXPECT_TRUE(printed("   Target: 800px x 2000px"));
  EXPECT_TRUE(printed("   Needs login: true"));
  EXPECT_TRUE(printed("   Capture successful!"));
  EXPECT_TRUE(printed("   Final image: 37x21"));
}

TEST_F(ControllerTest, ExtractionHandsOverTheScriptAndReportsTheSize) {
  ASSERT_TRUE(controller_->set_dimensions(1024, 600));
  ASSERT_TRUE(controller_->initialize("c"));
  ASSERT_TRUE(controller_->load_url("http://127.0.0.2:9/page"));
  const fs::path out = root_ / "say \"hi\".json";
  const auto written = controller_->extract_page_properties(out);
  ASSERT_TRUE(written) << written.error();
  ASSERT_EQ(component_.calls.size(), 1u);
  EXPECT_TRUE(component_.calls[0].has_script);
  EXPECT_EQ(component_.calls[0].height, 600);
  EXPECT_EQ(component_.calls[0].width, 1024);
  EXPECT_TRUE(printed("NATIVE WKWEBVIEW PROPERTY EXTRACTION:"));
  EXPECT_TRUE(printed("   Output: \"" + (root_ / "say \\\"hi\\\".json").string() + "\""));
  EXPECT_TRUE(printed("   Property extraction successful!"));
  EXPECT_TRUE(printed("   Page properties extracted: 15 bytes"));
}

TEST_F(ControllerTest, ProgressLinesShowNoUserInfoOrQueryValues) {
  ready("https://ann:pw123@example.com/p?sig=s3cr3t");
  ASSERT_TRUE(controller_->capture_full_page_snapshot(root_ / "x.png"));
  EXPECT_EQ(component_.calls.at(0).url, "https://ann:pw123@example.com/p?sig=s3cr3t");
  EXPECT_TRUE(printed("URL queued for capture: https://example.com/p?sig="));
  EXPECT_TRUE(printed("   URL: https://example.com/p?sig="));
  for (const auto& line : lines_) {
    EXPECT_EQ(line.find("pw123"), std::string::npos) << line;
    EXPECT_EQ(line.find("s3cr3t"), std::string::npos) << line;
  }
}

// Failures of the two component calls, each tried for the snapshot and the extraction.
struct FailureRow {
  const char* label;
  std::function<void(Component&)> script;
  std::string url;
  const char* snapshot_text;
  const char* extraction_text;
  bool component_called;
};

class ControllerFailures : public ControllerTest, public testing::WithParamInterface<FailureRow> {};

TEST_P(ControllerFailures, AnswerTheTextAndReleaseTheHandle) {
  const FailureRow& row = GetParam();
  row.script(component_);
  ready(row.url);
  const auto snapshot = controller_->capture_full_page_snapshot(root_ / "s.png");
  ASSERT_FALSE(snapshot);
  EXPECT_EQ(snapshot.error().substr(0, std::strlen(row.snapshot_text)), row.snapshot_text)
      << snapshot.error();
  const auto extraction = controller_->extract_page_properties(root_ / "s.json");
  ASSERT_FALSE(extraction);
  EXPECT_EQ(extraction.error().substr(0, std::strlen(row.extraction_text)), row.extraction_text)
      << extraction.error();
  const int calls = row.component_called ? 2 : 0;
  EXPECT_EQ(static_cast<int>(component_.calls.size()), calls);
  EXPECT_EQ(component_.destroyed, row.component_called ? 2 : 0);
  EXPECT_FALSE(printed_prefix("   Final image"));
}

std::vector<FailureRow> failure_rows() {
  const std::string page = "http://127.0.0.2:9/page";
  return {
      {"null handle", [](Component& c) { c.null_handle = true; }, page,
       "Failed to create WebViewCapture instance",
       "Failed to create WebViewCapture instance for extraction", false},
      {"success without a file", [](Component& c) { c.writes = Component::Writes::kNothing; }, page,
       "Output file was not created", "Properties file was not created", true},
      {"failure without a text", [](Component& c) { c.ok = false; }, page, "Unknown error",
       "Unknown error", true},
      {"failure text freed with the handle",
       [](Component& c) {
         c.ok = false;
         c.error = "Provisional navigation failed: Could not connect";
       },
       page, "Provisional navigation failed: Could not connect",
       "Provisional navigation failed: Could not connect", true},
      {"NUL in the address", [](Component&) {}, std::string("http://127.0.0.2/a\0b", 20),
       "Invalid URL: ", "Invalid URL: ", false},
  };
}

INSTANTIATE_TEST_SUITE_P(Rows, ControllerFailures, testing::ValuesIn(failure_rows()),
                         [](const auto& info) {
                           return test_support::case_name(info.param.label);
                         });

// A component text that quotes the page's address (a script error names its document) is
// printed and answered with the address masked.
TEST_F(ControllerTest, FailureTextsShowTheAddressMasked) {
  const std::string page = "https://ann:pw123@example.com/p?token=SECRET123&x=1";
  component_.ok = false;
  component_.error = "JS evaluation failed: " + page + ":12:3: TypeError: boom";
  ready(page);
  const auto extraction = controller_->extract_page_properties(root_ / "s.json");
  ASSERT_FALSE(extraction);
  const std::string masked =
      "JS evaluation failed: https://example.com/p?token=&x=:12:3: TypeError: boom";
  EXPECT_EQ(extraction.error(), masked);
  EXPECT_TRUE(printed("   Property extraction failed: " + masked));
  for (const auto& line : lines_) {
    EXPECT_EQ(line.find("SECRET123"), std::string::npos) << line;
    EXPECT_EQ(line.find("pw123"), std::string::npos) << line;
  }
}

TEST_F(ControllerTest, FailurePrintsItsLine) {
  component_.ok = false;
  component_.error = "boom";
  ready();
  ASSERT_FALSE(controller_->capture_full_page_snapshot(root_ / "s.png"));
  EXPECT_TRUE(printed("   Capture failed: boom"));
  ASSERT_FALSE(controller_->extract_page_properties(root_ / "s.json"));
  EXPECT_TRUE(printed("   Property extraction failed: boom"));
}

TEST_F(ControllerTest, FileThatIsNotAnImageStillSucceedsWithoutASizeLine) {
  component_.writes = Component::Writes::kText;
  ready();
  ASSERT_TRUE(controller_->capture_full_page_snapshot(root_ / "s.png"));
  EXPECT_TRUE(printed("   Capture successful!"));
  EXPECT_FALSE(printed_prefix("   Final image"));
}

}  // namespace
}  // namespace corvanel::capture
