#include "capture/linux/web_view_capture.h"

#include <fmt/core.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <utility>

#include "base/glib_ptr.h"
#include "capture/linux/output_files.h"
#include "capture/linux/page_scripts.h"
#include "capture/linux/web_context.h"
#include "url/url.h"

namespace corvanel::capture::gtk {
namespace {

constexpr int kMaxContentHeight = 32000;
// X sizes every window and pixmap with 16 bits, and cairo images stop at the same 32767: nothing
// the view draws into may be larger in device pixels. GTK ends the process when the X server
// refuses a window, so sizes are bounded before they reach it.
constexpr int kMaxDevicePixels = 32767;
constexpr int kInitialViewHeight = 800;
constexpr unsigned kChainStartDelayMs = 2000;
constexpr unsigned kAfterReadinessCaptureMs = 1000;
constexpr unsigned kAfterReadinessExtractionMs = 1500;
constexpr unsigned kAfterResizeMs = 500;
// After the resize wait, how long to keep checking that the page sees the new viewport.
constexpr unsigned kViewportPollMs = 50;
constexpr int kViewportPollLimit = 100;
// How long a cancelled load waits for the newer navigation that replaced it to show itself.
constexpr unsigned kCancelGraceMs = 250;
// After scrolling to the next slice, time for the page to paint what scrolled into view.
constexpr unsigned kAfterSliceScrollMs = 100;
constexpr std::string_view kBlankPage = "about:blank";
// What WebKit answers on other platforms for the ports it will not load; WebKitGTK leaves the
// view on a blank page without a failure.
constexpr std::string_view kBlankPageFailure =
    "Provisional navigation failed: Not allowed to use restricted network port";

using Weak = std::weak_ptr<WebViewCapture>;

template <typename... Args>
void progress(fmt::format_string<Args...> format, Args&&... args) {
  fmt::print(format, std::forward<Args>(args)...);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

int clamp_size(double value) {
  if (!(value >= 1)) return 1;
  return static_cast<int>(std::min(value, 1e6));
}

int display_scale() {
  GdkScreen* screen = gdk_screen_get_default();
  if (screen == nullptr) return 1;
  return std::max(1, gdk_window_get_scale_factor(gdk_screen_get_root_window(screen)));
}

// The longest side, in layout pixels, that a view may have on this display.
int max_view_side() {
  return kMaxDevicePixels / display_scale();
}

// --- Handlers for what would hang or act silently in a view nobody sees. ---

gboolean answer_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
      break;
    default:  // alerts are dismissed; prompts are left unanswered, which gives the page null
      break;
  }
  return TRUE;
}

bool is_attachment(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  if (headers == nullptr) return false;
  char* disposition = nullptr;
  GHashTable* params = nullptr;
  if (!soup_message_headers_get_content_disposition(headers, &disposition, &params)) return false;
  const bool attachment =
      disposition != nullptr && g_ascii_strcasecmp(disposition, "attachment") == 0;
  g_free(disposition);
  if (params != nullptr) g_hash_table_destroy(params);
  return attachment;
}

// Responses that WebKit would otherwise download (attachments, types it cannot show) are ignored.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
  if (is_attachment(response) ||
      !webkit_response_policy_decision_is_mime_type_supported(response_decision)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

gboolean continue_without_credentials(WebKitWebView*, WebKitAuthenticationRequest* request,
                                      gpointer) {
  webkit_authentication_request_authenticate(request, nullptr);
  return TRUE;
}

gboolean refuse_print(WebKitWebView*, WebKitPrintOperation*, gpointer) {
  return TRUE;
}

gboolean deny_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

gboolean cancel_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer) {
  webkit_file_chooser_request_cancel(request);
  return TRUE;
}

// --- Deferred steps and async results, each holding the capture weakly. ---

struct DeferredStep {
  Weak weak;
  void (WebViewCapture::*step)();
};

struct JsCall {
  Weak weak;
  bool async_function = false;
  std::function<void(WebViewCapture&, JSCValue*, const GError*)> done;
};

void js_finished(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<JsCall> call(static_cast<JsCall*>(data));
  GErrorPtr error;
  auto* view = WEBKIT_WEB_VIEW(source);
  JSCValue* raw =
      call->async_function
          ? webkit_web_view_call_async_javascript_function_finish(view, result, ErrorOut(error))
          : webkit_web_view_evaluate_javascript_finish(view, result, ErrorOut(error));
  const auto value = GObjectPtr<JSCValue>::adopt(raw);
  const auto self = call->weak.lock();
  if (!self) return;
  call->done(*self, value.get(), error.get());
}

void run_js(WebKitWebView* view, const Weak& weak, std::string_view script, bool async_function,
            std::function<void(WebViewCapture&, JSCValue*, const GError*)> done) {
  auto* call = new JsCall{weak, async_function, std::move(done)};
  const auto length = static_cast<gssize>(script.size());
  if (async_function) {
    webkit_web_view_call_async_javascript_function(view, script.data(), length, nullptr, nullptr,
                                                   nullptr, nullptr, js_finished, call);
  } else {
    webkit_web_view_evaluate_javascript(view, script.data(), length, nullptr, nullptr, nullptr,
                                        js_finished, call);
  }
}

struct SnapshotCall {
  Weak weak;
};

// A tear-down may run inside one of the view's own signals (a web process that ended, a failed
// load), and WebKit reads the view again once the handlers return: freeing it there is a use
// after free. The last reference goes from the main loop, after that emission is over.
void release_after_emission(WebKitWebView* view) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, view,
      g_object_unref);
}

}  // namespace

