/* Off-screen page capture: a page address becomes either a PNG of the whole page (capture mode)
 * or the text that a page script returns, written as a properties file (extraction mode).
 *
 * Each handle serves one call. The page loads in an off-screen web view of its own that shares
 * one process-wide web context reserved for captures (never the main window's), with persistent
 * cookies and site data, so a site login made in the login window of one call is still there for
 * the next call and the next launch. With `needs_login` a visible window shows the page and waits
 * for the user's "✓ Capture" (or "Cancel").
 *
 * Threads: all web and window work happens on the main thread (the one that called gtk_init).
 * The blocking calls may be made from any thread: from a worker they wait until the main loop has
 * finished the call; on the main thread they run the loop themselves until it has. Every call
 * reports exactly once. Handles are independent: calls on different handles may overlap.
 *
 * Above the component (C++ only): capture_with_webview, the flow of one capture request, drives
 * a WebViewController (the seam; make_webkit_gtk_controller gives the one over this component)
 * through its steps, names the two files in the private capture folder and audits each step.
 * Login detection, the audit log and the browser-profile helpers sit beside it.
 *
 * The C part of this header compiles as C. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct WebViewCaptureHandle WebViewCaptureHandle;

/* A new handle; never null. Any thread. */
WebViewCaptureHandle* webview_capture_create(void);

/* Releases the handle, its view and its error text (pointers handed out earlier become invalid).
 * Any thread; from a worker it waits for the main loop. Null is ignored. */
void webview_capture_destroy(WebViewCaptureHandle* handle);

/* Loads `url` and writes a PNG of the page, `width` pixels wide and as high as the content (at
 * least `height`, at most 32000), one pixel per layout pixel whatever the display scale, to
 * `out_path` (mode 0600, replaced atomically; missing folders are created). No view may exceed
 * 32767 device pixels on a side: a wider `width` is refused before anything loads ("Width {}px is
 * wider than this display can render (at most {}px)", in both calls), a taller page is captured
 * in slices. A load that ends on a blank page instead of `url` fails with "Provisional navigation
 * failed: Not allowed to use restricted network port". Addresses in failure texts are shown
 * without user-info and with query values emptied. Blocks until done. `*ok` tells success;
 * `*error` is null on success, else a text owned by the handle, valid until its next failing call
 * or its destruction. Null texts read as "". Any thread. */
void webview_capture_url(WebViewCaptureHandle* handle, const char* url, const char* out_path,
                         int32_t width, int32_t height, bool needs_login, bool* ok,
                         const char** error);

/* Loads `url` in a `width` × 800 view (or the login window's), runs `script` in the page and
 * writes the text it returns unchanged to `out_path`, provided the text is a JSON object or
 * array (a text with a NUL anywhere is not). Null `script` fails with "No extraction JavaScript
 * provided". Otherwise as webview_capture_url. */
void webview_extract_properties(WebViewCaptureHandle* handle, const char* url, const char* script,
                                const char* out_path, int32_t width, int32_t height,
                                bool needs_login, bool* ok, const char** error);

#ifdef __cplusplus
}  // extern "C"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_dirs.h"

namespace corvanel::capture {

// Where the capture web context keeps cookies, site storage and its cache.
struct WebDataFolders {
  std::filesystem::path data;   // e.g. <local data>/capture-web
  std::filesystem::path cache;  // e.g. <cache>/capture-web
};

// Chooses the folders of the process-wide capture web context; they are created with mode 0700.
// Call once, on the main thread, before the first capture: the context is made at the first
// capture and keeps its folders for the life of the process. Without this call captures use
// website data that lives only in memory (nothing is stored, logins do not carry over).
// Failure texts: "Capture web data folder {}: {}", "Capture web context already in use".
std::expected<void, std::string> use_web_data_folders(const WebDataFolders& folders);

// Steps of one call, in the order they happen, for callers that time them (the benchmark).
enum class Phase {
  kLoadStarted,
  kLoaded,  // the navigation finished
  kReadinessStarted,
  kReadinessDone,
  kHeightStarted,
  kHeightDone,  // includes the height script's own 2 s of scrolling waits
  kResizeStarted,
  kResizeApplied,    // the view has the new size and the page has scrolled to the top
  kViewportSettled,  // after the 0.5 s wait, the page sees the new viewport height
  kSnapshotStarted,
  kSnapshotDone,
  kWritten,  // the PNG or properties file is on disk
};

struct CaptureOptions {
  // Longest wait for a navigation to commit.
  std::chrono::milliseconds load_timeout{std::chrono::seconds(60)};
  // Called on the main thread at each step of the call; may be empty.
  std::function<void(Phase)> on_phase;
};

// A handle with non-default options. Any thread.
WebViewCaptureHandle* create_capture(CaptureOptions options);

// The page-property extraction script that webview_extract_properties expects for the
// properties file. Any thread.
std::string_view extract_properties_script();

// ---- Login detection (auth_detector) -------------------------------------------------------

// Why a page needs a login. The address is the shown address exactly as it was passed in.
struct AuthReason {
  enum class Kind { kHttp401, kHttp403, kLoginRedirect, kOAuthRedirect, kIdPRedirect };
  Kind kind = Kind::kHttp401;
  std::string address;  // empty for the two status reasons

