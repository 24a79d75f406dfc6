#include "framework/linux/navigation.h"

#include <memory>
#include <string_view>
#include <utility>

#include "base/base.h"
#include "framework/linux/bridge.h"
#include "url/url.h"

namespace corvanel::framework::gtk {
namespace {

struct GuardState {
  std::string origin;
  ExternalOpener opener;
};

bool is_web_link(std::string_view uri) {
  return url::is_link_to_open(uri, {"http", "https"});
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  const auto& state = *static_cast<const GuardState*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // Responses are decided for the documents of frames only. WebKitGTK does not say which frame
    // posts to the message handler, so a frame of the app's own origin could reach the commands:
    // the main view shows no frames, and every sub-frame document is refused here.
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;  // the default handling
  }

  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* raw_uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string uri = raw_uri != nullptr ? raw_uri : "";
  const bool link =
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;

  NavigationVerdict verdict = judge_navigation(uri, state.origin, link);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION &&
      verdict == NavigationVerdict::kAllow) {
    verdict = NavigationVerdict::kRefuse;  // the app has one window
  }
  switch (verdict) {
    case NavigationVerdict::kAllow:
      webkit_policy_decision_use(decision);
      break;
    case NavigationVerdict::kOpenExternally:
      webkit_policy_decision_ignore(decision);
      if (state.opener) state.opener(uri);
      break;
    case NavigationVerdict::kRefuse:
      webkit_policy_decision_ignore(decision);
      break;
  }
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;
}

}  // namespace

NavigationVerdict judge_navigation(const std::string& uri, const std::string& origin,
                                   bool link_clicked) {
  if (is_origin_uri(uri.c_str(), origin)) return NavigationVerdict::kAllow;
  // Documents that inherit the page's own origin: empty and srcdoc frames, the page's blobs.
  if (uri == "about:blank" || uri == "about:srcdoc") return NavigationVerdict::kAllow;
  if (std::string_view(uri).starts_with("blob:") && is_origin_uri(uri.c_str() + 5, origin)) {
    return NavigationVerdict::kAllow;
  }
  if (link_clicked && is_web_link(uri)) return NavigationVerdict::kOpenExternally;
  return NavigationVerdict::kRefuse;
}

void install_navigation_guard(WebKitWebView* view, std::string origin, ExternalOpener opener) {
  auto* state = new GuardState{std::move(origin), std::move(opener)};
  g_signal_connect_data(
      view, "decide-policy", G_CALLBACK(on_decide_policy), state,
      [](gpointer data, GClosure*) { delete static_cast<GuardState*>(data); }, GConnectFlags(0));
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
}

}  // namespace corvanel::framework::gtk

namespace corvanel::framework {

bool open_in_system_browser(const std::string& url) {
  if (!gtk::is_web_link(url)) return false;
  return open_with_default_handler(url).has_value();
}

}  // namespace corvanel::framework
