// Keeps the main view on the app's own origin: other main-frame navigations and frames of other
// origins are refused, http(s) links that are followed open in the system browser instead, and
// new windows are never created (so a dropped file or window.open cannot replace the app).
// Main thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace corvanel::framework::gtk {

// Opens an http(s) URL outside the app.
using ExternalOpener = std::function<void(const std::string& url)>;

void install_navigation_guard(WebKitWebView* view, std::string origin, ExternalOpener opener);

// What the guard does with one navigation; exposed for tests. Only a followed link leaves for
// the browser: a script that sets location, or a load from outside the page, is simply refused.
enum class NavigationVerdict { kAllow, kOpenExternally, kRefuse };
NavigationVerdict judge_navigation(const std::string& uri, const std::string& origin,
                                   bool link_clicked);

}  // namespace corvanel::framework::gtk
