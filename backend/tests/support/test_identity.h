// A stand-in identity tenant for backend tests: an RSA key made at test time, its key set served
// on a loopback port, and tokens signed with it.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "base/base.h"

namespace httplib {
class Server;
}

namespace corvanel::backend::test_support {

inline constexpr char kIssuer[] = "https://tenant.test/v2.0";
inline constexpr char kAudience[] = "api://backend-test";
inline constexpr char kScope[] = "access_as_user";

class TestIdentity {
 public:
  // `kid` names the key in the set and in the tokens' header.
  explicit TestIdentity(std::string kid = "test-key");
  ~TestIdentity();

  // {"keys":[{kty, kid, use, alg, n, e}]}
  std::string key_set() const;

  // Claims of a good token for `email`, valid for an hour; tests change members to spoil it.
  Json claims_for(const std::string& email) const;
  // Signs `claims` with this key (header {"alg":"RS256","typ":"JWT","kid":kid}).
  std::string sign(const Json& claims) const;
  // Signs with an explicit header (to try other algorithms or key ids).
  std::string sign_with_header(const Json& header, const Json& claims) const;
  std::string token_for(const std::string& email) const { return sign(claims_for(email)); }

  // Serves the key set on 127.0.0.1 at a free port; returns its URL.
  std::string serve_key_set();
  int key_set_requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvanel::backend::test_support
