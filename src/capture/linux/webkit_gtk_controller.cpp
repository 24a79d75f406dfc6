// The controller over the off-screen capture component: settings, progress lines, and one
// blocking component call per output file.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "capture/capture.h"
#include "capture/internal/quoted.h"
#include "url/url.h"

namespace corvanel::capture {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kDefaultHeight = 2000;
constexpr std::uint32_t kNewControllerWidth = 1496;
constexpr std::string_view kNotInitializedText = "Controller not initialized";

// A text the component can take: an error naming the first NUL byte when there is one.
std::expected<std::string, std::string> c_text(std::string text) {
  // The texts go to the component as C strings, which end at the first NUL, so an embedded one
  // would silently shorten an address or path. The position counts from zero: a NUL after one
  // leading character is reported at position 1.
  if (const auto nul = text.find('\0'); nul != std::string::npos) {
    return std::unexpected(fmt::format("NUL byte at position {}", nul));
  }
  return text;
}

// The setters only store what the next output call will use; no page is loaded until
// capture_full_page_snapshot or extract_page_properties runs. Both need initialize first, and both
// go through run_component, which creates and destroys a handle of its own. No component state
// therefore survives between two calls, and the settings can be changed freely in between.
class WebKitGtkController final : public WebViewController {
 public:
  WebKitGtkController(CaptureComponentApi api, ProgressSink print)
      : api_(api), print_(std::move(print)) {}

  // Prints the banner once and records the confirmation; nothing is asked here. A repeated call
  // returns the stored answer without printing, until cleanup clears initialized_ and the next
  // call prints the banner again.
  std::expected<bool, std::string> initialize(std::string_view confirmation) override {
    if (initialized_) return user_confirmed_;
    // The rule character takes three bytes in UTF-8, so the line is built by appending a string 59
    // times; the fill constructor of std::string repeats only a single char.
    const std::string rule = [] {
      std::string r;
      for (int i = 0; i < 59; ++i) r += "═";
      return r;
    }();
    say(rule);
    say("ENTERPRISE SNAPSHOT CAPTURE (Native WKWebView)");
    say(rule);
    say(confirmation);
    say("• No Screen Recording permission required");
    say("• No Accessibility permission required");
    say("• Captures web content only (no OS chrome)");
    say(rule);
    initialized_ = true;
    user_confirmed_ = true;
    return true;
  }

  // Both values are stored unchecked. A missing height stays empty, so this line prints None,
  // while the capture itself falls back to kDefaultHeight through capture_height; sizes too large
  // for the component are capped only at the call.
  std::expected<void, std::string> set_dimensions(std::uint32_t width,
                                                  std::optional<std::uint32_t> height) override {
    width_ = width;
    height_ = height;
    say(fmt::format("Dimensions set: {}px x {}px", width, optional_number(height)));
    return {};
  }

  void set_needs_login(bool needs_login) override {
    needs_login_ = needs_login;
    say(fmt::format("Needs login: {}", needs_login));
  }

  // Stores the address without parsing or loading it. A NUL byte in it is reported only by the
  // later output call, as an invalid URL.
  std::expected<void, std::string> load_url(std::string_view url) override {
    if (!initialized_) return std::unexpected(std::string(kNotInitializedText));
    current_url_ = url;
    say(fmt::format("URL queued for capture: {}", address_for_display(url)));
    return {};
  }

  // The namespace qualifier is needed: inside the class the plain name finds this member, which
  // hides the free function.
  std::expected<AuthState, std::string> detect_auth_state(std::string_view requested) override {
    return capture::detect_auth_state(std::nullopt, current_url_, requested);
  }

  // Returns the stored address unmasked, unlike the progress lines. It is empty before the first
  // load_url and again after cleanup.
  std::expected<std::string, std::string> get_current_url() override { return current_url_; }

  // Blocks until the component has finished. The folder is prepared first, then both texts are
  // checked before a handle is created, so a bad address or path costs no component call.
  std::expected<fs::path, std::string> capture_full_page_snapshot(const fs::path& output) override {
    if (!initialized_) return std::unexpected(std::string(kNotInitializedText));
    make_parent(output);
    say("NATIVE WKWEBVIEW CAPTURE:");
    say_target();
    say(fmt::format("   Needs login: {}", needs_login_));
    auto url = c_text(current_url_);
    if (!url) return std::unexpected("Invalid URL: " + url.error());
    auto path = c_text(url::to_valid_utf8(output.native()));
    if (!path) return std::unexpected("Invalid path: " + path.error());

    // The lambda passes pointers into url and path. Both are locals that outlive the blocking
    // call, so the pointers stay valid while the component runs.
    const auto captured = run_component(
        "Capture", "", [&](WebViewCaptureHandle* handle, bool* ok, const char** error) {
          api_.capture_url(handle, url->c_str(), path->c_str(), signed_size(width_),
                           signed_size(capture_height()), needs_login_, ok, error);
        });
    if (!captured) return std::unexpected(captured.error());
    std::error_code ec;
    // The component's success alone is not enough: the file must be there as well, and an error
    // while looking counts as absent.
    if (!fs::exists(output, ec) || ec) return std::unexpected("Output file was not created");
    int image_width = 0;
    int image_height = 0;
    // Only the header is read; a file that does not decode just has no size line.
    if (gdk_pixbuf_get_file_info(output.c_str(), &image_width, &image_height) != nullptr) {
      say(fmt::format("   Final image: {}x{}", image_width, image_height));
    }
    return output;
  }

