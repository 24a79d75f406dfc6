// The backend requests' exchange over the application's HTTP client.
#include "backend_api/backend_api.h"
#include "http/http.h"

namespace corvanel::backend_api {
namespace {

// Tells the caller how far the exchange got: a body that broke off or exceeded the limit means an
// answer had begun, so it counts as kRead. Every other kind counts as kSend.
ExchangeError exchange_error(const http::Error& error) {
  switch (error.kind) {
    case http::ErrorKind::kBodyRead:
    case http::ErrorKind::kTooLarge:
      return {ExchangeError::Step::kRead, error.message};
    case http::ErrorKind::kRefused:
    case http::ErrorKind::kTransport:
    case http::ErrorKind::kCancelled:
      break;
  }
  return {ExchangeError::Step::kSend, error.message};
}

http::Request to_http(const OutgoingRequest& outgoing) {
  http::Request request;
  // The commands only pass the five methods they accept; anything else would be a bug here.
  request.method = http::parse_method(outgoing.method).value_or(http::Method::kGet);
  request.url = outgoing.url;
  // Headers are appended one by one, so their order and any repeated names survive.
  for (const auto& [name, value] : outgoing.headers) request.headers.push_back({name, value});
  request.body = outgoing.body;
  request.trust = http::Trust::kSystem;
  // A request that starts on https must not be redirected to plain http, which would expose its
  // headers and body.
  request.redirects =
      outgoing.url.scheme == "https" ? http::Redirects::kHttpsOnly : http::Redirects::kFollow;
  request.connect_timeout = outgoing.connect_timeout;
  request.timeout = outgoing.total_timeout;
  return request;
}

}  // namespace

Exchange make_http_exchange(std::shared_ptr<const http::Client> client) {
  return [client = std::move(client)](
             const OutgoingRequest& outgoing) -> std::expected<RawResponse, ExchangeError> {
    auto response = client->send(to_http(outgoing));
    // Only a missing response is an error here. A 404 or 500 is returned as a normal RawResponse,
    // and backend_response later decides by status.
    if (!response) return std::unexpected(exchange_error(response.error()));
    RawResponse raw{response->status, {}, std::move(response->body)};
    raw.headers.reserve(response->headers.size());
    for (auto& header : response->headers) {
      raw.headers.emplace_back(std::move(header.name), std::move(header.value));
    }
    return raw;
  };
}

}  // namespace corvanel::backend_api
