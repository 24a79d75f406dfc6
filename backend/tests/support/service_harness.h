// Starts the backend service on a free loopback port with test settings: the test identity's key
// set, a storage account whose key is made at test time, and (when given) a blob endpoint and a
// design tool. Offers an HTTP client that speaks to it as the desktop application does.
#pragma once

#include <httplib.h>

#include <memory>
#include <optional>
#include <string>

#include "server/server.h"
#include "support/test_identity.h"

namespace corvanel::backend::test_support {

// A loopback port that was free a moment ago.
std::uint16_t free_loopback_port();

// A random 64-byte account key in base64, as a storage account hands one out.
std::string make_account_key();

struct HarnessOptions {
  std::string account = "devaccount";
  std::string account_key;    // made when empty
  std::string blob_endpoint;  // "http://127.0.0.1:1/devaccount" (unreachable) when empty
  std::string design_api_url = "http://127.0.0.1:1";
  std::string design_client_id = "test-client";
  std::string design_client_secret;  // made when empty
  std::uint16_t port = 0;            // a free one when 0
  bool prepare_storage = false;
};

class ServiceHarness {
 public:
  explicit ServiceHarness(HarnessOptions options = {});
  ~ServiceHarness();

  TestIdentity& identity() { return identity_; }
  const ServiceSettings& settings() const { return settings_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::uint16_t port() const { return port_; }

  // A client with the bearer token of `email` (none when empty).
  std::unique_ptr<httplib::Client> client(const std::string& email = "") const;
  std::unique_ptr<httplib::Client> client_with_token(const std::string& token) const;

 private:
  TestIdentity identity_;
  ServiceSettings settings_;
  std::unique_ptr<Service> service_;
  std::uint16_t port_ = 0;
};

// The body as JSON (discarded value when it is not JSON).
Json body_of(const httplib::Result& result);

}  // namespace corvanel::backend::test_support
