/*
 * Builds the storage requests, sends them through the services' client and turns any outcome other
 * than a complete 2xx response into text worded by the calling command.
 */
#include <fmt/format.h>

#include "storage/internal/common.h"

namespace corvanel::storage::internal {

http::Request make_request(http::Method method, url::Url target, bool versioned) {
  http::Request request;
  request.method = method;
  request.url = std::move(target);
  if (versioned) request.headers.push_back({"x-ms-version", std::string(kApiVersion)});
  return request;
}

std::expected<http::Response, std::string> exchange(const Services& services,
                                                    const http::Request& request,
                                                    const Texts& texts) {
  auto status_text = [&](const http::Response& response, std::string_view body) {
    const std::string status = http::status_line(response.status, kUnknownStatus);
    // The forms are known only at run time, hence fmt::runtime. The flag must agree with the form:
    // a form with two placeholders but only one argument makes fmt throw.
    if (texts.status_with_body) return fmt::format(fmt::runtime(texts.status), status, body);
    return fmt::format(fmt::runtime(texts.status), status);
  };
  auto response = services.client->send(request);
  if (response) {
    if (response->success()) return std::move(*response);
    return std::unexpected(status_text(*response, texts.status_with_body ? response->text() : ""));
  }
  const http::Error& error = response.error();
  // A status that arrived outranks the broken transfer: a 404 whose body was lost is still
  // reported as a 404, with kUnknownError in place of the body.
  if (error.head) {
    // The head arrived, the body did not.
    if (!error.head->success()) return std::unexpected(status_text(*error.head, kUnknownError));
    // Here the status was 2xx but the body failed. A command without a body_read form falls
    // through to its transport text.
    if (!texts.body_read.empty()) {
      return std::unexpected(fmt::format(fmt::runtime(texts.body_read), error.message));
    }
  }
  return std::unexpected(fmt::format(fmt::runtime(texts.transport), error.message));
}

Bytes to_bytes(const std::string& body) {
  return Bytes(body.begin(), body.end());
}

}  // namespace corvanel::storage::internal
