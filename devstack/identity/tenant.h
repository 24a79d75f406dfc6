// A local identity tenant for development and tests: the authorization-code flow with PKCE
// (S256 only), the refresh-token grant, RS256-signed ID and access tokens with a published key
// set, switches that make it misbehave on purpose, and a log of every request it answered.
//
// It speaks plain http on loopback and is never meant to face the network. Thread-safe: the
// control methods may be called from any thread while the server runs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvanel::devstack {

struct TenantOptions {
  std::string host = "127.0.0.1";
  int port = 0;  // 0: any free port
  std::string tenant_id;
  std::string client_id;
  std::string api_audience;                // `aud` of access tokens (the backend API's id)
  std::vector<std::string> redirect_uris;  // exact matches only
  std::string issuer_base;                 // empty: http://<host>:<port>
  std::string key_file;                    // empty: a fresh RSA key per start
  // Where the refresh grants are kept across restarts (empty: in memory only). The file holds
  // each grant under the SHA-256 of its token, never the token itself; it is rewritten (mode
  // 0600) whenever a grant is made, revoked or forgotten.
  std::string grants_file;
  // For tests that scan what the programs wrote for leaked secrets: every token this tenant
  // issues and every code verifier it is sent are appended here, one JSON line
  // {"kind","value"} each (empty: nowhere). The file holds live secrets; never set it outside a
  // throw-away test folder.
  std::string issued_secrets_file;
  std::string kid = "k1";
  bool interactive = false;  // show a one-field sign-in form instead of approving at once
  nlohmann::json claims;     // merged over the default user's claims (null values kept)
  nlohmann::json switches;   // initial failure switches, as POST /_fake/config takes them
};

class IdentityTenant {
 public:
  explicit IdentityTenant(TenantOptions options);
  ~IdentityTenant();
  IdentityTenant(const IdentityTenant&) = delete;
  IdentityTenant& operator=(const IdentityTenant&) = delete;

  // Binds and serves on a thread of its own; gives the bound port. Throws std::runtime_error
  // when the address cannot be bound, the key cannot be made or the grants file cannot be read.
  int start();
  void stop();

  int port() const;
  std::string base_url() const;  // http://<host>:<port>
  std::string issuer() const;    // <issuer base>/<tenant id>/v2.0

  // Every request except the control endpoints: [{method, path, query, headers, body}].
  nlohmann::json requests() const;
  // Merges `switches` into the current ones (see README.md for the names).
  void configure(const nlohmann::json& switches);
  // Forgets codes, refresh tokens (in the grants file too), the log and the switches.
  void reset();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace corvanel::devstack