WebViewCapture::WebViewCapture(CaptureOptions options) : options_(std::move(options)) {}

WebViewCapture::~WebViewCapture() {
  tear_down();
}

void WebViewCapture::capture_url(std::string url, std::string output_path, double width,
                                 double height, bool needs_login, Completion completion) {
  output_path_ = std::move(output_path);
  target_width_ = width;
  target_height_ = height;
  needs_login_ = needs_login;
  completion_ = completion;
  start(url, completion);
}

void WebViewCapture::extract_properties(std::string url, std::optional<std::string> script,
                                        std::string output_path, double width, double height,
                                        bool needs_login, Completion completion) {
  output_path_ = std::move(output_path);
  target_width_ = width;
  target_height_ = height;
  needs_login_ = needs_login;
  extraction_javascript_ = std::move(script);
  extraction_completion_ = completion;
  is_extraction_mode_ = true;
  start(url, completion);
}

bool WebViewCapture::start(const std::string& url, const Completion& completion) {
  addresses_ = {url};
  const auto refuse = [&](const std::string& message) {
    if (completion) completion(false, mask_addresses(message, addresses_));
    return false;
  };
  const auto parsed = url::parse_url(url);
  if (!parsed) return refuse("Invalid URL: " + url);
  // Refused before any window exists: a view this wide would end the process.
  if (const int widest = max_view_side(); clamp_size(target_width_) > widest) {
    return refuse(fmt::format("Width {}px is wider than this display can render (at most {}px)",
                              clamp_size(target_width_), widest));
  }
  url_ = parsed->href();
  note_address(url_.c_str());
  after(0, &WebViewCapture::set_up);
  return true;
}

void WebViewCapture::after(unsigned milliseconds, Step step) {
  auto* deferred = new DeferredStep{weak_from_this(), step};
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, milliseconds,
      [](gpointer data) -> gboolean {
        auto* deferred = static_cast<DeferredStep*>(data);
        if (const auto self = deferred->weak.lock()) (self.get()->*deferred->step)();
        return G_SOURCE_REMOVE;
      },
      deferred, [](gpointer data) { delete static_cast<DeferredStep*>(data); });
}

void WebViewCapture::mark(Phase phase) const {
  if (options_.on_phase) options_.on_phase(phase);
}

