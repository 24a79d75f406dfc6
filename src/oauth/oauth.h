// Sign-in with the identity tenant: the authorization-code flow with PKCE (S256), the callback
// with its duplicate protection, the code exchange and the refresh, tokens in memory and in the
// secret store, the user's claims from the ID token, sign-out, and two small records (backend
// credentials and the configuration record) kept in the secret store.
//
// Where things live:
// - The access and ID tokens only in memory (one Identity per process, made by the composition
//   root). The refresh token and a metadata record in the secret store under the service
//   "DovIrovazivDesktop"; a value over 1200 bytes is kept as pieces behind a marker item.
// - The pending sign-in (verifier, challenge, state, time) in the secret store under
//   "com.corvanel.desktop.pkce" / "oauth_session", for at most 600 s.
// - The last relayed callback URL in a process-wide slot (below), which a sign-in start empties.
//
// The tenant's subdomain and id arrive from the page, so they are checked (one DNS label; a GUID
// or a domain name) and the endpoint built from them must lie on the host that the deployment's
// host pattern gives; otherwise "Invalid tenant configuration" and nothing is sent. Token requests
// follow no redirect. No error text carries a token, a verifier or a response body of a 2xx
// answer.
//
// Threads: every function and method may be called from any worker thread, several at once. Locks
// are held only around memory; none is held across a secret-store call or a request, except the
// one that serialises writers of the chunked items. Secret-store and HTTP calls block: never call
// them on the GTK main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "keychain/keychain.h"

namespace corvanel::http {
class Client;
}

