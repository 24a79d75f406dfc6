/*
 * Turns each request for a custom-scheme URI into a complete response in one synchronous pass. The
 * request handler lets answer cut the origin off the URI and ask the page source for the remaining
 * path, then finish wraps the result in the stream, status and header objects that WebKit expects.
 * The origin and the source live in one state object, created at registration and freed by
 * WebKit's destroy callback.
 */
#include "framework/linux/page_scheme.h"

#include <libsoup/soup.h>

#include <exception>
#include <memory>
#include <utility>

#include "base/glib_ptr.h"

namespace corvanel::framework::gtk {
namespace {

struct SchemeState {
  std::string origin;
  PageSource source;
};

PageResponse plain_response(int status, std::string body) {
  return PageResponse{status, "text/plain; charset=utf-8", std::move(body), std::nullopt};
}

// Every request gets some response: a foreign URI gives 404 and a throwing source gives 500.
// Exceptions must be caught here because the caller above on_request is C code, which they must
// not unwind through.
PageResponse answer(const SchemeState& state, const char* uri) {
  auto path = raw_path_of(uri != nullptr ? uri : "", state.origin);
  if (!path) return plain_response(404, "Not found");
  try {
    return state.source(*path);
  } catch (const std::exception& e) {
    return plain_response(500, std::string("Internal error: ") + e.what());
  } catch (...) {
    return plain_response(500, "Internal error");
  }
}

void finish(WebKitURISchemeRequest* request, PageResponse response) {
  // Must be read before the body is moved out on the next line.
  const gsize length = response.body.size();
  // The body moves to the heap so that the byte object can point into it without a copy. The free
  // function deletes it with the last reference, which the stream may hold long after this
  // function has returned.
  auto* text = new std::string(std::move(response.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      text->data(), text->size(), [](gpointer data) { delete static_cast<std::string*>(data); },
      text);
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);

  auto reply = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(length)));
  webkit_uri_scheme_response_set_status(reply.get(), static_cast<guint>(response.status), nullptr);
  webkit_uri_scheme_response_set_content_type(reply.get(), response.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (response.content_security_policy) {
    soup_message_headers_append(headers, "Content-Security-Policy",
                                response.content_security_policy->c_str());
  }
  // The response takes over the header list.
  webkit_uri_scheme_response_set_http_headers(reply.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, reply.get());
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& state = *static_cast<const SchemeState*>(data);
  finish(request, answer(state, webkit_uri_scheme_request_get_uri(request)));
}

}  // namespace

std::optional<std::string> raw_path_of(std::string_view uri, std::string_view origin) {
  if (!uri.starts_with(origin)) return std::nullopt;
  std::string_view rest = uri.substr(origin.size());
  if (rest.empty()) return std::string("/");
  if (rest.front() != '/') return std::nullopt;
  return std::string(rest.substr(0, rest.find_first_of("?#")));
}

void register_page_scheme(WebKitWebContext* context, const std::string& origin, PageSource source) {
  auto* state = new SchemeState{origin, std::move(source)};
  webkit_web_context_register_uri_scheme(
      context, kPageScheme, on_request, state,
      [](gpointer data) { delete static_cast<SchemeState*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
}

}  // namespace corvanel::framework::gtk