void WebViewCapture::set_up() {
  if (view_ != nullptr) return;
  view_ =
      WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new_with_context(capture_web_context())));
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(answer_script_dialog), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(decide_policy), this);
  g_signal_connect(view_, "authenticate", G_CALLBACK(continue_without_credentials), this);
  g_signal_connect(view_, "print", G_CALLBACK(refuse_print), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(deny_permission), this);
  g_signal_connect(view_, "run-file-chooser", G_CALLBACK(cancel_file_chooser), this);
  gtk_widget_set_size_request(GTK_WIDGET(view_), clamp_size(target_width_), kInitialViewHeight);

  if (needs_login_) {
    show_login_window();
  } else {
    offscreen_ = gtk_offscreen_window_new();
    gtk_container_add(GTK_CONTAINER(offscreen_), GTK_WIDGET(view_));
    gtk_widget_show_all(offscreen_);
  }

  // WebKitGTK has no request time-out of its own.
  auto* deferred = new DeferredStep{weak_from_this(), &WebViewCapture::load_timed_out};
  load_timer_ = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(options_.load_timeout.count()),
      [](gpointer data) -> gboolean {
        auto* deferred = static_cast<DeferredStep*>(data);
        if (const auto self = deferred->weak.lock()) (self.get()->*deferred->step)();
        return G_SOURCE_REMOVE;
      },
      deferred, [](gpointer data) { delete static_cast<DeferredStep*>(data); });
  mark(Phase::kLoadStarted);
  webkit_web_view_load_uri(view_, url_.c_str());
}

void WebViewCapture::show_login_window() {
  LoginWindow::Actions actions;
  actions.on_capture = [weak = weak_from_this()] {
    if (const auto self = weak.lock()) self->auth_done_clicked();
  };
  actions.on_cancel = [weak = weak_from_this()] {
    if (const auto self = weak.lock()) self->auth_cancel_clicked();
  };
  auth_window_ = std::make_unique<LoginWindow>(GTK_WIDGET(view_), clamp_size(target_width_),
                                               std::move(actions));
}

// --- Navigation ---

void WebViewCapture::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* capture = static_cast<WebViewCapture*>(self);
  capture->note_address(webkit_web_view_get_uri(view));
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      // A newer navigation: a load cancelled just before it was replaced, not abandoned.
      capture->ignore_next_finish_ = false;
      if (capture->cancel_grace_timer_ != 0) {
        g_source_remove(capture->cancel_grace_timer_);
        capture->cancel_grace_timer_ = 0;
      }
      break;
    case WEBKIT_LOAD_COMMITTED:
      capture->disarm_load_timer();
      break;
    case WEBKIT_LOAD_FINISHED:
      // WebKitGTK also finishes every load that failed.
      if (capture->ignore_next_finish_) {
        capture->ignore_next_finish_ = false;
        break;
      }
      capture->load_finished();
      break;
    default:
      break;
  }
}

gboolean WebViewCapture::on_load_failed(WebKitWebView*, WebKitLoadEvent event, gchar* uri,
                                        GError* error, gpointer self) {
  static_cast<WebViewCapture*>(self)->note_address(uri);
  static_cast<WebViewCapture*>(self)->load_failed(event, error);
  return TRUE;  // no error page either
}

void WebViewCapture::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                               gpointer self) {
  static_cast<WebViewCapture*>(self)->fail("Navigation failed: web process terminated");
}

void WebViewCapture::load_finished() {
  mark(Phase::kLoaded);
  const char* uri = view_ != nullptr ? webkit_web_view_get_uri(view_) : nullptr;
  // Passwords and tokens in the address stay out of the progress lines.
  progress("   Page loaded: {}", uri != nullptr ? address_for_display(uri) : "unknown");
  // A load WebKit refused without a failure (a blocked port) ends on a blank page: that is not
  // the page asked for, and a capture of it would be an empty image reported as success.
  if (uri != nullptr && uri == kBlankPage && url_ != kBlankPage) {
    return fail(std::string(kBlankPageFailure));
  }
  if (needs_login_) {
    progress("   Waiting for user to authenticate and click 'Done - Capture'");
    return;
  }
  after(kChainStartDelayMs, is_extraction_mode_ ? &WebViewCapture::perform_extraction
                                                : &WebViewCapture::proceed_with_capture);
}

