/*
 * Builds the storage service's shared access signatures. Both token builders join their fields
 * with newlines in a fixed order, take the HMAC-SHA256 of that text under the decoded account key,
 * and return query text that repeats the signed values next to the signature. Signed text and
 * query must agree field by field, so a change to one needs the same change in the other.
 */
#include "server/sas.h"

#include <fmt/format.h>

#include <ctime>

#include "server/crypto.h"

namespace corvanel::backend {

std::expected<SasKey, std::string> make_sas_key(std::string account, std::string_view key_base64) {
  if (account.empty()) return std::unexpected("the storage account name is empty");
  auto key = base64_decode(key_base64);
  // Text that decodes to no bytes is refused with the same message as text that does not decode.
  if (!key || key->empty()) return std::unexpected("the storage account key is not valid base64");
  return SasKey{std::move(account), std::move(*key), nullptr};
}

std::string iso8601(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm parts{};
  // gmtime_r fills the caller's struct, so concurrent requests share no buffer.
  gmtime_r(&seconds, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

std::string encode_uri_component(std::string_view text) {
  std::string out;
  // The unsigned type matters: std::isalnum is undefined for negative values. Encoding goes byte
  // by byte, so "a+b=" becomes "a%2Bb%3D".
  for (const unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

// Unused fields stay as empty lines because the position alone identifies a field: seven newlines
// follow the "c", and the last field has none after it.
std::string container_sas(const SasKey& key, std::string_view container,
                          std::string_view permissions, std::chrono::system_clock::time_point start,
                          std::chrono::system_clock::time_point expiry) {
  const std::string st = iso8601(start);
  const std::string se = iso8601(expiry);
  const std::string resource = fmt::format("/blob/{}/{}", key.account, container);
  // Fields: permissions, start, expiry, resource, identifier, IP, protocol, version, resource
  // type, snapshot time, encryption scope, then the five response-header overrides.
  const std::string to_sign = fmt::format("{}\n{}\n{}\n{}\n\n\n\n{}\nc\n\n\n\n\n\n\n", permissions,
                                          st, se, resource, kStorageVersion);
  // The times are signed as plain text; only the query carries them percent-encoded.
  const std::string signature = base64_encode(hmac_sha256(key.key, to_sign));
  if (key.on_signed) key.on_signed(signature);
  return fmt::format("sv={}&st={}&se={}&sr=c&sp={}&sig={}", kStorageVersion,
                     encode_uri_component(st), encode_uri_component(se), permissions,
                     encode_uri_component(signature));
}

std::string account_sas(const SasKey& key, std::string_view permissions,
                        std::chrono::system_clock::time_point start,
                        std::chrono::system_clock::time_point expiry) {
  const std::string st = iso8601(start);
  const std::string se = iso8601(expiry);
  // Fields: account, permissions, services, resource types, start, expiry, IP, protocol,
  // version, encryption scope.
  const std::string to_sign = fmt::format("{}\n{}\nb\nsco\n{}\n{}\n\n\n{}\n\n", key.account,
                                          permissions, st, se, kStorageVersion);
  // Unlike the container form, this text ends with a newline after its last, empty field.
  const std::string signature = base64_encode(hmac_sha256(key.key, to_sign));
  if (key.on_signed) key.on_signed(signature);
  return fmt::format("sv={}&ss=b&srt=sco&sp={}&st={}&se={}&sig={}", kStorageVersion, permissions,
                     encode_uri_component(st), encode_uri_component(se),
                     encode_uri_component(signature));
}

}  // namespace corvanel::backend
