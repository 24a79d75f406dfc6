// RS256 signing for the local identity tenant: one RSA key, compact JWTs and the public key set
// that a relying party fetches to check them.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace corvanel::devstack {

std::string base64url(std::string_view bytes);

class SigningKey {
 public:
  // A fresh 2048-bit key, or the PEM private key in `pem_path` when not empty. Throws
  // std::runtime_error with the reason when the key cannot be made or read.
  static SigningKey load_or_generate(const std::string& pem_path, std::string kid);

  // header.payload.signature, header {"alg":"RS256","typ":"JWT","kid":…}.
  std::string sign(const nlohmann::ordered_json& payload) const;

  // {"keys":[{"kty":"RSA","use":"sig","alg":"RS256","kid":…,"n":…,"e":…}]}
  nlohmann::ordered_json key_set() const;

  const std::string& kid() const { return kid_; }

 private:
  struct Deleter {
    void operator()(void* key) const;
  };
  SigningKey(void* key, std::string kid) : key_(key), kid_(std::move(kid)) {}

  std::unique_ptr<void, Deleter> key_;
  std::string kid_;
};

}  // namespace corvanel::devstack
