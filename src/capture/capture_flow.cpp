// The capture flow: one request becomes a PNG and a properties file, every step audited.
#include <time.h>

#include <fmt/format.h>

#include "capture/capture.h"
#include "capture/internal/quoted.h"
#include "url/url.h"
#include "validators/validators.h"

namespace corvanel::capture {
namespace {

constexpr std::string_view kUserCancelledText = "User cancelled operation";
constexpr std::string_view kExtractedText = "Page properties (DOM, styles, layout) extracted";

// "%Y%m%d_%H%M%S" in UTC.
std::string time_part(std::chrono::system_clock::time_point now) {
  // Whole seconds only, so two captures of one address within a second share a file-name stem.
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // gmtime_r fills this local struct, so captures on different threads don't share the static
  // buffer that gmtime uses.
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  // tm_year counts from 1900 and tm_mon from 0, hence the two offsets. Half past nine and five
  // seconds on 12 November 2025 gives "20251112_093005".
  return fmt::format("{:04}{:02}{:02}_{:02}{:02}{:02}", utc.tm_year + 1900, utc.tm_mon + 1,
                     utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
}

std::string path_text(const std::filesystem::path& path) {
  // A Linux path is raw bytes and need not be UTF-8. Where a sequence had to be replaced, the text
  // no longer names the file on disk, so use it for reports and not for opening.
  return url::to_valid_utf8(path.native());
}

// One capture's audit entries: same user, address and engine each time; refusals are dropped
// (the log may not be open).
class Auditor {
 public:
  Auditor(const AuditSink& sink, const CaptureParams& params, WebViewEngine engine)
      : sink_(sink),
        user_(params.user_email.value_or("unknown")),
        requested_{params.url},
        url_(address_for_display(params.url)),
        engine_(engine_name(engine)) {}

  // Messages carry failure texts, which may quote the address as given.
  void operator()(AuditAction action, std::optional<std::string> message = std::nullopt) const {
    if (message) message = mask_addresses(*message, requested_);
    if (sink_) (void)sink_(user_, url_, action, engine_, std::nullopt, message);
  }

 private:
  // Held by reference: the sink must outlive this object, which holds in run_capture, where both
  // last for one call.
  const AuditSink& sink_;
  std::string user_;
  // The address exactly as requested, since mask_addresses looks for the literal text; url_ is
  // already masked and would not match it.
  std::vector<std::string> requested_;
  std::string url_;
  std::string engine_;
};

// Runs the steps in a fixed order and stops at the first fatal one. A failed step comes back as
// the unexpected value, while a user who declines gets an ordinary result with its error text set.
// Errors may still quote the raw address here; capture_with_webview masks them.
std::expected<CaptureResult, std::string> run_capture(const CaptureParams& params,
                                                      std::uint32_t width, bool skip_login,
                                                      WebViewEngine engine,
                                                      const CaptureDependencies& deps) {
  // A value means refusal. This comes before the auditor exists, so a refused address leaves no
  // audit entry.
  if (auto refused = deps.validate_url(params.url)) return std::unexpected(*refused);
  const Auditor audit(deps.audit, params, engine);
  audit(AuditAction::kCaptureInitiated, fmt::format("width={}, length={}, skip_login={}", width,
                                                    optional_number(params.length), skip_login));
  // Tested after the first entry, so a request for another engine is on record although no
  // controller is made for it.
  if (engine != WebViewEngine::kWKWebView) {
    return std::unexpected(std::string("Only WKWebView is supported on macOS"));
  }

  const std::unique_ptr<WebViewController> controller = deps.make_controller();
  if (auto set = controller->set_dimensions(width, params.length); !set) {
    return std::unexpected(set.error());
  }
  controller->set_needs_login(!skip_login);
  const auto confirmed = controller->initialize(
      confirmation_text(address_for_display(params.url), width, params.length, skip_login));
  if (!confirmed) return std::unexpected(confirmed.error());
  CaptureResult result{.url = params.url};
  // Two levels: the expected tells whether the question could be put, the bool inside it is the
  // answer. No page has been loaded at this point.
  if (!*confirmed) {
    result.error = std::string(kUserCancelledText);
    return result;
  }
  if (auto loaded = controller->load_url(params.url); !loaded) {
    return std::unexpected(loaded.error());
  }

  if (!skip_login) {
    const auto state = controller->detect_auth_state(params.url);
    if (!state) return std::unexpected(state.error());
    if (state->kind != AuthState::Kind::kNotRequired) {
      result.required_auth = true;
      // A state that is neither kNotRequired nor kRequired still asks the user to sign in, but
      // leaves no authentication entries in the log.
      const bool known = state->kind == AuthState::Kind::kRequired;
      if (known) audit(AuditAction::kAuthenticationRequired, state->reason.debug_text());
      if (auto asked = controller->require_authentication(); !asked) {
        return std::unexpected(asked.error());
      }
      if (known) audit(AuditAction::kAuthenticationCompleted);
    }
  }

  const std::string stem =
      fmt::format("snapshot_{}_{}", time_part(deps.now()),
                  sanitize_url_for_filename(address_for_file_name(params.url)));
  const auto folder = deps.capture_folder();
  if (!folder) return std::unexpected("Failed to create output directory: " + folder.error());

  const auto snapshot = controller->capture_full_page_snapshot(*folder / (stem + ".png"));
  if (!snapshot) return std::unexpected(snapshot.error());
  audit(AuditAction::kSnapshotCaptured);
  result.snapshot_path = path_text(*snapshot);

  // Failure here is logged and not returned: the image already exists, so the capture can still
  // succeed with properties_path left as it was. Success reuses the snapshot action and is told
  // apart by its message.
  if (const auto properties = controller->extract_page_properties(*folder / (stem + ".json"))) {
    audit(AuditAction::kSnapshotCaptured, std::string(kExtractedText));
    result.properties_path = path_text(*properties);
  } else {
    audit(AuditAction::kOperationFailed, "Property extraction failed: " + properties.error());
  }

  // A failed cleanup turns the whole run into an error, even though the files have been written.
  if (auto cleaned = controller->cleanup(); !cleaned) return std::unexpected(cleaned.error());
  audit(AuditAction::kWebViewClosed);
  result.success = true;
  return result;
}

}  // namespace

std::expected<CaptureResult, std::string> capture_with_webview(const CaptureParams& params,
                                                               std::uint32_t width, bool skip_login,
                                                               WebViewEngine engine,
                                                               const CaptureDependencies& deps) {
  auto result = run_capture(params, width, skip_login, engine, deps);
  // The failure reaches the interface and its telemetry: the address in it is shown masked.
  if (!result) return std::unexpected(mask_addresses(result.error(), {params.url}));
  return result;
}

std::expected<std::filesystem::path, std::string> capture_output_folder(const AppDirs& dirs) {
  auto folder = prepare_capture_folder(dirs);
  if (!folder) return std::unexpected(std::move(folder.error().cause));
  return std::move(*folder);
}

CaptureDependencies capture_dependencies(const AppDirs& dirs) {
  // The folder callback holds its own copy of dirs, so the returned object may outlive the
  // argument.
  return CaptureDependencies{
      .make_controller = [] { return make_webkit_gtk_controller(); },
      .validate_url = [](std::string_view url) { return validators::validate_capture_url(url); },
      .now = [] { return std::chrono::system_clock::now(); },
      .capture_folder = [dirs] { return capture_output_folder(dirs); },
      .audit = &audit_log,
  };
}

}  // namespace corvanel::capture
