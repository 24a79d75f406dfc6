// A WebViewController that does what its script says and notes every call, for tests of the
// capture flow without a display.
#pragma once

#include <expected>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture.h"

namespace corvanel::test_support {

// These two types stand in for the real view controller. A test fills a ControllerScript, shares
// it with a FakeWebViewController and reads the log back afterwards. Each operation adds its entry
// to `calls` before it looks at its scripted answer, so an operation that fails is logged like one
// that succeeds. Answers are read at the moment of the call, which lets a test change the script
// between two calls.
struct ControllerScript {
  // What the operations answer; an error text makes the operation fail.
  std::optional<std::string> dimensions_error;
  // `false` is an answer and not a failure: the caller gets a value holding false, while only an
  // error text produces the unexpected branch.
  std::expected<bool, std::string> initialize_answer = true;
  std::optional<std::string> load_error;
  std::expected<capture::AuthState, std::string> auth_state = capture::AuthState{};
  std::optional<std::string> require_error;
  std::optional<std::string> snapshot_error;
  std::optional<std::string> extraction_error;
  std::optional<std::string> cleanup_error;

  // What the controller was told, in order: "set_dimensions(1512, None)" and the like.
  std::vector<std::string> calls;
  // The log entry for initialize carries no argument, so this is where a test sees the text that
  // was passed; a second initialize overwrites it.
  std::string confirmation;
  std::vector<std::filesystem::path> outputs;  // the paths the two capture operations got
};

class FakeWebViewController final : public capture::WebViewController {
 public:
  // The script must not be null, since every operation dereferences it without a check.
  explicit FakeWebViewController(std::shared_ptr<ControllerScript> script)
      : script_(std::move(script)) {}

  std::expected<bool, std::string> initialize(std::string_view confirmation) override {
    note("initialize");
    script_->confirmation = confirmation;
    return script_->initialize_answer;
  }
  std::expected<void, std::string> set_dimensions(std::uint32_t width,
                                                  std::optional<std::uint32_t> height) override {
    // Tests compare these entries as exact text, so spacing matters: width 800 with height 600 is
    // logged as "set_dimensions(800, 600)".
    note("set_dimensions(" + std::to_string(width) + ", " +
         (height ? std::to_string(*height) : "None") + ")");
    return outcome(script_->dimensions_error);
  }
  void set_needs_login(bool needs_login) override {
    note(std::string("set_needs_login(") + (needs_login ? "true" : "false") + ")");
  }
  std::expected<void, std::string> load_url(std::string_view url) override {
    note("load_url(" + std::string(url) + ")");
    return outcome(script_->load_error);
  }
  std::expected<capture::AuthState, std::string> detect_auth_state(
      std::string_view requested) override {
    note("detect_auth_state(" + std::string(requested) + ")");
    return script_->auth_state;
  }
  std::expected<std::string, std::string> get_current_url() override {
    note("get_current_url");
    return std::string();
  }
  std::expected<std::filesystem::path, std::string> capture_full_page_snapshot(
      const std::filesystem::path& output) override {
    // The file will hold the three letters "png" and no image data, so a test can check that it
    // exists but cannot decode it.
    return write("capture_full_page_snapshot", output, script_->snapshot_error, "png");
  }
  std::expected<std::filesystem::path, std::string> extract_page_properties(
      const std::filesystem::path& output) override {
    return write("extract_page_properties", output, script_->extraction_error, "{}");
  }
  std::expected<void, std::string> require_authentication() override {
    note("require_authentication");
    return outcome(script_->require_error);
  }
  std::expected<void, std::string> cleanup() override {
    note("cleanup");
    return outcome(script_->cleanup_error);
  }

 private:
  void note(std::string call) { script_->calls.push_back(std::move(call)); }

  // Presence decides, not content: an unset optional means success, and a set one fails even if
  // its text is empty.
  static std::expected<void, std::string> outcome(const std::optional<std::string>& error) {
    if (error) return std::unexpected(*error);
    return {};
  }

  // Writes a small file as the component would, unless told to fail.
  std::expected<std::filesystem::path, std::string> write(const char* name,
                                                          const std::filesystem::path& output,
                                                          const std::optional<std::string>& error,
                                                          const char* content) {
    note(name);
    // Noted before the error check, so a capture told to fail still leaves its path in `outputs`,
    // though it writes no file.
    script_->outputs.push_back(output);
    if (error) return std::unexpected(*error);
    // The stream is a temporary that closes at the end of this statement, so the content is
    // flushed before the caller receives the path.
    std::ofstream(output) << content;
    return output;
  }

  // Shared ownership keeps the log readable after the code under test has destroyed the
  // controller.
  std::shared_ptr<ControllerScript> script_;
};

}  // namespace corvanel::test_support
