// The command bridge between the main view's pages and native code: a script-message handler
// with reply named "corvanel" on the view's own content manager, and the user script that wraps
// it as window.__corvanelIpc. Events go the other way as a function call with arguments, never
// as script text.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <string>

#include "framework/framework.h"

namespace corvanel::framework::gtk {

inline constexpr const char* kBridgeHandlerName = "corvanel";

// Receives every call the page is allowed to make, with a responder whose answer reaches the
// page from the main thread (and not at all if the view is gone by then). Main thread.
using BridgeCallHandler = std::function<void(Invocation call, Responder responder)>;

// Gives `view` the bridge. The view must own its content manager (no other view may share it).
// Calls are handed to `handler` only while the view shows a page of `origin` (e.g.
// "corvanel://app"); any other page gets a refusal. With `byte_channel`, byte answers are first
// offered to the view's page extension (held_bytes.h). Main thread.
void install_bridge(WebKitWebView* view, std::string window_label, std::string origin,
                    BridgeCallHandler handler, bool byte_channel);

// Delivers `message_json` (an {event, id, payload} object) to the page's callback `callback_id`
// through window.__corvanelIpc.deliver, if the view still shows a page of its origin. The
// message travels as an argument. Main thread.
void deliver_to_view(WebKitWebView* view, std::int64_t callback_id,
                     const std::string& message_json);

// True when `uri` is a page of `origin`: "corvanel://app" matches "corvanel://app/x" only.
bool is_origin_uri(const char* uri, const std::string& origin);

}  // namespace corvanel::framework::gtk
