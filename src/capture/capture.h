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
 * least `height`, at most 32000), to `out_path` (mode 0600, replaced atomically; missing folders
 * are created). Blocks until done. `*ok` tells success; `*error` is null on success, else a text
 * owned by the handle, valid until its next failing call or its destruction. Null texts read as
 * "". Any thread. */
void webview_capture_url(WebViewCaptureHandle* handle, const char* url, const char* out_path,
                         int32_t width, int32_t height, bool needs_login, bool* ok,
                         const char** error);

/* Loads `url` in a `width` × 800 view (or the login window's), runs `script` in the page and
 * writes the text it returns unchanged to `out_path`, provided the text is a JSON object or
 * array. Null `script` fails with "No extraction JavaScript provided". Otherwise as
 * webview_capture_url. */
void webview_extract_properties(WebViewCaptureHandle* handle, const char* url, const char* script,
                                const char* out_path, int32_t width, int32_t height,
                                bool needs_login, bool* ok, const char** error);

#ifdef __cplusplus
}  // extern "C"

#include <chrono>
#include <expected>
#include <filesystem>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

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
