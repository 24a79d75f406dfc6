// The page extension of the main view: a module the main view's web process loads at start. It
// does one thing, receiving byte answers by descriptor (see byte_channel.h). It links nothing of
// the application and keeps no state between messages.
#include <gio/gunixfdlist.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "byte_channel.h"

namespace {

namespace channel = corvanel::framework::gtk::byte_channel;

// Reads exactly `size` bytes from the start of `fd` into `out`.
bool read_all(int fd, std::uint8_t* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = pread(fd, out + done, size - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

// The main frame's script context (the page's own world, where the bridge script lives).
JSCContext* main_world(WebKitWebPage* page) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
  G_GNUC_END_IGNORE_DEPRECATIONS
  return frame != nullptr ? webkit_frame_get_js_context(frame) : nullptr;
}

// Puts the bytes of `fd` into a Uint8Array and hands it to the bridge script as `number`.
bool hold_bytes(WebKitWebPage* page, std::uint64_t number, int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) return false;
  const auto size = static_cast<std::size_t>(info.st_size);
  JSCContext* context = main_world(page);
  if (context == nullptr) return false;
  bool held = false;
  JSCValue* bridge = jsc_context_get_value(context, channel::kBridgeObject);
  if (jsc_value_is_object(bridge)) {
    // The engine may not find room for a very large answer; the bytes then go as text.
    JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size);
    const bool made = array != nullptr && jsc_value_is_typed_array(array);
    gsize length = 0;
    auto* data =
        made ? static_cast<std::uint8_t*>(jsc_value_typed_array_get_data(array, &length)) : nullptr;
    if (made && length == size && (size == 0 || (data != nullptr && read_all(fd, data, size)))) {
      jsc_context_clear_exception(context);
      JSCValue* result = jsc_value_object_invoke_method(bridge, channel::kHoldMethod, G_TYPE_DOUBLE,
                                                        static_cast<double>(number), JSC_TYPE_VALUE,
                                                        array, G_TYPE_NONE);
      held = jsc_context_get_exception(context) == nullptr;
      if (result != nullptr) g_object_unref(result);
    }
    if (array != nullptr) g_object_unref(array);
  }
  g_object_unref(bridge);
  g_object_unref(context);
  return held;
}

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), channel::kHoldBytes) != 0) return FALSE;
  bool held = false;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  GUnixFDList* descriptors = webkit_user_message_get_fd_list(message);
  if (parameters != nullptr &&
      g_variant_is_of_type(parameters, G_VARIANT_TYPE(channel::kParametersType)) &&
      descriptors != nullptr && g_unix_fd_list_get_length(descriptors) == 1) {
    guint64 number = 0;
    g_variant_get(parameters, channel::kParametersType, &number);
    const int fd = g_unix_fd_list_get(descriptors, 0, nullptr);
    if (fd >= 0) {
      held = hold_bytes(page, number, fd);
      close(fd);
    }
  }
  webkit_user_message_send_reply(
      message, webkit_user_message_new(held ? channel::kHoldBytes : channel::kRefused, nullptr));
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
