// The updater's transport over the application's HTTP client.
#include <fmt/format.h>

#include "app/updater_bodies.h"
#include "http/http.h"
#include "url/url.h"

namespace corvanel::app {
namespace {

class HttpTransport final : public updater::Transport {
 public:
  explicit HttpTransport(std::shared_ptr<const http::Client> client) : client_(std::move(client)) {}

  std::expected<updater::Response, std::string> get(
      const std::string& address, std::size_t limit, std::chrono::seconds timeout,
      const updater::TransferProgress& progress) override {
    auto url = url::parse_url(address);
    if (!url) return std::unexpected(std::string("The update address is not a valid URL"));
    http::Request request;
    request.method = http::Method::kGet;
    request.url = *url;
    // A plain-http address is only ever a loopback one of the local profile (checked by the
    // updater); anything else must stay on https through every redirect.
    request.redirects =
        url->scheme == "https" ? http::Redirects::kHttpsOnly : http::Redirects::kNone;
    request.connect_timeout = std::chrono::seconds(30);
    request.timeout = timeout;
    request.max_body_bytes = limit;
    if (progress) {
      request.on_progress = [progress](std::uint64_t received, std::optional<std::uint64_t> total) {
        progress(received, total);
        return true;
      };
    }
    auto response = client_->send(request);
    if (!response) return std::unexpected(response.error().message);
    return updater::Response{response->status, std::move(response->body)};
  }

 private:
  std::shared_ptr<const http::Client> client_;
};

}  // namespace

std::shared_ptr<updater::Transport> make_update_transport() {
  return std::make_shared<HttpTransport>(http::make_client());
}

}  // namespace corvanel::app
