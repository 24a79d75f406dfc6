/*
 * Makes JSON Web Tokens signed with RS256 and describes the matching public key as a JWK set. An
 * RSA private key is generated or read from a PEM file, then held by a SigningKey whose deleter
 * frees it. Signing and the key set use that same key and key id, so a verifier can find the
 * published key by the kid in a token's header. Both encode their binary values through the same
 * unpadded base64url function. Failures to load the key or to sign are thrown as runtime_error.
 */
#include "jwt.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

namespace corvanel::devstack {
namespace {

EVP_PKEY* as_key(void* key) {
  return static_cast<EVP_PKEY*>(key);
}

// Returns one RSA parameter as base64url of its big-endian bytes without leading zeros. The
// exponent 65537 is the bytes 1, 0, 1 and becomes "AQAB". OpenSSL allocates the number, so it is
// freed here.
std::string big_number(const EVP_PKEY* key, const char* name) {
  BIGNUM* number = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &number) != 1) throw std::runtime_error("no RSA parameter");
  std::vector<unsigned char> bytes(static_cast<std::size_t>(BN_num_bytes(number)));
  BN_bn2bin(number, bytes.data());
  BN_free(number);
  return base64url(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

std::string base64url(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // Rounds 4/3 of the size up, the exact length without padding: 1, 2 and 3 bytes give 2, 3 and 4
  // characters.
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts to unsigned char keep bytes from 0x80 up from being sign-extended and spilling
    // into their neighbours' bits.
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // One left-over byte fills two characters, with zero bits at the end: "M" becomes "TQ". Two fill
  // three: "Ma" becomes "TWE".
  if (rest == 1) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
  } else if (rest == 2) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

void SigningKey::Deleter::operator()(void* key) const {
  EVP_PKEY_free(as_key(key));
}

// An empty path gives a new key on each call, so earlier tokens do not verify against it. A PEM
// file keeps the key the same across runs.
SigningKey SigningKey::load_or_generate(const std::string& pem_path, std::string kid) {
  EVP_PKEY* key = nullptr;
  if (pem_path.empty()) {
    key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048));
    if (key == nullptr) throw std::runtime_error("RSA key generation failed");
  } else {
    std::FILE* file = std::fopen(pem_path.c_str(), "r");
    if (file == nullptr) throw std::runtime_error("cannot open key file " + pem_path);
    key = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    // EVP_PKEY_free accepts null, so this branch covers both an unreadable file and a key of
    // another type.
    if (key == nullptr || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
      EVP_PKEY_free(key);
      throw std::runtime_error("not an RSA private key in PEM form: " + pem_path);
    }
  }
  return SigningKey(key, std::move(kid));
}

std::string SigningKey::sign(const nlohmann::ordered_json& payload) const {
  nlohmann::ordered_json header{{"alg", "RS256"}, {"typ", "JWT"}, {"kid", kid_}};
  // The signature covers this exact text, so the same string is signed and returned; dumping the
  // JSON again could change the bytes.
  const std::string input = base64url(header.dump()) + "." + base64url(payload.dump());
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  std::size_t length = 0;
  std::vector<unsigned char> signature;
  // The first EVP_DigestSign has no buffer and only reports how much room the signature needs.
  bool ok = context != nullptr &&
            EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, as_key(key_.get())) == 1 &&
            EVP_DigestSign(context, nullptr, &length,
                           reinterpret_cast<const unsigned char*>(input.data()), input.size()) == 1;
  if (ok) {
    signature.resize(length);
    // This call signs and sets length to the size written: 256 bytes for a 2048-bit key, or 342
    // characters once encoded.
    ok = EVP_DigestSign(context, signature.data(), &length,
                        reinterpret_cast<const unsigned char*>(input.data()), input.size()) == 1;
  }
  // Freed before the throw, so the failure path releases the context too.
  EVP_MD_CTX_free(context);
  if (!ok) throw std::runtime_error("RS256 signing failed");
  return input + "." +
         base64url(std::string_view(reinterpret_cast<const char*>(signature.data()), length));
}

// Gives out only the public modulus and exponent, under the kid that sign puts in each header.
nlohmann::ordered_json SigningKey::key_set() const {
  const EVP_PKEY* key = as_key(key_.get());
  nlohmann::ordered_json jwk{{"kty", "RSA"},
                             {"use", "sig"},
                             {"alg", "RS256"},
                             {"kid", kid_},
                             {"n", big_number(key, OSSL_PKEY_PARAM_RSA_N)},
                             {"e", big_number(key, OSSL_PKEY_PARAM_RSA_E)}};
  return nlohmann::ordered_json{{"keys", nlohmann::ordered_json::array({jwk})}};
}

}  // namespace corvanel::devstack
