// Checks the bearer token of a request: an RS256 JWT signed by one of the identity tenant's keys
// (its JWKS), with the configured issuer and audience, not expired, and granting the required
// scope. The user is the token's e-mail claim, handed on as the token gives it: whether it is an
// address the service can serve is the caller's decision.
//
// Thread-safety: verify() from any thread; the key set is fetched lazily under a lock and fetched
// again when a token names a key it does not hold or does not verify with the cached key (the
// tenant replaced it under the same id), at most once per kRefetchInterval.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "base/base.h"

namespace corvanel::backend {

struct TokenRules {
  std::string issuer;
  std::string audience;
  std::string required_scope;
  std::chrono::seconds leeway{30};
};

struct TokenUser {
  std::string email;  // "" when the claim is missing or not a string
};

class TokenVerifier {
 public:
  using Clock = std::chrono::system_clock;
  // Returns the key set document (JWKS JSON text) or why it could not be had.
  using KeySetSource = std::function<std::expected<std::string, std::string>()>;
  using Now = std::function<Clock::time_point()>;

  static constexpr auto kRefetchInterval = std::chrono::seconds(30);

  TokenVerifier(TokenRules rules, KeySetSource source, Now now);

  // On failure a short reason that never quotes the token.
  std::expected<TokenUser, std::string> verify(std::string_view token);

 private:
  // The key with `kid`, fetching the set when it is not cached or when `fresh` asks for the
  // current set (at most once per kRefetchInterval).
  std::expected<Json, std::string> key_for(const std::string& kid, bool fresh);

  TokenRules rules_;
  KeySetSource source_;
  Now now_;
  std::mutex mutex_;
  Json keys_ = Json::array();
  Clock::time_point last_fetch_{};
  bool fetched_ = false;
};

// A key-set source that GETs `jwks_url` (http or https).
TokenVerifier::KeySetSource http_key_set_source(std::string jwks_url);

}  // namespace corvanel::backend
