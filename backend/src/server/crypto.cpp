/*
 * Wraps OpenSSL in functions that take and return byte strings, with its objects held in
 * unique_ptrs so that early returns free them. The base64url functions build on the base64 ones,
 * and verify_rs256 uses the decoder to turn a key's modulus and exponent into an EVP_PKEY. seal
 * and open_sealed share one layout, 12 nonce bytes, the cipher text and 16 tag bytes, so a change
 * to either must be made in both. random_bytes throws instead of returning an error, and seal lets
 * that exception through.
 */
#include "server/crypto.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <memory>
#include <stdexcept>

namespace corvanel::backend {
namespace {

// The free function is a template argument, so it is part of the deleter's type and the smart
// pointers need no stored function pointer.
template <auto Free>
struct Deleter {
  template <typename T>
  void operator()(T* p) const {
    Free(p);
  }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX_free>>;
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, Deleter<EVP_CIPHER_CTX_free>>;
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BN_free>>;
using ParamBldPtr = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD_free>>;
using ParamPtr = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM_free>>;

const unsigned char* bytes_of(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

// Reads the decoded bytes as an unsigned big-endian number: "AQAB" decodes to 01 00 01, which is
// 65537. Null for invalid or empty text.
BnPtr big_number(std::string_view b64url) {
  auto raw = base64url_decode(b64url);
  if (!raw || raw->empty()) return nullptr;
  return BnPtr(BN_bin2bn(bytes_of(*raw), static_cast<int>(raw->size()), nullptr));
}

// Builds the key through OpenSSL's parameter interface. n and e must stay alive until
// OSSL_PARAM_BLD_to_param has run, because the builder refers to them until then. Any failure
// gives null, which verify_rs256 treats as a failed check.
PkeyPtr rsa_public_key(std::string_view modulus, std::string_view exponent) {
  BnPtr n = big_number(modulus);
  BnPtr e = big_number(exponent);
  if (!n || !e) return nullptr;
  ParamBldPtr builder(OSSL_PARAM_BLD_new());
  if (!builder || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) ||
      !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, e.get())) {
    return nullptr;
  }
  ParamPtr params(OSSL_PARAM_BLD_to_param(builder.get()));
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0) return nullptr;
  EVP_PKEY* key = nullptr;
  if (EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0) return nullptr;
  return PkeyPtr(key);
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  // Four characters for every started group of three bytes: 5 bytes give 4 * ((5 + 2) / 3) = 8.
  // EVP_EncodeBlock also writes a closing zero, which lands on the string's own terminator.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes_of(bytes),
                                      static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

std::expected<std::string, std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::unexpected("invalid base64 length");
  // Sized for the text without regard to padding: "TQ==" reserves 3 bytes, EVP_DecodeBlock reports
  // 3, and the two '=' bring the size down to 1.
  std::string out(3 * text.size() / 4, '\0');
  const int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes_of(text),
                                      static_cast<int>(text.size()));
  if (written < 0) return std::unexpected("invalid base64");
  std::size_t size = static_cast<std::size_t>(written);
  // EVP_DecodeBlock counts the padding as zero bytes.
  for (std::size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) --size;
  out.resize(size);
  return out;
}

std::string base64url_encode(std::string_view bytes) {
  std::string text = base64_encode(bytes);
  while (!text.empty() && text.back() == '=') text.pop_back();
  // Runs on the unpadded text and swaps the two characters that have a meaning of their own in
  // URLs.
  for (char& c : text) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return text;
}

std::expected<std::string, std::string> base64url_decode(std::string_view text) {
  std::string standard(text);
  // '+' and '/' are refused, not passed through, so that text in the standard alphabet is not
  // accepted as base64url. Padding is then filled up to a multiple of four, as base64_decode
  // requires: 6 characters become 8.
  for (char& c : standard) {
    if (c == '-') {
      c = '+';
    } else if (c == '_') {
      c = '/';
    } else if (c == '+' || c == '/') {
      return std::unexpected("invalid base64url");
    }
  }
  while (standard.size() % 4 != 0) standard.push_back('=');
  return base64_decode(standard);
}

