// Serving the app's pages to the main web view through the custom scheme "corvanel".
// Main thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "framework/framework.h"

namespace corvanel::framework::gtk {

inline constexpr const char* kPageScheme = "corvanel";

// Registers the scheme on `context` as secure and CORS-enabled and answers every request with
// `source`. Requests for another host than the origin's are answered 404 without asking it.
// `origin` is the app's own origin, e.g. "corvanel://app".
void register_page_scheme(WebKitWebContext* context, const std::string& origin, PageSource source);

// The part of a request URI after the origin, up to "?" or "#", still percent-encoded;
// nullopt when `uri` does not belong to `origin`. "corvanel://app/a%20b?x" -> "/a%20b".
std::optional<std::string> raw_path_of(std::string_view uri, std::string_view origin);

}  // namespace corvanel::framework::gtk