void WebViewCapture::load_failed(WebKitLoadEvent event, const GError* error) {
  const std::string description = error != nullptr ? error->message : "unknown error";
  const std::string message =
      (event == WEBKIT_LOAD_COMMITTED ? "Navigation failed: " : "Provisional navigation failed: ") +
      description;
  const bool cancelled = error != nullptr && g_error_matches(error, WEBKIT_NETWORK_ERROR,
                                                             WEBKIT_NETWORK_ERROR_CANCELLED);
  if (!cancelled) {
    fail(message);
    return;
  }
  // A page that navigates again before the first load ends (redirecting sign-in pages) cancels
  // the first load; the newer navigation's outcome decides. Any other cancellation is reported.
  ignore_next_finish_ = true;
  cancelled_load_message_ = message;
  if (view_ != nullptr && webkit_web_view_is_loading(view_)) return;
  if (cancel_grace_timer_ != 0) g_source_remove(cancel_grace_timer_);
  auto* deferred = new DeferredStep{weak_from_this(), &WebViewCapture::report_cancelled_load};
  cancel_grace_timer_ = g_timeout_add_full(
      G_PRIORITY_DEFAULT, kCancelGraceMs,
      [](gpointer data) -> gboolean {
        auto* deferred = static_cast<DeferredStep*>(data);
        if (const auto self = deferred->weak.lock()) (self.get()->*deferred->step)();
        return G_SOURCE_REMOVE;
      },
      deferred, [](gpointer data) { delete static_cast<DeferredStep*>(data); });
}

void WebViewCapture::report_cancelled_load() {
  cancel_grace_timer_ = 0;
  if (view_ != nullptr && webkit_web_view_is_loading(view_)) return;
  fail(cancelled_load_message_);
}

void WebViewCapture::load_timed_out() {
  load_timer_ = 0;
  fail("Provisional navigation failed: The request timed out.");
}

void WebViewCapture::disarm_load_timer() {
  if (load_timer_ == 0) return;
  g_source_remove(load_timer_);
  load_timer_ = 0;
}

// --- Login window ---

void WebViewCapture::auth_done_clicked() {
  if (!auth_window_ || view_ == nullptr) return;
  auth_window_->hide();
  if (is_extraction_mode_) {
    // The properties are measured where the user saw the page: the view keeps its size.
    perform_extraction();
    return;
  }
  // A mapped toplevel cannot grow to a full page's height, so the capture continues off screen.
  const int height = std::max(gtk_widget_get_allocated_height(GTK_WIDGET(view_)), 1);
  auth_window_->remove_view();
  gtk_widget_set_size_request(GTK_WIDGET(view_), clamp_size(target_width_), height);
  offscreen_ = gtk_offscreen_window_new();
  gtk_container_add(GTK_CONTAINER(offscreen_), GTK_WIDGET(view_));
  gtk_widget_show_all(offscreen_);
  proceed_with_capture();
}

void WebViewCapture::auth_cancel_clicked() {
  fail("User cancelled authentication");
}

// --- Capture chain ---

void WebViewCapture::run_readiness(Step next, unsigned delay_ms) {
  mark(Phase::kReadinessStarted);
  run_js(view_, weak_from_this(), kReadinessScript, true,
         [next, delay_ms](WebViewCapture& self, JSCValue*, const GError*) {
           self.mark(Phase::kReadinessDone);
           self.after(delay_ms, next);
         });
}

void WebViewCapture::proceed_with_capture() {
  if (view_ == nullptr) return report(false, "WebView not initialized");
  run_readiness(&WebViewCapture::get_content_height_and_capture, kAfterReadinessCaptureMs);
}

void WebViewCapture::get_content_height_and_capture() {
  if (view_ == nullptr) return report(false, "WebView not initialized");
  mark(Phase::kHeightStarted);
  run_js(view_, weak_from_this(), kHeightScript, true,
         [](WebViewCapture& self, JSCValue* value, const GError* error) {
           if (error != nullptr) {
             progress("   JS Error (non-fatal): {}", error->message);
             return self.height_measured(std::nullopt);
           }
           if (value == nullptr || !jsc_value_is_number(value)) {
             return self.height_measured(std::nullopt);
           }
           self.height_measured(jsc_value_to_double(value));
         });
}

void WebViewCapture::height_measured(std::optional<double> page_height) {
  double height = target_height_;
  if (page_height && std::isfinite(*page_height)) height = std::max(*page_height, target_height_);
  height = std::min(height, static_cast<double>(kMaxContentHeight));
  content_height_ = height >= 1 ? static_cast<int>(std::ceil(height)) : 0;
  progress("   Content height: {}px", content_height_);
  mark(Phase::kHeightDone);
  resize_and_capture();
}

