#include "framework/linux/bridge.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/base.h"
#include "base/glib_ptr.h"
#include "framework/linux/held_bytes.h"

// linux/bridge.js, NUL-terminated.
extern const std::uint8_t corvanel_bridge_script[];

namespace corvanel::framework::gtk {
namespace {

constexpr const char* kRefusedOrigin = "Commands are only served to the app's own pages";
constexpr const char* kMalformedCall = "Malformed command message";
constexpr const char* kOriginKey = "corvanel-bridge-origin";
// Constant text: the event's data arrives only through the arguments `id` and `message`.
constexpr const char* kDeliverBody = "window.__corvanelIpc.deliver(id, JSON.parse(message));";

struct BridgeState {
  std::string window_label;
  std::string origin;
  BridgeCallHandler handler;
  bool byte_channel = false;
  GWeakRef view;  // weak: the view owns the content manager, which owns this state
};

// One pending answer. Lives until it has replied on the main thread (or found its view gone).
class PendingReply {
 public:
  PendingReply(WebKitWebView* view, WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(GObjectPtr<JSCContext>::retain(context)) {
    g_weak_ref_init(&view_, view);
  }
  ~PendingReply() {
    g_weak_ref_clear(&view_);
    webkit_script_message_reply_unref(reply_);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // Main thread.
  void send(const std::string& envelope) {
    auto view = this->view();
    if (!view) return;  // the window closed meanwhile: nobody is waiting
    // With its length given, JavaScriptCore copies the text without measuring it first: for a
    // byte answer of megabytes this is several times faster than from a C string.
    const std::unique_ptr<GBytes, decltype(&g_bytes_unref)> text(
        g_bytes_new_static(envelope.data(), envelope.size()), &g_bytes_unref);
    auto value =
        GObjectPtr<JSCValue>::adopt(jsc_value_new_string_from_bytes(context_.get(), text.get()));
    webkit_script_message_reply_return_value(reply_, value.get());
  }

  GObjectPtr<WebKitWebView> view() {
    return GObjectPtr<WebKitWebView>::adopt(static_cast<WebKitWebView*>(g_weak_ref_get(&view_)));
  }

 private:
  WebKitScriptMessageReply* reply_;
  GObjectPtr<JSCContext> context_;
  GWeakRef view_;
};

// Main thread: the bytes go to the page extension first; the reply then only names them. If the
// page does not take them, they go as text after all.
void send_held(std::unique_ptr<PendingReply> pending, std::vector<std::uint8_t> bytes,
               GObjectPtr<GUnixFDList> file) {
  static std::uint64_t last_number = 0;
  auto view = pending->view();
  if (!view) return;
  const std::uint64_t number = ++last_number;
  hold_in_page(view.get(), number, std::move(file),
               [pending = std::move(pending), bytes = std::move(bytes), number](bool held) mutable {
                 if (held) {
                   pending->send(R"({"ok":true,"held":)" + std::to_string(number) + "}");
                 } else {
                   pending->send(reply_envelope(Reply{true, {}, std::move(bytes)}));
                 }
               });
}

// Any thread: hands the reply to the main loop, a byte answer by way of a memory file when the
// view has the page extension.
void post_reply(std::unique_ptr<PendingReply> pending, Reply answer, bool byte_channel) {
  if (byte_channel && answer.ok && answer.bytes) {
    if (auto file = bytes_in_memory_file(*answer.bytes)) {
      invoke_on_main_loop([pending = std::move(pending), bytes = std::move(*answer.bytes),
                           file = std::move(file)]() mutable {
        send_held(std::move(pending), std::move(bytes), std::move(file));
      });
      return;
    }
  }
  invoke_on_main_loop([pending = std::move(pending), envelope = reply_envelope(answer)] {
    pending->send(envelope);
  });
}

std::optional<std::string> string_property(JSCValue* object, const char* name) {
  auto value = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(object, name));
  if (!value || !jsc_value_is_string(value.get())) return std::nullopt;
  GCharPtr text(jsc_value_to_string(value.get()));
  return std::string(text.get());
}

void refuse(std::unique_ptr<PendingReply> pending, const char* text) {
  pending->send(reply_envelope(Reply{false, text}));
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto* state = static_cast<BridgeState*>(data);
  auto view =
      GObjectPtr<WebKitWebView>::adopt(static_cast<WebKitWebView*>(g_weak_ref_get(&state->view)));
  if (!view) return TRUE;
  auto pending = std::make_unique<PendingReply>(view.get(), reply, jsc_value_get_context(value));
  if (!is_origin_uri(webkit_web_view_get_uri(view.get()), state->origin)) {
    refuse(std::move(pending), kRefusedOrigin);
    return TRUE;
  }
  std::optional<std::string> command;
  std::optional<std::string> payload;
  if (jsc_value_is_object(value)) {
    command = string_property(value, "cmd");
    payload = string_property(value, "payload");
  }
  if (!command || !payload) {
    refuse(std::move(pending), kMalformedCall);
    return TRUE;
  }
  Invocation call;
  call.command = std::move(*command);
  call.payload_text = std::move(*payload);
  call.window_label = state->window_label;
  call.origin = state->origin;
  Responder responder(
      [pending = std::move(pending), byte_channel = state->byte_channel](Reply answer) mutable {
        post_reply(std::move(pending), std::move(answer), byte_channel);
      });
  try {
    state->handler(std::move(call), std::move(responder));
  } catch (...) {
    // The handler owns the responder from the call on; if it threw before taking it, the
    // responder's own guard has answered already.
  }
  return TRUE;
}

}  // namespace

bool is_origin_uri(const char* uri, const std::string& origin) {
  if (uri == nullptr) return false;
  std::string_view text(uri);
  return text.size() > origin.size() && text.starts_with(origin) && text[origin.size()] == '/';
}

void install_bridge(WebKitWebView* view, std::string window_label, std::string origin,
                    BridgeCallHandler handler, bool byte_channel) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  g_object_set_data_full(G_OBJECT(view), kOriginKey, new std::string(origin),
                         [](gpointer data) { delete static_cast<std::string*>(data); });
  auto* state = new BridgeState{
      std::move(window_label), std::move(origin), std::move(handler), byte_channel, {}};
  g_weak_ref_init(&state->view, view);
  g_signal_connect_data(
      manager, "script-message-with-reply-received::corvanel", G_CALLBACK(on_message), state,
      [](gpointer data, GClosure*) {
        auto* s = static_cast<BridgeState*>(data);
        g_weak_ref_clear(&s->view);
        delete s;
      },
      GConnectFlags(0));
  webkit_user_content_manager_register_script_message_handler_with_reply(
      manager, kBridgeHandlerName, nullptr);

  const std::string allowed = state->origin + "/*";
  const char* allow_list[] = {allowed.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(
      reinterpret_cast<const char*>(corvanel_bridge_script), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

void deliver_to_view(WebKitWebView* view, std::int64_t callback_id,
                     const std::string& message_json) {
  const auto* origin =
      static_cast<const std::string*>(g_object_get_data(G_OBJECT(view), kOriginKey));
  if (origin == nullptr || !is_origin_uri(webkit_web_view_get_uri(view), *origin)) return;
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "id", "d", static_cast<double>(callback_id));
  g_variant_dict_insert(&arguments, "message", "s", message_json.c_str());
  webkit_web_view_call_async_javascript_function(
      view, kDeliverBody, -1, g_variant_dict_end(&arguments), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        // A page without listeners or mid-navigation throws; the event is then simply lost.
        GErrorPtr error;
        auto value =
            GObjectPtr<JSCValue>::adopt(webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, ErrorOut(error)));
      },
      nullptr);
}

}  // namespace corvanel::framework::gtk
