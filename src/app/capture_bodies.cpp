// The bodies of the page-capture commands, over src/capture with the folders and environment the
// composition root hands in.
#include "app/app.h"
#include "capture/capture.h"

namespace corvanel::app {

void bind_capture_bodies(CommandBodies& bodies, const AppDirs& dirs,
                         std::optional<std::string> chrome_user_data_override) {
  bodies.init_snapshot_audit_log = [log_dir = dirs.log]() -> std::expected<Null, std::string> {
    if (log_dir.empty()) {
      return std::unexpected(
          std::string("Failed to get log directory: unknown (set HOME or XDG_STATE_HOME)"));
    }
    if (auto opened = capture::init_audit_log(log_dir); !opened) {
      return std::unexpected(opened.error());
    }
    return Null{};
  };
  // Both capture commands run the one flow; it asks for WKWebView whichever browser the page named.
  const auto capture = [deps = capture::capture_dependencies(dirs)](
                           CaptureParams params) -> std::expected<CaptureResult, std::string> {
    return capture::capture_with_webview(
        params, params.width.value_or(capture::kDefaultCaptureWidth),
        params.skip_login.value_or(false), capture::WebViewEngine::kWKWebView, deps);
  };
  bodies.capture_with_chrome = capture;
  bodies.capture_with_edge = capture;
  const capture::ChromeUserData chrome{dirs.chrome_user_data, std::move(chrome_user_data_override)};
  bodies.check_chrome_profile_access = [chrome] {
    return capture::check_chrome_profile_access(chrome);
  };
  bodies.get_effective_chrome_user_data_dir = [chrome] {
    return capture::get_effective_chrome_user_data_dir(chrome);
  };
}

}  // namespace corvanel::app
