// The backend service: an HTTP server on loopback or behind a gateway that issues storage tokens,
// imports design frames from the design tool and serves the comparison routes. It keeps no state
// of its own between requests: what must outlive a request lives in blob storage, so any number
// of replicas can serve the same users.
//
// Every route but the design tool's redirect target needs a bearer token of the identity tenant;
// the user is the token's e-mail, and a request that names another user is refused.
//
// Thread-safety: start() and stop() from one controlling thread; requests are served on the
// server's own pool.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace corvanel::backend {

// Everything that differs between deployments, read from the environment by main(); tests build
// it directly. Secrets (the storage account key, the design tool's client secret, the sealing key)
// live only here and never reach a log, a reply or an error text.
struct ServiceSettings {
  // Prefix of every route, "" or "/something" (no trailing slash).
  std::string base_path;
  // How long reading one request, headers and body, may take; a slower client is disconnected
  // (CORVANEL_BACKEND_REQUEST_READ_SECONDS, 10 by default).
  std::chrono::milliseconds request_read_time{10000};

  // Bearer tokens.
  std::string issuer;
  std::string audience;
  std::string jwks_url;
  std::string required_scope = "access_as_user";
  std::chrono::seconds clock_leeway{30};

  // Blob storage. `blob_endpoint` is where this service sends its own requests
  // ("http://127.0.0.1:10000/devstoreaccount1" for the emulator); `public_blob_endpoint` is what
  // the issued list_url starts with (the same unless a gateway or DNS name stands in front).
  std::string storage_account;
  std::string storage_key;  // base64, as the storage service hands it out
  std::string blob_endpoint;
  std::string public_blob_endpoint;
  std::chrono::minutes sas_lifetime{60};
  // Holds the service's private records (design-tool connections, pending OAuth states, design
  // node trees); no user token covers it.
  std::string private_container = "corvanel-service";
  // Tests only (CORVANEL_BACKEND_ISSUED_SECRETS_FILE): every SAS signature this service makes is
  // appended here, one a line, so that a leak scan of the test run knows what to look for. The
  // file holds live secrets: never set it in a deployment. Empty: nowhere.
  std::string issued_secrets_file;

  // The design tool.
  std::string design_api_url;        // its REST API, e.g. "http://127.0.0.1:47150"
  std::string design_authorize_url;  // its OAuth authorisation page
  std::string design_token_url;      // its OAuth token endpoint
  std::string design_client_id;
  std::string design_client_secret;
  std::string design_redirect_uri;  // this service's /oauth/callback as the design tool sees it
  std::string design_scope = "file_read";
  std::chrono::minutes oauth_state_lifetime{10};
  // 32 bytes; seals the design tool's tokens before they are stored.
  std::string sealing_key;
};

// Reads the settings from environment variables (see devstack/start for the names). `lookup`
// returns the variable's value or nothing. Fails naming the first missing or invalid variable.
std::expected<ServiceSettings, std::string> settings_from_environment(
    const std::function<std::optional<std::string>(const char*)>& lookup);

class Service {
 public:
  explicit Service(ServiceSettings settings);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Creates the containers the service writes to (the three the interface uses and the private
  // one) where they are missing. Call before serving; fails when the blob store is unreachable.
  std::expected<void, std::string> prepare_storage();

  // Binds `host`:`port` (port 0 picks a free one) and serves on a background thread. Returns
  // the bound port.
  std::expected<std::uint16_t, std::string> start(const std::string& host, std::uint16_t port);
  // Serves on the calling thread until stop() is called from elsewhere; `on_listening`, when
  // given, is called with the bound port once connections are accepted.
  std::expected<void, std::string> run(const std::string& host, std::uint16_t port,
                                       const std::function<void(std::uint16_t)>& on_listening = {});
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvanel::backend
