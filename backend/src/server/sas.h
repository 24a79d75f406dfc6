// Shared access signatures signed with the storage account key: container tokens handed to users
// and the account token this service uses for its own blob requests.
//
// Pure functions: any thread.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace corvanel::backend {

// The storage REST version the tokens are signed for and this service speaks.
inline constexpr std::string_view kStorageVersion = "2021-08-06";

struct SasKey {
  std::string account;
  std::string key;  // the account key's bytes (decoded from base64)
  // Told every signature made with this key (its base64 text), when set. Only tests set it, so
  // that a scan of what the programs wrote knows the signatures to look for; it may be called
  // from any thread.
  std::function<void(const std::string&)> on_signed;
};

// Decodes the account key as the storage service hands it out (base64).
std::expected<SasKey, std::string> make_sas_key(std::string account, std::string_view key_base64);

// "2026-12-17T11:20:00Z"
std::string iso8601(std::chrono::system_clock::time_point when);

// A container token (sr=c) with `permissions` in the service's canonical order ("racwdl"
// subset), valid from `start` to `expiry`. The query text without '?'.
std::string container_sas(const SasKey& key, std::string_view container,
                          std::string_view permissions, std::chrono::system_clock::time_point start,
                          std::chrono::system_clock::time_point expiry);

// An account token for the blob service, every resource type, with `permissions`.
std::string account_sas(const SasKey& key, std::string_view permissions,
                        std::chrono::system_clock::time_point start,
                        std::chrono::system_clock::time_point expiry);

// RFC 3986 percent-encoding of everything but unreserved characters ('/' too).
std::string encode_uri_component(std::string_view text);

}  // namespace corvanel::backend
