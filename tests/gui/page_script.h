// Running script in a web view and waiting for its answer, in the GUI tests.
#pragma once

#include <webkit2/webkit2.h>

#include <expected>
#include <optional>
#include <string>

#include "gui/main_loop.h"

namespace corvanel::gui_test {

// Runs `body` as an async function in `view`'s page. Gives its result as JSON text (nothing for
// a result JSON cannot express, such as undefined), or the script's error message.
inline std::expected<std::optional<std::string>, std::string> call_page_function(
    WebKitWebView* view, const std::string& body) {
  struct Out {
    bool done = false;
    std::expected<std::optional<std::string>, std::string> result;
  } out;
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* o = static_cast<Out*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (value == nullptr) {
          o->result = std::unexpected(std::string(error != nullptr ? error->message : "no result"));
          if (error != nullptr) g_error_free(error);
        } else {
          gchar* json = jsc_value_to_json(value, 0);
          if (json != nullptr) o->result = std::string(json);
          g_free(json);
          g_object_unref(value);
        }
        o->done = true;
      },
      &out);
  if (!spin_until([&] { return out.done; })) return std::unexpected(std::string("no answer"));
  return out.result;
}

}  // namespace corvanel::gui_test
