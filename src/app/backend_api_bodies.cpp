// The bodies of the backend request commands, over the backend request library.
#include "app/app.h"
#include "backend_api/backend_api.h"

namespace corvanel::app {

// A second call would build a second tracker, so the rate limit is shared only by bodies bound in
// the same call.
void bind_backend_api_bodies(CommandBodies& bodies, const settings::UrlRules& url_rules,
                             std::shared_ptr<const http::Client> client) {
  // Both lambdas hold this one object, so it lives as long as either body or a copy of it.
  auto deps = std::make_shared<backend_api::Dependencies>();
  deps->url_rules = url_rules;
  deps->tracker = std::make_shared<backend_api::RateLimitTracker>();  // one for the process
  deps->exchange = backend_api::make_http_exchange(std::move(client));
  bodies.backend_api_request = [deps](std::string method, std::string url, TextMap headers,
                                      std::optional<std::string> body) {
    return backend_api::backend_api_request(*deps, method, url, headers, body);
  };
  // Parameters follow the key order of the command's row; exchanging the expected and delivered
  // pairs would still compile, as their types are the same.
  bodies.backend_api_multipart_request =
      [deps](std::string url, TextMap headers, Bytes expected_image, std::string expected_filename,
             Bytes delivered_image, std::string delivered_filename) {
        return backend_api::backend_api_multipart_request(*deps, url, headers, expected_image,
                                                          expected_filename, delivered_image,
                                                          delivered_filename);
      };
}

}  // namespace corvanel::app