  // Follows the same path as the snapshot, with the extraction script as an additional text.
  std::expected<fs::path, std::string> extract_page_properties(const fs::path& output) override {
    if (!initialized_) return std::unexpected(std::string(kNotInitializedText));
    make_parent(output);
    say("NATIVE WKWEBVIEW PROPERTY EXTRACTION:");
    say_target();
    say("   Output: " + quoted_form(output.native()));
    auto url = c_text(current_url_);
    if (!url) return std::unexpected("Invalid URL: " + url.error());
    // The copy into a string gives the script a terminating NUL and an owner that lives through
    // the call.
    auto script = c_text(std::string(extract_properties_script()));
    if (!script) return std::unexpected("Invalid extraction JS: " + script.error());
    auto path = c_text(url::to_valid_utf8(output.native()));
    if (!path) return std::unexpected("Invalid path: " + path.error());

    const auto extracted = run_component(
        "Property extraction", " for extraction",
        [&](WebViewCaptureHandle* handle, bool* ok, const char** error) {
          api_.extract_properties(handle, url->c_str(), script->c_str(), path->c_str(),
                                  signed_size(width_), signed_size(capture_height()), needs_login_,
                                  ok, error);
        });
    if (!extracted) return std::unexpected(extracted.error());
    std::error_code ec;
    if (!fs::exists(output, ec) || ec) return std::unexpected("Properties file was not created");
    // Unlike the image size of a snapshot, which is simply left out when it can't be read, a
    // failed size query here turns the whole call into an error.
    const auto size = fs::file_size(output, ec);
    if (ec) return std::unexpected("Failed to read properties file metadata: " + ec.message());
    say(fmt::format("   Page properties extracted: {} bytes", size));
    return output;
  }

  std::expected<void, std::string> require_authentication() override {
    say("Authentication will be requested during capture");
    return {};
  }

  // Nothing of the component is left to release, since run_component destroys its handle.
  // Dimensions and the login flag are kept; later output calls are refused until initialize runs
  // again.
  std::expected<void, std::string> cleanup() override {
    initialized_ = false;
    current_url_.clear();
    say("Cleanup complete");
    return {};
  }

 private:
  // An empty sink is allowed and makes the controller silent.
  void say(std::string_view line) const {
    if (print_) print_(line);
  }

  void say_target() const {
    say("   URL: " + address_for_display(current_url_));
    say(fmt::format("   Target: {}px x {}px", width_, capture_height()));
  }

  std::uint32_t capture_height() const { return height_.value_or(kDefaultHeight); }

  // The component takes signed sizes; larger values are capped rather than wrapped.
  static std::int32_t signed_size(std::uint32_t value) {
    // For example, 3000000000 becomes 2147483647, where wrapping would give a negative size.
    return value > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(value);
  }

  // The component writes the file and makes missing folders itself; this only prepares them.
  static void make_parent(const fs::path& output) {
    // A failure is ignored here because it shows up later, as the component's own error or as a
    // missing output file. A bare file name has no parent and needs no folder.
    std::error_code ignored;
    if (output.has_parent_path()) fs::create_directories(output.parent_path(), ignored);
  }

  // One blocking component call on a handle of its own, with its progress lines. The error text
  // is copied before the handle (which owns it) goes.
  template <class Call>
  std::expected<void, std::string> run_component(std::string_view step,
                                                 std::string_view create_suffix, Call call) const {
    WebViewCaptureHandle* handle = api_.create();
    if (handle == nullptr) {
      return std::unexpected(
          fmt::format("Failed to create WebViewCapture instance{}", create_suffix));
    }
    // These starting values make a call that writes neither result a failure with the text
    // "Unknown error".
    bool ok = false;
    const char* error = nullptr;
    call(handle, &ok, &error);
    // The component's texts may quote the page's address; progress lines show it masked.
    const std::string failure = mask_addresses(
        !ok && error != nullptr ? url::to_valid_utf8(error) : "Unknown error", {current_url_});
    api_.destroy(handle);
    if (!ok) {
      say(fmt::format("   {} failed: {}", step, failure));
      return std::unexpected(failure);
    }
    say(fmt::format("   {} successful!", step));
    return {};
  }

  CaptureComponentApi api_;
  ProgressSink print_;
  std::string current_url_;
  std::optional<std::uint32_t> height_;
  std::uint32_t width_ = kNewControllerWidth;
  bool initialized_ = false;
  bool user_confirmed_ = false;
  bool needs_login_ = false;
};

}  // namespace

void print_progress_line(std::string_view line) {
  fmt::print("{}\n", line);
  // Flushing after the line makes progress visible at once even when the output is a pipe, which
  // is otherwise buffered in blocks.
  std::fflush(stdout);
}

std::unique_ptr<WebViewController> make_webkit_gtk_controller(CaptureComponentApi api,
                                                              ProgressSink print) {
  return std::make_unique<WebKitGtkController>(api, std::move(print));
}

}  // namespace corvanel::capture
