// The C-callable entry points: each call hands its start to the main thread and waits for the
// single report of its capture object.
#include <glib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <semaphore>
#include <string>

#include "base/base.h"
#include "capture/capture.h"
#include "capture/linux/web_view_capture.h"
#include "url/url.h"

using corvanel::capture::CaptureOptions;
using corvanel::capture::gtk::Completion;
using corvanel::capture::gtk::WebViewCapture;

struct WebViewCaptureHandle {
  std::shared_ptr<WebViewCapture> capture;
  // Per handle, so captures on different handles may overlap.
  std::string error;
};

namespace {

// GTK runs on the process's initial thread: the one that called gtk_init in main().
bool on_main_thread() {
  return ::syscall(SYS_gettid) == ::getpid();
}

// Runs `task` on the main thread and returns when it has run.
void run_on_main_thread(std::function<void()> task) {
  if (on_main_thread()) {
    task();
    return;
  }
  std::binary_semaphore done{0};
  corvanel::invoke_on_main_loop([&task, &done] {
    task();
    done.release();
  });
  done.acquire();
}

struct CallSlot {
  std::atomic<bool> reported{false};
  bool ok = false;
  std::string message;
  std::binary_semaphore signal{0};
};

using Start = std::function<void(WebViewCapture&, Completion)>;

// Blocks until the capture object has reported once; later reports are dropped.
void run_blocking(WebViewCaptureHandle* handle, Start start, bool* ok, const char** error) {
  auto slot = std::make_shared<CallSlot>();
  Completion completion = [slot](bool success, const std::string& message) {
    if (slot->reported.exchange(true)) return;
    slot->ok = success;
    slot->message = message;
    slot->signal.release();
  };
  std::shared_ptr<WebViewCapture> capture = handle->capture;
  if (on_main_thread()) {
    start(*capture, completion);
    while (!slot->signal.try_acquire()) g_main_context_iteration(nullptr, TRUE);
  } else {
    corvanel::invoke_on_main_loop(
        [capture, start = std::move(start), completion] { start(*capture, completion); });
    slot->signal.acquire();
  }
  if (ok != nullptr) *ok = slot->ok;
  if (error == nullptr) return;
  if (slot->message.empty()) {
    *error = nullptr;
    return;
  }
  handle->error = slot->message;
  *error = handle->error.c_str();
}

// Texts arrive as UTF-8 from C callers; bad sequences are replaced, null reads as "".
std::string text(const char* value) {
  return value == nullptr ? std::string() : corvanel::url::to_valid_utf8(value);
}

}  // namespace

namespace corvanel::capture {

WebViewCaptureHandle* create_capture(CaptureOptions options) {
  return new WebViewCaptureHandle{std::make_shared<WebViewCapture>(std::move(options)), {}};
}

}  // namespace corvanel::capture

extern "C" {

WebViewCaptureHandle* webview_capture_create(void) {
  return corvanel::capture::create_capture(CaptureOptions{});
}

void webview_capture_destroy(WebViewCaptureHandle* handle) {
  if (handle == nullptr) return;
  // Views and windows must go on the main thread.
  std::unique_ptr<WebViewCaptureHandle> owned(handle);
  run_on_main_thread([&owned] {
    owned->capture->tear_down();
    owned.reset();
  });
}

void webview_capture_url(WebViewCaptureHandle* handle, const char* url, const char* out_path,
                         int32_t width, int32_t height, bool needs_login, bool* ok,
                         const char** error) {
  if (handle == nullptr) return;
  run_blocking(
      handle,
      [url = text(url), path = text(out_path), width, height, needs_login](WebViewCapture& capture,
                                                                           Completion completion) {
        capture.capture_url(url, path, width, height, needs_login, std::move(completion));
      },
      ok, error);
}

void webview_extract_properties(WebViewCaptureHandle* handle, const char* url, const char* script,
                                const char* out_path, int32_t width, int32_t height,
                                bool needs_login, bool* ok, const char** error) {
  if (handle == nullptr) return;
  std::optional<std::string> source;
  if (script != nullptr) source = text(script);
  run_blocking(
      handle,
      [url = text(url), source = std::move(source), path = text(out_path), width, height,
       needs_login](WebViewCapture& capture, Completion completion) {
        capture.extract_properties(url, source, path, width, height, needs_login,
                                   std::move(completion));
      },
      ok, error);
}

}  // extern "C"