  // The reason as the audit log writes it: `Http401`, or `LoginRedirect("https://…")` with
  // quotes, backslashes and control characters escaped.
  std::string debug_text() const;
  friend bool operator==(const AuthReason&, const AuthReason&) = default;
};

struct AuthState {
  enum class Kind { kNotRequired, kRequired, kUndetermined };
  Kind kind = Kind::kNotRequired;
  AuthReason reason;  // meaningful only for kRequired
  friend bool operator==(const AuthState&, const AuthState&) = default;
};

// Whether the page now shown is a login page rather than the page asked for. Pure; never fails.
AuthState detect_auth_state(std::optional<std::uint16_t> http_status, std::string_view shown_url,
                            std::string_view requested_url);

// ---- Capture audit log (audit_log) ----------------------------------------------------------

enum class AuditAction {
  kCaptureInitiated,
  kAuthenticationRequired,
  kAuthenticationCompleted,
  kSnapshotCaptured,
  kOperationFailed,
  kWebViewClosed,
};

// Points the process-wide audit log at `<directory>/enterprise_snapshot_audit.jsonl`, creating
// the directory (folders it makes are 0700). The file itself is made by the first entry, with
// mode 0600. A later call redirects all following entries. Any thread.
// Failure text: "Failed to create audit log directory: {}".
std::expected<void, std::string> init_audit_log(const std::filesystem::path& directory);

// Appends one JSON line for a capture step and forces it to disk. A user name or password in
// `url` is left out of the line (the rest of the address is kept). Any thread.
// Failure texts: "Audit log not initialized. Call init_audit_log first.", "Failed to open audit
// log: {}", "Failed to write audit log: {}", "Failed to sync audit log: {}".
std::expected<void, std::string> audit_log(std::string_view user_id, std::string_view url,
                                           AuditAction action, std::string_view engine,
                                           const std::optional<std::string>& environment,
                                           const std::optional<std::string>& message);

// ---- Capture requests and results ----------------------------------------------------------

// What the page asks to capture (key `params`; read by the command table in camelCase).
struct CaptureParams {
  std::string url;  // used as given: never trimmed or completed
  std::optional<std::string> user_email;
  std::optional<std::uint32_t> width;   // 1512 when absent
  std::optional<std::uint32_t> length;  // the least page height; absent: the whole page
  std::optional<bool> skip_login;       // false when absent
};

// A capture's answer, written with its keys in this order. `success` is false only when the user
// declined; every other failure is an error text instead.
struct CaptureResult {
  bool success = false;
  std::optional<std::string> snapshot_path;
  std::optional<std::string> properties_path;  // absent when the extraction failed
  std::string url;                             // the requested address, unchanged
  bool required_auth = false;
  std::optional<std::string> error;
};

inline constexpr std::uint32_t kDefaultCaptureWidth = 1512;

// The engine a capture asks for; its name is written into the audit entries.
enum class WebViewEngine { kEdgeWebView2, kChromiumWebView2, kWKWebView };
std::string_view engine_name(WebViewEngine engine);

// ---- The web-view controller: the seam between the flow and the capture component ----------

// Drives one capture. The flow owns one per capture and calls it from that capture's worker
// only; implementations take no locks. Failures are the texts the flow hands on unchanged.
class WebViewController {
 public:
  virtual ~WebViewController() = default;