namespace corvanel::oauth {

// ---- The relay slot of the last callback URL ----

// True exactly when the slot holds a text equal to `url`, byte for byte.
bool is_callback_already_emitted(std::string_view url);
// The slot holds a copy of `url`; the previous content is dropped (one slot, not a history).
void mark_callback_as_emitted(std::string_view url);
// Empties the slot. Called at the start of every sign-in.
void clear_last_callback();

// ---- Records ----

struct OAuthSession {
  std::string code_verifier;
  std::string code_challenge;
  std::string state;
  std::uint64_t timestamp = 0;
};

struct TokenResponse {
  std::string access_token;
  std::string token_type;
  std::uint64_t expires_in = 0;
  std::optional<std::string> refresh_token;
  std::optional<std::string> id_token;
};

struct TokenErrorResponse {
  std::string error;
  std::optional<std::string> error_description;
};

struct TokenMetadata {
  std::uint64_t expires_at = 0;
  std::string token_type;
  std::optional<std::string> scopes;  // always written as null
  bool has_refresh_token = false;
};

struct StoredTokens {
  std::string access_token;
  std::string token_type;
  std::optional<std::string> refresh_token;
  std::optional<std::string> id_token;
  std::uint64_t expires_at = 0;
};

// The user's claims as the interface's UserInfo record carries them.
struct UserClaims {
  std::optional<std::string> email;
  std::optional<std::string> name;
  std::optional<std::string> sub;
  std::optional<std::string> oid;
};

struct AuthUrl {
  std::string url;
  std::string state;
};

struct CallbackParams {
  std::string code;
  std::string state;
};

// Compact JSON in declaration order.
std::string write_oauth_session(const OAuthSession& session);
std::string write_token_metadata(const TokenMetadata& metadata);

// Strict readers: members in any order, unknown members ignored, a repeated known member, a
// missing required one or a wrong type is an error naming what was expected ("struct
// OAuthSession" for a value that is not an object). A text that is not JSON is reported by its
// position only, never by its content.
std::expected<OAuthSession, std::string> read_oauth_session(std::string_view text);
std::expected<TokenResponse, std::string> read_token_response(std::string_view text);
std::expected<TokenErrorResponse, std::string> read_token_error_response(std::string_view text);
// An object or an array of the four values in order.
std::expected<TokenMetadata, std::string> read_token_metadata(std::string_view text);

// Parses JSON text; a key given twice in the top-level object is "duplicate field `key`", and a
// syntax error names the byte position only.
std::expected<nlohmann::json, std::string> parse_json_strict(std::string_view text);

// ---- Pure helpers ----

// n characters of base64url (A-Z a-z 0-9 - _) from n bytes of the system's CSPRNG.
std::string generate_random_string(std::size_t n);
std::string base64url_encode(std::string_view bytes);
// Base64url without padding, strictly: "=" and a last character with unused bits set are refused.
std::expected<std::string, std::string> base64url_decode(std::string_view text);
// base64url(SHA-256(verifier)), 43 characters.
std::string code_challenge_for(std::string_view verifier);
// Every byte but A-Z a-z 0-9 as %XX (upper case): the authorization URL's query values.
std::string encode_query_value(std::string_view value);
// application/x-www-form-urlencoded: A-Z a-z 0-9 * - . _ kept, space as "+", the rest %XX.
std::string encode_form_value(std::string_view value);

// Code and state from a callback URL: "Invalid callback URL", "OAuth error: {} - {}", "Missing
// authorization code", "Missing state parameter", checked in that order.
std::expected<CallbackParams, std::string> parse_callback_url(std::string_view callback_url);
// One query parameter of a callback URL, decoded as parse_callback_url does; absent when the URL
// does not parse or has no such parameter.
std::optional<std::string> callback_query_value(std::string_view callback_url,
                                                std::string_view name);

// The claims of an ID token's payload (not verified: it came straight from the token endpoint).
std::expected<UserClaims, std::string> user_claims_from_id_token(std::string_view id_token);

// ---- The tenant's endpoints ----

struct TenantSettings {
  // Where the tenant lives, "{subdomain}" standing for the tenant's label, e.g.
  // "https://{subdomain}.ciamlogin.com"; the local stack's pattern has no placeholder.
  std::string host_pattern;
};

inline constexpr std::string_view kInvalidTenantText = "Invalid tenant configuration";

// "<host>/<tenant id><suffix>", after checking both page-supplied values and that the result
// lies on the pattern's host; kInvalidTenantText otherwise.
std::expected<std::string, std::string> tenant_endpoint(const TenantSettings& settings,
                                                        std::string_view tenant_subdomain,
                                                        std::string_view tenant_id,
                                                        std::string_view suffix);

// ---- The secret-store items of the token store ----

inline constexpr std::string_view kTokenService = "DovIrovazivDesktop";
inline constexpr std::size_t kChunkLimitBytes = 1200;
inline constexpr std::uint64_t kMaxChunks = 64;

// Values of kTokenService, split into pieces above kChunkLimitBytes. Writers of the same key are
// serialised, so two refreshes at once cannot interleave their pieces.
class ChunkedKeychain {
 public:
  explicit ChunkedKeychain(keychain::SecretStore& store) : store_(store) {}

  std::expected<void, std::string> store_in_keychain(std::string_view key, std::string_view value);
  std::expected<std::string, std::string> get_from_keychain(std::string_view key);
  std::expected<void, std::string> delete_from_keychain(std::string_view key);
  // As delete_from_keychain, but a key that is not there is no failure: what sign-out needs,
  // which must still report an item it could not reach (a locked keyring).
  std::expected<void, std::string> delete_if_present(std::string_view key);
  // Deletes the pieces a marker names, from 0 up to the first missing one and never more than
  // kMaxChunks; never fails.
  void clear_keychain_chunks(std::string_view key);

 private:
  // The failure when the marker could not be read because the keyring stays locked.
  std::optional<keychain::SecretFailure> clear_chunks_locked(std::string_view key);
  std::expected<void, std::string> delete_key(std::string_view key, bool missing_is_fine);

  keychain::SecretStore& store_;
  std::mutex writers_;
};

// ---- The identity subsystem ----

// Unix time in whole seconds; negative before the epoch.
using Clock = std::function<std::int64_t()>;
// One line of progress for standard output; never given a URL, verifier, state or token.
using LinePrinter = std::function<void(std::string_view line)>;

struct Dependencies {
  keychain::SecretStore& store;
  std::shared_ptr<const http::Client> http;
  TenantSettings tenant;
  Clock clock;        // empty: the system clock
  LinePrinter print;  // empty: standard output
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds request_timeout{60'000};
};

class Identity {
 public:
  explicit Identity(Dependencies deps);