void WebViewCapture::resize_and_capture() {
  if (view_ == nullptr) return report(false, "WebView not initialized");
  mark(Phase::kResizeStarted);
  const int width = clamp_size(target_width_);
  // A page taller than the display can hold is laid out in a view as tall as it can be and
  // captured slice by slice.
  content_height_ = std::max(content_height_, 1);
  slice_height_ = std::min(content_height_, max_view_side());
  slice_top_ = 0;
  last_slice_ = false;
  gtk_widget_set_size_request(GTK_WIDGET(view_), width, slice_height_);
  if (offscreen_ != nullptr) gtk_window_resize(GTK_WINDOW(offscreen_), width, slice_height_);
  progress("   Resized WebView to: {} x {}", static_cast<long long>(target_width_), slice_height_);
  run_js(view_, weak_from_this(), kScrollToTopScript, false,
         [](WebViewCapture& self, JSCValue*, const GError*) {
           self.mark(Phase::kResizeApplied);
           self.viewport_polls_ = 0;
           self.after(kAfterResizeMs, &WebViewCapture::wait_for_viewport);
         });
}

// The fixed wait is usually enough for the page to lay out at the new size; a very tall page
// under load may need longer, and a snapshot taken before that would have the old height.
void WebViewCapture::wait_for_viewport() {
  if (view_ == nullptr) return report(false, "WebView not initialized");
  run_js(view_, weak_from_this(), kViewportHeightScript, false,
         [](WebViewCapture& self, JSCValue* value, const GError*) {
           const bool settled = value != nullptr && jsc_value_is_number(value) &&
                                jsc_value_to_int32(value) == self.slice_height_;
           if (settled || ++self.viewport_polls_ >= kViewportPollLimit) {
             self.mark(Phase::kViewportSettled);
             auto image =
                 PageImage::make(static_cast<int>(self.target_width_), self.content_height_);
             if (!image) return self.fail(image.error());
             self.image_ = std::move(*image);
             return self.capture_next_slice();
           }
           self.after(kViewportPollMs, &WebViewCapture::wait_for_viewport);
         });
}

// The first slice is the top of the page, where the view already is; each further one scrolls
// the page by a slice (the last one up to the end of the content) and draws where the page
// actually scrolled to.
void WebViewCapture::capture_next_slice() {
  if (view_ == nullptr) return report(false, "WebView not initialized");
  if (slice_top_ == 0) return take_snapshot();
  const int wanted = std::min(slice_top_, content_height_ - slice_height_);
  run_js(view_, weak_from_this(),
         fmt::format("window.scrollTo(0, {}); await new Promise((resolve) => setTimeout(resolve, "
                     "{})); return window.scrollY;",
                     wanted, kAfterSliceScrollMs),
         true, [wanted](WebViewCapture& self, JSCValue* value, const GError*) {
           const double scrolled =
               value != nullptr && jsc_value_is_number(value) ? jsc_value_to_double(value) : wanted;
           self.slice_top_ = std::isfinite(scrolled) ? static_cast<int>(std::lround(scrolled)) : 0;
           // A page that became shorter than measured stops scrolling early: this slice is its
           // end, and the rows below stay empty.
           self.last_slice_ = self.slice_top_ < wanted;
           self.take_snapshot();
         });
}

void WebViewCapture::take_snapshot() {
  if (view_ == nullptr) return report(false, "WebView not initialized");
  GtkAllocation bounds{};
  gtk_widget_get_allocation(GTK_WIDGET(view_), &bounds);
  progress("   Taking snapshot of bounds: {{{{0, 0}}, {{{}, {}}}}}", bounds.width, bounds.height);
  mark(Phase::kSnapshotStarted);
  auto* call = new SnapshotCall{weak_from_this()};
  webkit_web_view_get_snapshot(
      view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<SnapshotCall> call(static_cast<SnapshotCall*>(data));
        GErrorPtr error;
        cairo_surface_t* surface =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, ErrorOut(error));
        if (const auto self = call->weak.lock()) self->snapshot_taken(surface, error.get());
        if (surface != nullptr) cairo_surface_destroy(surface);
      },
      call);
}

void WebViewCapture::snapshot_taken(cairo_surface_t* surface, const GError* error) {
  mark(Phase::kSnapshotDone);
  if (error != nullptr) return fail(std::string("Snapshot failed: ") + error->message);
  if (surface == nullptr) return fail("No image returned from snapshot");
  const LogicalSize size = logical_size(surface);
  progress("   Snapshot size: {} x {}", size.width, size.height);
  if (!image_) return fail("WebView not initialized");
  if (auto painted = image_->paint(surface, slice_top_, slice_height_); !painted) {
    return fail(painted.error());
  }
  const int next = slice_top_ + slice_height_;
  if (next >= content_height_ || last_slice_) return save_image();
  slice_top_ = next;
  capture_next_slice();
}

