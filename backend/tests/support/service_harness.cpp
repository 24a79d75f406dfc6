/*
 * Builds the service settings around a test identity, starts the service on a loopback port and
 * hands out HTTP clients for it. The identity's key-set server must be running first, because its
 * URL goes into the settings. The service is then created and started under a chosen port, and
 * clients use the port that start reported. Storage and design tool addresses default to ones
 * where nothing is expected to answer.
 */
#include "support/service_harness.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "server/crypto.h"

namespace corvanel::backend::test_support {

std::uint16_t free_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  std::uint16_t port = 0;
  // Binding to port 0 makes the system choose a free port, which getsockname then reads back. The
  // socket is closed before returning, so the port is not reserved for the caller.
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  if (fd >= 0) ::close(fd);
  if (port == 0) throw std::runtime_error("no free loopback port");
  return port;
}

std::string make_account_key() {
  return base64_encode(random_bytes(64));
}

ServiceHarness::ServiceHarness(HarnessOptions options) {
  settings_.issuer = kIssuer;
  settings_.audience = kAudience;
  settings_.required_scope = kScope;
  settings_.jwks_url = identity_.serve_key_set();
  settings_.storage_account = options.account;
  // Random secrets are made once here, so later attempts in the loop below reuse the same ones,
  // and settings() shows tests the values in use.
  settings_.storage_key = options.account_key.empty() ? make_account_key() : options.account_key;
  settings_.blob_endpoint = options.blob_endpoint.empty() ? "http://127.0.0.1:1/" + options.account
                                                          : options.blob_endpoint;
  settings_.public_blob_endpoint = settings_.blob_endpoint;
  settings_.design_api_url = options.design_api_url;
  settings_.design_authorize_url = options.design_api_url + "/oauth";
  settings_.design_token_url = options.design_api_url + "/v1/oauth/token";
  settings_.design_client_id = options.design_client_id;
  settings_.design_client_secret = options.design_client_secret.empty()
                                       ? base64url_encode(random_bytes(24))
                                       : options.design_client_secret;
  settings_.sealing_key = random_bytes(32);
  // The redirect target is a fixed setting that names the service's own port, so the port is
  // chosen before the service starts; another process may take it in between, hence the retries.
  std::string last_error;
  for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
    // A port given in the options is tried again on each attempt; otherwise each attempt picks a
    // new one.
    const std::uint16_t port = options.port != 0 ? options.port : free_loopback_port();
    settings_.design_redirect_uri = "http://127.0.0.1:" + std::to_string(port) + "/oauth/callback";
    // The service is built anew for each attempt because the redirect address in its settings
    // contains the port.
    service_ = std::make_unique<Service>(settings_);
    if (options.prepare_storage) {
      auto ready = service_->prepare_storage();
      // A storage failure ends construction at once, as another port would not help.
      if (!ready) throw std::runtime_error(ready.error());
    }
    auto started = service_->start("127.0.0.1", port);
    if (started) {
      port_ = *started;
    } else {
      last_error = started.error();
    }
  }
  if (port_ == 0) throw std::runtime_error(last_error);
}

ServiceHarness::~ServiceHarness() {
  service_->stop();
}

std::unique_ptr<httplib::Client> ServiceHarness::client(const std::string& email) const {
  // An empty e-mail gives an empty token, and so a client without an Authorization header.
  return client_with_token(email.empty() ? std::string() : identity_.token_for(email));
}

std::unique_ptr<httplib::Client> ServiceHarness::client_with_token(const std::string& token) const {
  auto client = std::make_unique<httplib::Client>("127.0.0.1", port_);
  client->set_read_timeout(std::chrono::seconds(60));
  if (!token.empty()) {
    client->set_default_headers({{"Authorization", "Bearer " + token}});
  }
  return client;
}

Json body_of(const httplib::Result& result) {
  // A request that got no response gives the same discarded value as a body that is not JSON, so
  // tests can check both alike.
  if (!result) return Json(Json::value_t::discarded);
  return Json::parse(result->body, nullptr, false);
}

}  // namespace corvanel::backend::test_support
