/*
 * Makes an RSA key, publishes its public half as a JSON key set and signs tokens with the private
 * half. A verifier can follow the kid in a token's header to the matching entry in the set.
 * Serving the set is optional and runs on a background thread, which the destructor stops and
 * joins before it frees the key.
 */
#include "support/test_identity.h"

#include <httplib.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <atomic>
#include <stdexcept>

#include "server/crypto.h"

namespace corvanel::backend::test_support {
namespace {

// Gives the number as big-endian bytes without leading zeros, the form a key set wants before
// base64url. The exponent 65537, for example, becomes the three bytes 01 00 01.
std::string bn_bytes(const EVP_PKEY* key, const char* name) {
  BIGNUM* value = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &value) != 1) throw std::runtime_error("no RSA parameter");
  std::string bytes(static_cast<std::size_t>(BN_num_bytes(value)), '\0');
  BN_bn2bin(value, reinterpret_cast<unsigned char*>(bytes.data()));
  BN_free(value);
  return bytes;
}

}  // namespace

struct TestIdentity::Impl {
  std::string kid;
  EVP_PKEY* key = nullptr;
  httplib::Server server;
  std::thread thread;
  // Atomic because the server's threads count while the test thread reads.
  std::atomic<int> requests{0};
};

TestIdentity::TestIdentity(std::string kid) : impl_(std::make_unique<Impl>()) {
  impl_->kid = std::move(kid);
  impl_->key = EVP_RSA_gen(2048);
  if (impl_->key == nullptr) throw std::runtime_error("cannot make an RSA key");
}

TestIdentity::~TestIdentity() {
  impl_->server.stop();
  // The thread exists only if the key set was served, hence the check; joining first means no
  // handler still uses the key when it is freed.
  if (impl_->thread.joinable()) impl_->thread.join();
  EVP_PKEY_free(impl_->key);
}

std::string TestIdentity::key_set() const {
  Json key = {{"kty", "RSA"},
              {"kid", impl_->kid},
              {"use", "sig"},
              {"alg", "RS256"},
              {"n", base64url_encode(bn_bytes(impl_->key, OSSL_PKEY_PARAM_RSA_N))},
              {"e", base64url_encode(bn_bytes(impl_->key, OSSL_PKEY_PARAM_RSA_E))}};
  return Json{{"keys", Json::array({key})}}.dump();
}

Json TestIdentity::claims_for(const std::string& email) const {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // nbf lies 5 seconds back so that a small clock difference does not make a fresh token not valid
  // yet.
  return {{"iss", kIssuer}, {"aud", kAudience}, {"sub", "user-" + email}, {"email", email},
          {"scp", kScope},  {"iat", now},       {"nbf", now - 5},         {"exp", now + 3600}};
}

std::string TestIdentity::sign(const Json& claims) const {
  return sign_with_header({{"alg", "RS256"}, {"typ", "JWT"}, {"kid", impl_->kid}}, claims);
}

// The header is only text here: the signature is made with RSA and SHA-256 whatever alg it names,
// so a token can claim HS256 and still carry an RSA signature.
std::string TestIdentity::sign_with_header(const Json& header, const Json& claims) const {
  const std::string signed_part =
      base64url_encode(header.dump()) + "." + base64url_encode(claims.dump());
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  std::size_t size = 0;
  std::string signature;
  // The first EVP_DigestSign call has no buffer and only reports the size needed, 256 bytes for a
  // 2048-bit key. If setup fails, the signature stays empty and the check below throws.
  if (EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, impl_->key) == 1 &&
      EVP_DigestSign(ctx, nullptr, &size,
                     reinterpret_cast<const unsigned char*>(signed_part.data()),
                     signed_part.size()) == 1) {
    signature.resize(size);
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &size,
                   reinterpret_cast<const unsigned char*>(signed_part.data()), signed_part.size());
    signature.resize(size);
  }
  EVP_MD_CTX_free(ctx);
  if (signature.empty()) throw std::runtime_error("cannot sign");
  return signed_part + "." + base64url_encode(signature);
}

std::string TestIdentity::serve_key_set() {
  // The set is built again for each request. The handler keeps this pointer, so the object must
  // stay in place while it serves.
  impl_->server.Get("/keys", [this](const httplib::Request&, httplib::Response& response) {
    ++impl_->requests;
    response.set_content(key_set(), "application/json");
  });
  // Binding comes before the thread starts, so the port is known for the returned URL and a
  // failure can be thrown to the caller.
  const int port = impl_->server.bind_to_any_port("127.0.0.1");
  if (port <= 0) throw std::runtime_error("cannot bind the key-set server");
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  return "http://127.0.0.1:" + std::to_string(port) + "/keys";
}

int TestIdentity::key_set_requests() const {
  return impl_->requests.load();
}

}  // namespace corvanel::backend::test_support