void WebViewCapture::save_image() {
  const int width = image_->width();
  const int height = image_->height();
  auto written = image_->write_png(output_path_);
  image_.reset();
  if (!written) return fail(written.error());
  mark(Phase::kWritten);
  progress("   Saved to: {}", output_path_);
  progress("   Final size: {} x {} pixels", width, height);
  tear_down();
  report(true, "");
}

// --- Extraction chain ---

void WebViewCapture::perform_extraction() {
  if (view_ == nullptr) return report(false, "WebView not initialized for extraction");
  if (!extraction_javascript_) return report(false, "No extraction JavaScript provided");
  progress("   Running extraction JavaScript...");
  run_readiness(&WebViewCapture::evaluate_extraction_js, kAfterReadinessExtractionMs);
}

void WebViewCapture::evaluate_extraction_js() {
  if (view_ == nullptr) return report(false, "WebView not initialized");
  if (!extraction_javascript_) return report(false, "No extraction JavaScript");
  run_js(view_, weak_from_this(), *extraction_javascript_, false,
         [](WebViewCapture& self, JSCValue* value, const GError* error) {
           self.extraction_evaluated(value, error);
         });
}

void WebViewCapture::extraction_evaluated(JSCValue* value, const GError* error) {
  tear_down();
  if (error != nullptr)
    return report(false, std::string("JS evaluation failed: ") + error->message);
  if (value == nullptr || !jsc_value_is_string(value)) {
    return report(false, "Extraction JS did not return a string");
  }
  // As bytes with their length: a C string would end at an embedded NUL and hand on a prefix.
  const GBytesPtr bytes(jsc_value_to_string_as_bytes(value));
  gsize size = 0;
  const auto* data =
      bytes ? static_cast<const char*>(g_bytes_get_data(bytes.get(), &size)) : nullptr;
  const std::string_view json = data != nullptr ? std::string_view(data, size) : std::string_view();
  if (!is_json_container(json)) return report(false, "Extraction produced invalid JSON");
  if (auto written = write_private_file(output_path_, json); !written) {
    return report(false, "Failed to save JSON: " + written.error());
  }
  mark(Phase::kWritten);
  progress("   Properties saved to: {}", output_path_);
  progress("   JSON size: {} bytes", json.size());
  report(true, "");
}

// --- Reporting and tear-down ---

void WebViewCapture::note_address(const char* address) {
  if (address == nullptr || *address == '\0') return;
  if (std::find(addresses_.begin(), addresses_.end(), address) == addresses_.end()) {
    addresses_.emplace_back(address);
  }
}

void WebViewCapture::report(bool ok, const std::string& message) {
  // Each start reports once; a second chain or a late failure finds nobody to tell.
  Completion completion =
      std::exchange(is_extraction_mode_ ? extraction_completion_ : completion_, nullptr);
  // Engine texts quote the page's address (a script error names its document); the failure
  // travels on to progress lines, audit entries and the interface, so it shows it masked.
  if (completion) completion(ok, mask_addresses(message, addresses_));
}

void WebViewCapture::fail(const std::string& message) {
  tear_down();
  report(false, message);
}

void WebViewCapture::tear_down() {
  disarm_load_timer();
  if (cancel_grace_timer_ != 0) {
    g_source_remove(cancel_grace_timer_);
    cancel_grace_timer_ = 0;
  }
  if (view_ != nullptr) {
    // Stopping emits a cancelled load-failed: disconnect first so it reports nothing.
    g_signal_handlers_disconnect_by_data(view_, this);
    webkit_web_view_stop_loading(view_);
  }
  auth_window_.reset();
  if (offscreen_ != nullptr) {
    gtk_widget_destroy(offscreen_);
    offscreen_ = nullptr;
  }
  if (view_ != nullptr) {
    gtk_widget_destroy(GTK_WIDGET(view_));
    release_after_emission(view_);
    view_ = nullptr;
  }
}

}  // namespace corvanel::capture::gtk
