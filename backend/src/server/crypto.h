// The few cryptographic operations the service needs, over OpenSSL: encodings, HMAC for storage
// signatures, RS256 verification of bearer tokens, random bytes for OAuth states and sealing of
// the design tool's tokens before they are stored.
//
// Pure functions: any thread, concurrently.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace corvanel::backend {

std::string base64_encode(std::string_view bytes);
std::expected<std::string, std::string> base64_decode(std::string_view text);
std::string base64url_encode(std::string_view bytes);
// Accepts the unpadded and the padded form.
std::expected<std::string, std::string> base64url_decode(std::string_view text);

std::string hmac_sha256(std::string_view key, std::string_view message);
std::string sha256(std::string_view bytes);

// `count` bytes from the operating system's generator.
std::string random_bytes(std::size_t count);

// Verifies an RS256 signature with an RSA public key given by its base64url modulus and exponent.
bool verify_rs256(std::string_view modulus_b64url, std::string_view exponent_b64url,
                  std::string_view signed_part, std::string_view signature);

// AES-256-GCM with a random nonce; the sealed form is nonce + cipher text + tag. `key` must be 32
// bytes. open_sealed fails when the text was changed or sealed with another key.
std::expected<std::string, std::string> seal(std::string_view key, std::string_view plain);
std::expected<std::string, std::string> open_sealed(std::string_view key, std::string_view sealed);

}  // namespace corvanel::backend