  // -- Sign-in start --
  std::expected<AuthUrl, std::string> start_ciam_auth_flow(
      std::string_view client_id, std::string_view tenant_subdomain, std::string_view tenant_id,
      std::string_view user_flow, std::string_view redirect_uri, std::string_view scopes);
  std::expected<AuthUrl, std::string> build_ciam_authorization_url(
      std::string_view client_id, std::string_view tenant_subdomain, std::string_view tenant_id,
      std::string_view user_flow, std::string_view redirect_uri, std::string_view scopes);
  std::expected<OAuthSession, std::string> get_oauth_session(std::string_view state);
  void clear_oauth_session();

  // -- The last processed authorization code --
  void clear_processed_code();
  void mark_code_as_processed(std::string_view code);
  bool is_code_already_processed(std::string_view code);
  // True when `code` was already the processed one; otherwise marks it. One hold of the lock.
  bool test_and_mark_code(std::string_view code);

  // -- Callback and exchange --
  std::expected<std::string, std::string> handle_ciam_oauth_callback(
      std::string_view callback_url, std::string_view client_id, std::string_view tenant_subdomain,
      std::string_view tenant_id, std::string_view user_flow, std::string_view redirect_uri);
  std::expected<TokenResponse, std::string> exchange_code_for_tokens_with_endpoint(
      std::string_view token_endpoint, std::string_view client_id, std::string_view code,
      std::string_view state, std::string_view redirect_uri);

  // -- Tokens --
  std::expected<void, std::string> store_tokens(std::string_view access_token,
                                                std::optional<std::string_view> refresh_token,
                                                std::optional<std::string_view> id_token,
                                                std::uint64_t expires_in,
                                                std::string_view token_type);
  std::expected<StoredTokens, std::string> get_tokens();
  std::expected<void, std::string> clear_tokens();
  // True while the access token has more than 300 s left, or a refresh token is stored (also
  // when the keyring holding it is locked: that is not "signed out").
  bool has_valid_tokens();
  std::expected<UserClaims, std::string> get_user_info();

  // -- Refresh and sign-out --
  std::expected<std::string, std::string> get_ciam_access_token(std::string_view client_id,
                                                                std::string_view tenant_subdomain,
                                                                std::string_view tenant_id,
                                                                std::string_view user_flow);
  std::expected<TokenResponse, std::string> refresh_access_token_with_endpoint(
      std::string_view token_endpoint, std::string_view client_id, std::string_view refresh_token);
  bool is_authenticated() { return has_valid_tokens(); }
  std::expected<std::string, std::string> sign_out();

  // -- Records kept whole in the secret store --
  std::expected<std::string, std::string> save_backend_credentials(std::string_view credentials);
  std::expected<std::optional<std::string>, std::string> get_backend_credentials();
  std::expected<std::string, std::string> clear_backend_credentials();
  // The configuration record as the JSON text the caller wrote (or reads back).
  std::expected<std::string, std::string> save_app_config_text(std::string_view json_text);
  std::expected<std::optional<std::string>, std::string> get_app_config_text();

  ChunkedKeychain& keychain() { return chunks_; }

 private:
  struct MemorySession {
    std::optional<std::string> access_token;
    std::optional<std::string> id_token;
    std::uint64_t expires_at = 0;
  };

  std::uint64_t now_or_zero() const;
  bool refresh_token_locked();
  std::expected<TokenResponse, std::string> post_token_form(std::string_view token_endpoint,
                                                            std::string body, bool refresh);

  Dependencies deps_;
  ChunkedKeychain chunks_;
  std::mutex session_mutex_;
  MemorySession session_;  // MEMORY_SESSION
  std::mutex code_mutex_;
  std::optional<std::string> processed_code_;  // PROCESSED_CODES
};

}  // namespace corvanel::oauth
