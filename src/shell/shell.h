// The application shell's own services, free of any display code so that they run in tests:
//   - the relay of sign-in callback URLs (deep links and second launches) to the interface as
//     the event "oauth-callback", over a small host interface that the GTK layer implements;
//   - the placement rule that keeps the window "main" on its monitor;
//   - deletion of local capture files and opening web links in the user's browser.
//
// The GTK glue (make_gtk_relay_host, attach_main_window_placement) is implemented under linux/;
// this header includes no display code.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// GTK's window type, named here so that this header needs no GTK include.
struct _GtkWindow;

namespace corvanel::shell {

// ---- Callback relay -------------------------------------------------------------------------

// What the relay needs from the windowing layer. Implementations ignore their own failures (a
// failed emit or focus is not reported). Called on the thread that calls the Relay.
class RelayHost {
 public:
  virtual ~RelayHost() = default;
  // Whether the window "main" exists right now.
  virtual bool main_exists() = 0;
  // Emits `event` with `json_payload` (already JSON text) to every page listener.
  virtual void emit_global(std::string_view event, std::string json_payload) = 0;
  // Brings "main" forward. Must leave a minimised or hidden window as it is.
  virtual void focus_main() = 0;
};

// Turns callback URLs into one "oauth-callback" event each. A URL equal to the last one relayed
// (see oauth/oauth.h) only brings "main" forward; nothing is queued or retried.
//
// Threads: the handlers may run on any thread the host accepts calls on (under GTK, the main
// thread); the shared memory of the last URL has its own lock.
class Relay {
 public:
  // `event` is the name the interface listens to ("oauth-callback") and `scheme` the app's URL
  // scheme without "://" ("dovirovaziv"), both from the application configuration.
  Relay(RelayHost& host, std::string event, std::string scheme);

  // An opened-URL notification. The first URL is relayed in its normalised (serialised) form;
  // an empty list, or one with any element that is not a URL, does nothing.
  void on_urls_opened(const std::vector<std::string>& urls);

  // A later launch of the program. The first argument, program path included, that begins with
  // "<scheme>://" is relayed unchanged; with none, nothing happens (no focus either). The
  // working directory is not used.
  void on_second_instance(const std::vector<std::string>& argv, const std::string& cwd);

  // "<scheme>://", the prefix that marks a callback argument of a second launch.
  const std::string& callback_prefix() const { return prefix_; }
  const std::string& event_name() const { return event_; }

 private:
  // The relay rule for one candidate URL text, shared by both paths.
  void relay(const std::string& url);

  RelayHost& host_;
  std::string event_;
  std::string prefix_;
};

// The relay host over GTK. `find_main` gives the window "main" or null; `emit` delivers an event
// to every page listener of the app's own views (the framework's emit, which checks the name).
// Focus presents "main" only while it is visible and not minimised: a hidden or minimised
// window is left as it is (gtk_window_present alone would show and de-iconify it). Main thread.
using MainWindowLookup = std::function<_GtkWindow*()>;
using GlobalEmitter = std::function<void(std::string_view event, std::string json_payload)>;
std::unique_ptr<RelayHost> make_gtk_relay_host(MainWindowLookup find_main, GlobalEmitter emit);

// ---- Placement of the window "main" ---------------------------------------------------------

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// Where a window whose frame moved to `position` must go so that at least 50 pixels of its
// `outer_width` stay on `monitor` at either side, its top edge is not above the monitor and at
// least 50 pixels remain below it. Everything is in physical pixels. Returns nothing when the
// window may stay, or when the position is the "parked off-screen" marker (a coordinate below
// -29999). The caller skips minimised windows.
std::optional<Point> clamp_main_window(Point position, Rect monitor, std::int32_t outer_width);

// Keeps `window` (the window "main") on its monitor: on every move — a configure event whose
// position changed — of a window that is not minimised, applies clamp_main_window to its frame
// position, its nearest monitor and its frame width, and moves it if the result differs. Only
// under X11: elsewhere the compositor owns window positions and nothing is attached. Main
// thread.
void attach_main_window_placement(_GtkWindow* window);

// ---- Local files and links ------------------------------------------------------------------

// Deletes one capture output: a ".png" or ".json" file directly inside `capture_folder` (the
// canonical folder from ensure_capture_folder). Returns the success text — "Successfully
// deleted local file: <name>", or "File already deleted or doesn't exist: <name>" when nothing
// is there — or the refusal text of the first check that fails. Only the final path component
// ever appears in a text. Blocks briefly on the file system; any thread.
std::expected<std::string, std::string> delete_local_file(
    std::string_view file_path, const std::filesystem::path& capture_folder);

// Hands an http or https URL, unchanged, to the desktop's default handler through
// open_with_default_handler (xdg-open, else `gio open`, detached, without a shell), and returns as
// soon as that process has started; whether a browser then opens it is not known. Any other target
// is refused. The command built on it resolves with null on success. Any thread.
std::expected<void, std::string> shell_open(std::string_view url);

}  // namespace corvanel::shell