  // True to go on, false when the user declined.
  virtual std::expected<bool, std::string> initialize(std::string_view confirmation) = 0;
  virtual std::expected<void, std::string> set_dimensions(std::uint32_t width,
                                                          std::optional<std::uint32_t> height) = 0;
  virtual void set_needs_login(bool needs_login) = 0;
  virtual std::expected<void, std::string> load_url(std::string_view url) = 0;
  virtual std::expected<AuthState, std::string> detect_auth_state(std::string_view requested) = 0;
  virtual std::expected<std::string, std::string> get_current_url() = 0;
  // Both answer the path written.
  virtual std::expected<std::filesystem::path, std::string> capture_full_page_snapshot(
      const std::filesystem::path& output) = 0;
  virtual std::expected<std::filesystem::path, std::string> extract_page_properties(
      const std::filesystem::path& output) = 0;
  virtual std::expected<void, std::string> require_authentication() = 0;
  virtual std::expected<void, std::string> cleanup() = 0;
};

// The component's four entry points as the controller calls them; tests substitute fakes.
struct CaptureComponentApi {
  WebViewCaptureHandle* (*create)() = &webview_capture_create;
  void (*destroy)(WebViewCaptureHandle*) = &webview_capture_destroy;
  decltype(&webview_capture_url) capture_url = &webview_capture_url;
  decltype(&webview_extract_properties) extract_properties = &webview_extract_properties;
};

// Receives one progress line (without its line feed; a line may hold line feeds of its own).
using ProgressSink = std::function<void(std::string_view line)>;
// Writes the line and a line feed to standard output and flushes it.
void print_progress_line(std::string_view line);

// The controller over the off-screen capture component: it keeps the settings, prints its
// progress through `print`, and makes each of the two outputs with one blocking component call.
// It loads nothing itself and never asks the user (the component's login window does). Addresses
// in progress lines carry no user-info and no query values.
std::unique_ptr<WebViewController> make_webkit_gtk_controller(
    CaptureComponentApi api = {}, ProgressSink print = print_progress_line);

// ---- The capture flow ------------------------------------------------------------------------

// Where audit entries go; the signature of audit_log.
using AuditSink = std::function<std::expected<void, std::string>(
    std::string_view user_id, std::string_view url, AuditAction action, std::string_view engine,
    const std::optional<std::string>& environment, const std::optional<std::string>& message)>;

// What a capture uses beyond its request. capture_dependencies gives the real ones.
struct CaptureDependencies {
  std::function<std::unique_ptr<WebViewController>()> make_controller;
  // An error text when the address may not be captured.
  std::function<std::optional<std::string>(std::string_view url)> validate_url;
  std::function<std::chrono::system_clock::time_point()> now;
  // Creates (or checks) the private capture folder and answers it; on failure, the cause (the
  // system's error text).
  std::function<std::expected<std::filesystem::path, std::string>()> capture_folder;
  AuditSink audit;
};

// The real controller, the capture address rule, the system clock, the capture folder of `dirs`
// and the process-wide audit log.
CaptureDependencies capture_dependencies(const AppDirs& dirs);

// The capture folder of `dirs` as a capture uses it: created with its missing parents, checked,
// and on failure the cause alone (the flow names the step). Any thread.
std::expected<std::filesystem::path, std::string> capture_output_folder(const AppDirs& dirs);

// Captures `params.url` into `snapshot_<UTC time>_<address>.png` and `.json` in the capture
// folder, auditing each step (audit failures are ignored). `width` and `skip_login` are the
// request's values with their defaults filled in. A worker thread; blocks until the component has
// finished (with the login window: until the user has acted, twice). Failure texts are the
// validator's, the controller's, "Only WKWebView is supported on macOS" and "Failed to create
// output directory: {}".
std::expected<CaptureResult, std::string> capture_with_webview(const CaptureParams& params,
                                                               std::uint32_t width, bool skip_login,
                                                               WebViewEngine engine,
                                                               const CaptureDependencies& deps);

// The address part of a capture's file names: letters and digits of any script, "-" and "_",
// at most 50 of them.
std::string sanitize_url_for_filename(std::string_view text);

// The page address as file names may use it: without user-info and query.
std::string address_for_file_name(std::string_view url);
// The page address as progress and audit lines show it: without user-info, query values emptied
// (`?token=abc&x=1` → `?token=&x=`).
std::string address_for_display(std::string_view url);

// `text` with every occurrence of one of `addresses` replaced by its address_for_display form
// (the longest one wins where several start at the same place): for engine texts that quote the
// page's address.
std::string mask_addresses(std::string_view text, const std::vector<std::string>& addresses);

// The text the controller's initialize shows: nine lines, no final line feed.
std::string confirmation_text(std::string_view shown_url, std::uint32_t width,
                              std::optional<std::uint32_t> length, bool skip_login);

// ---- Browser profiles (chrome_profile) ------------------------------------------------------

// Where the user's Google Chrome keeps its data, as the composition root resolved it.
struct ChromeUserData {
  // The browser's default user-data folder (AppDirs' chrome_user_data); empty when unknown.
  std::filesystem::path default_dir;
  // The CHROME_USER_DATA_DIR variable as read at start-up; absent when unset.
  std::optional<std::string> override_dir;
};

// The default user-data folder when it is known, its text is valid UTF-8 and its metadata can be
// read. Any thread.
std::optional<std::filesystem::path> get_chrome_user_data_dir(const ChromeUserData& chrome);

// A report of the default folder and its usable profiles ("Default" or "Profile…" folders that
// hold "Preferences"), or the error text. Reads metadata only. Any thread.
std::expected<std::string, std::string> check_chrome_profile_access(const ChromeUserData& chrome);

// The override as it is (when it is valid UTF-8), else the default folder if it exists, else
// "Chrome user-data-dir could not be determined". Any thread.
std::expected<std::string, std::string> get_effective_chrome_user_data_dir(
    const ChromeUserData& chrome);

}  // namespace corvanel::capture
#endif
