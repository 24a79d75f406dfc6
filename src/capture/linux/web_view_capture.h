// One capture or extraction in an off-screen WebKitGTK view.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "capture/linux/login_window.h"
#include "capture/linux/output_files.h"

namespace corvanel::capture::gtk {

// Outcome of one call: (true, "") or (false, the failure text). Main thread.
using Completion = std::function<void(bool ok, const std::string& message)>;

// Loads one page and runs the capture chain (readiness, height, resize, snapshot, PNG) or the
// extraction chain (readiness, script, properties file), each step on the main thread after the
// fixed delays of the chain. Owned by a shared_ptr; every deferred step and async callback holds
// it weakly and does nothing once it is gone. Reports at most once per start. Main thread only.
class WebViewCapture : public std::enable_shared_from_this<WebViewCapture> {
 public:
  explicit WebViewCapture(CaptureOptions options);
  ~WebViewCapture();
  WebViewCapture(const WebViewCapture&) = delete;
  WebViewCapture& operator=(const WebViewCapture&) = delete;

  void capture_url(std::string url, std::string output_path, double width, double height,
                   bool needs_login, Completion completion);
  void extract_properties(std::string url, std::optional<std::string> script,
                          std::string output_path, double width, double height, bool needs_login,
                          Completion completion);
  // Removes the view and the windows; idempotent.
  void tear_down();

 private:
  using Step = void (WebViewCapture::*)();

  bool start(const std::string& url, const Completion& completion);
  void set_up();
  void show_login_window();
  void after(unsigned milliseconds, Step step);
  void mark(Phase phase) const;

  // Web view signals.
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent event, gchar* uri, GError* error,
                                 gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                        gpointer self);
  void load_finished();
  void load_failed(WebKitLoadEvent event, const GError* error);
  void load_timed_out();
  void report_cancelled_load();
  void disarm_load_timer();

  // Login window.
  void auth_done_clicked();
  void auth_cancel_clicked();

  // Capture chain.
  void proceed_with_capture();
  void get_content_height_and_capture();
  void height_measured(std::optional<double> page_height);
  void resize_and_capture();
  void wait_for_viewport();
  void capture_next_slice();
  void take_snapshot();
  void snapshot_taken(cairo_surface_t* surface, const GError* error);
  void save_image();

  // Extraction chain.
  void perform_extraction();
  void evaluate_extraction_js();
  void extraction_evaluated(JSCValue* value, const GError* error);

  void run_readiness(Step next, unsigned delay_ms);
  void note_address(const char* address);
  void report(bool ok, const std::string& message);
  void fail(const std::string& message);

  CaptureOptions options_;
  WebKitWebView* view_ = nullptr;   // own reference
  GtkWidget* offscreen_ = nullptr;  // own reference
  std::unique_ptr<LoginWindow> auth_window_;
  Completion completion_;
  Completion extraction_completion_;
  std::string output_path_;
  double target_width_ = 1496;
  double target_height_ = 2000;
  bool needs_login_ = false;
  bool is_extraction_mode_ = false;
  std::optional<std::string> extraction_javascript_;
  std::string url_;
  // Every address this call has shown or tried (requested, redirected, failed); engine texts
  // may carry them, and reports show them masked.
  std::vector<std::string> addresses_;

  guint load_timer_ = 0;
  guint cancel_grace_timer_ = 0;
  std::string cancelled_load_message_;
  bool ignore_next_finish_ = false;
  int content_height_ = 0;
  int viewport_polls_ = 0;
  // A page taller than the display can hold in one view is captured in slices of this height.
  int slice_height_ = 0;
  int slice_top_ = 0;  // where the next slice starts, in layout pixels
  bool last_slice_ = false;
  std::optional<PageImage> image_;
};

}  // namespace corvanel::capture::gtk