// Returns the 32 raw digest bytes, not hex; they may include zero bytes.
std::string hmac_sha256(std::string_view key, std::string_view message) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), bytes_of(message), message.size(),
       digest, &size);
  return std::string(reinterpret_cast<const char*>(digest), size);
}

std::string sha256(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(bytes_of(bytes), bytes.size(), digest);
  return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

std::string random_bytes(std::size_t count) {
  std::string out(count, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1) {
    // Without randomness no state or nonce may be made; callers are HTTP handlers that turn
    // this into a 500.
    throw std::runtime_error("random generator failed");
  }
  return out;
}

// The modulus and exponent are base64url text, but the signature must already be decoded to raw
// bytes. signed_part has to be the exact bytes that were signed.
bool verify_rs256(std::string_view modulus_b64url, std::string_view exponent_b64url,
                  std::string_view signed_part, std::string_view signature) {
  PkeyPtr key = rsa_public_key(modulus_b64url, exponent_b64url);
  MdCtxPtr ctx(EVP_MD_CTX_new());
  if (!key || !ctx) return false;
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) return false;
  // EVP_DigestVerify returns 0 for a mismatch and may return a negative value for other errors, so
  // only 1 counts as verified.
  return EVP_DigestVerify(ctx.get(), bytes_of(signature), signature.size(), bytes_of(signed_part),
                          signed_part.size()) == 1;
}

std::expected<std::string, std::string> seal(std::string_view key, std::string_view plain) {
  if (key.size() != 32) return std::unexpected("the sealing key must be 32 bytes");
  // A fresh nonce for each call: GCM loses its protection when a nonce is used twice with the same
  // key.
  const std::string nonce = random_bytes(kNonceSize);
  CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  std::string out(nonce);
  // GCM adds no padding, so the cipher text is as long as the plain text: 10 bytes seal to 12 + 10
  // + 16 = 38. The tag is written at cipher + plain.size(), and can be fetched only after
  // EncryptFinal.
  out.resize(kNonceSize + plain.size() + kTagSize);
  auto* cipher = reinterpret_cast<unsigned char*>(out.data()) + kNonceSize;
  int len = 0;
  int final_len = 0;
  if (!ctx ||
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes_of(key), bytes_of(nonce)) !=
          1 ||
      EVP_EncryptUpdate(ctx.get(), cipher, &len, bytes_of(plain), static_cast<int>(plain.size())) !=
          1 ||
      EVP_EncryptFinal_ex(ctx.get(), cipher + len, &final_len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                          cipher + plain.size()) != 1) {
    return std::unexpected("sealing failed");
  }
  return out;
}

std::expected<std::string, std::string> open_sealed(std::string_view key, std::string_view sealed) {
  if (key.size() != 32) return std::unexpected("the sealing key must be 32 bytes");
  // 28 bytes is the sealed form of an empty text; anything shorter would make the length
  // subtraction below wrap around.
  if (sealed.size() < kNonceSize + kTagSize) return std::unexpected("sealed text too short");
  const std::string_view nonce = sealed.substr(0, kNonceSize);
  const std::string_view cipher = sealed.substr(kNonceSize, sealed.size() - kNonceSize - kTagSize);
  // Copied because EVP_CIPHER_CTX_ctrl takes a pointer to non-const data.
  std::string tag(sealed.substr(sealed.size() - kTagSize));
  std::string plain(cipher.size(), '\0');
  CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  int final_len = 0;
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  // The tag must be set before EVP_DecryptFinal_ex, which is where it is checked. Until that call
  // succeeds the decrypted bytes are unverified, so plain is returned only after it.
  if (!ctx ||
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes_of(key), bytes_of(nonce)) !=
          1 ||
      EVP_DecryptUpdate(ctx.get(), out, &len, bytes_of(cipher), static_cast<int>(cipher.size())) !=
          1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize),
                          tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), out + len, &final_len) != 1) {
    return std::unexpected("the sealed text does not open with this key");
  }
  return plain;
}

}  // namespace corvanel::backend
