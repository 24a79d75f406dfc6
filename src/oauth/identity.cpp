// The pending sign-in, the processed-code slot, the in-memory session and the records kept whole
// in the secret store.
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <limits>

#include "oauth/oauth.h"

namespace corvanel::oauth {
namespace {

using keychain::SecretError;

// A service and an account together name one item in the secret store. Changing either text makes
// items already saved under the old name unreachable.
constexpr std::string_view kPkceService = "com.corvanel.desktop.pkce";
constexpr std::string_view kPkceAccount = "oauth_session";
constexpr std::string_view kCredentialsService = "the_corvanel_backend_api";
constexpr std::string_view kCredentialsAccount = "backend_credentials";
constexpr std::string_view kConfigService = "the_corvanel_app_config";
constexpr std::string_view kConfigAccount = "app_configuration";
constexpr std::string_view kRefreshKey = "refresh_token";
constexpr std::string_view kMetadataKey = "token_metadata";
// Both limits are in seconds, like the clock: the longest age of a pending sign-in, and how long
// before its expiry an access token stops counting as valid.
constexpr std::uint64_t kSessionMaxAge = 600;
constexpr std::uint64_t kExpiryMargin = 300;

std::int64_t system_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void print_line(std::string_view line) {
  // The length is passed explicitly because a string_view need not end in a null character.
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// The open step fails only when no Secret Service is reachable (see keychain.h).
std::string entry_or(const keychain::SecretFailure& failure, std::string_view operation_text) {
  if (failure.kind == SecretError::kUnavailable) {
    return fmt::format("Failed to create keyring entry: {}", failure.message);
  }
  return fmt::format("{}: {}", operation_text, failure.message);
}

}  // namespace

// chunks_ is built from deps_.store, not from the moved-from parameter, so deps_ has to be
// declared before chunks_ in the class. An empty clock or print function is replaced here, which
// lets the other methods call both without a check.
Identity::Identity(Dependencies deps) : deps_(std::move(deps)), chunks_(deps_.store) {
  if (!deps_.clock) deps_.clock = system_seconds;
  if (!deps_.print) deps_.print = print_line;
}

// A clock before the epoch counts as 0 instead of wrapping to a huge unsigned number. store_tokens
// reads the clock itself because it has to refuse that case.
std::uint64_t Identity::now_or_zero() const {
  const std::int64_t now = deps_.clock();
  return now < 0 ? 0 : static_cast<std::uint64_t>(now);
}

// ---- Sign-in start ----

std::expected<AuthUrl, std::string> Identity::start_ciam_auth_flow(
    std::string_view client_id, std::string_view tenant_subdomain, std::string_view tenant_id,
    std::string_view user_flow, std::string_view redirect_uri, std::string_view scopes) {
  // Cleared here as well as in the builder, which gets to its own clearing only after the endpoint
  // is accepted; this way a refused tenant also forgets the previous code and callback.
  clear_processed_code();
  clear_last_callback();
  return build_ciam_authorization_url(client_id, tenant_subdomain, tenant_id, user_flow,
                                      redirect_uri, scopes);
}

std::expected<AuthUrl, std::string> Identity::build_ciam_authorization_url(
    std::string_view client_id, std::string_view tenant_subdomain, std::string_view tenant_id,
    std::string_view /*user_flow*/, std::string_view redirect_uri, std::string_view scopes) {
  // Done before anything is changed or stored, so a refused endpoint leaves an earlier pending
  // session in place.
  auto endpoint =
      tenant_endpoint(deps_.tenant, tenant_subdomain, tenant_id, "/oauth2/v2.0/authorize");
  if (!endpoint) return std::unexpected(endpoint.error());
  deps_.print(fmt::format("🔐 Building CIAM authorization URL with scopes: {}", scopes));
  clear_processed_code();
  clear_last_callback();

  OAuthSession session;
  // 128 characters is the longest verifier PKCE allows.
  session.code_verifier = generate_random_string(128);
  session.code_challenge = code_challenge_for(session.code_verifier);
  session.state = generate_random_string(32);
  session.timestamp = now_or_zero();
  // The session is saved before the URL is handed out, because the callback can be answered only
  // with the stored verifier and state. There is one fixed item, so a newer sign-in replaces the
  // pending one.
  if (auto written = deps_.store.write(kPkceService, kPkceAccount, write_oauth_session(session));
      !written) {
    return std::unexpected(entry_or(written.error(), "Failed to store PKCE session"));
  }

  // Only the challenge and the state travel in the URL; the verifier stays in the stored session
  // until the code is exchanged.
  const std::pair<std::string_view, std::string_view> pairs[] = {
      {"client_id", client_id},          {"response_type", "code"},
      {"redirect_uri", redirect_uri},    {"scope", scopes},
      {"state", session.state},          {"code_challenge", session.code_challenge},
      {"code_challenge_method", "S256"},
  };
  std::string url = *endpoint + "?";
  for (std::size_t i = 0; i < std::size(pairs); ++i) {
    if (i > 0) url += '&';
    // The names are fixed and need no escaping, while the values come from outside and do.
    url += fmt::format("{}={}", pairs[i].first, encode_query_value(pairs[i].second));
  }

  deps_.print("🔐 Generated OAuth Authorization URL:");
  deps_.print(fmt::format("   Endpoint: {}", *endpoint));
  deps_.print(fmt::format("   Client ID: {}", client_id));
  deps_.print(fmt::format("   Redirect URI: {}", redirect_uri));
  deps_.print(fmt::format("   Scopes: {}", scopes));
  // For the state, the challenge and the full URL only lengths are printed, which keeps their
  // values out of the output.
  deps_.print(fmt::format("   State length: {} chars", session.state.size()));
  deps_.print(fmt::format("   Code challenge length: {} chars", session.code_challenge.size()));
  deps_.print(fmt::format("   Full URL length: {} chars", url.size()));
  // The state is moved out last, after its copy in the URL and its printed length have been taken.
  return AuthUrl{std::move(url), std::move(session.state)};
}

// Returns the pending session if the state matches and it is young enough. A successful read
// leaves the item stored; removing it takes a separate clear_oauth_session call.
std::expected<OAuthSession, std::string> Identity::get_oauth_session(std::string_view state) {
  auto stored = deps_.store.read(kPkceService, kPkceAccount);
  if (!stored) {
    if (stored.error().kind == SecretError::kUnavailable) {
      // The operation text can be empty because entry_or ignores it for kUnavailable.
      return std::unexpected(entry_or(stored.error(), ""));
    }
    return std::unexpected("No OAuth session found in keyring");
  }
  auto session = read_oauth_session(*stored);
  if (!session) return std::unexpected("Failed to parse PKCE session: " + session.error());
  // The state is compared before the age, so a callback with a foreign state cannot cause the
  // pending session to be removed.
  if (session->state != state) return std::unexpected("Invalid state parameter");
  // Wrapping subtraction: a timestamp in the future gives a huge age, so it expires too.
  const std::uint64_t age = now_or_zero() - session->timestamp;
  // The limit itself still passes: a session stored at 1000 is accepted at 1600 and expires at
  // 1601.
  if (age > kSessionMaxAge) {
    clear_oauth_session();
    return std::unexpected("OAuth session expired");
  }
  return session;
}

// The result is dropped on purpose, as having no pending session is a normal case.
void Identity::clear_oauth_session() {
  (void)deps_.store.remove(kPkceService, kPkceAccount);
}

// ---- Processed codes ----

void Identity::clear_processed_code() {
  std::lock_guard lock(code_mutex_);
  processed_code_.reset();
}

// The slot holds one code, so marking a new one forgets the one before.
void Identity::mark_code_as_processed(std::string_view code) {
  std::lock_guard lock(code_mutex_);
  processed_code_.emplace(code);
}

bool Identity::is_code_already_processed(std::string_view code) {
  std::lock_guard lock(code_mutex_);
  return processed_code_ && *processed_code_ == code;
}

// Returns true for a repeated code. Test and mark happen under one lock; with
// is_code_already_processed followed by mark_code_as_processed, two threads could both see the
// code as new.
bool Identity::test_and_mark_code(std::string_view code) {
  std::lock_guard lock(code_mutex_);
  if (processed_code_ && *processed_code_ == code) return true;
  processed_code_.emplace(code);
  return false;
}

// ---- Tokens ----

std::expected<void, std::string> Identity::store_tokens(
    std::string_view access_token, std::optional<std::string_view> refresh_token,
    std::optional<std::string_view> id_token, std::uint64_t expires_in,
    std::string_view token_type) {
  // A negative time is an error here, because an expiry computed from a wrong start would be
  // stored and trusted later.
  const std::int64_t now = deps_.clock();
  if (now < 0) return std::unexpected("Time error: the system clock is before the Unix epoch");
  const auto start = static_cast<std::uint64_t>(now);
  // Saturating: an absurd lifetime must not wrap into the past.
  const std::uint64_t expires_at = expires_in > std::numeric_limits<std::uint64_t>::max() - start
                                       ? std::numeric_limits<std::uint64_t>::max()
                                       : start + expires_in;
  {
    // The inner block frees the mutex before the keychain calls, which may be slow. Access and ID
    // token are kept only in memory, and they stay usable there even if a keychain write below
    // fails.
    std::lock_guard lock(session_mutex_);
    session_.access_token.emplace(access_token);
    // Without a new ID token the old one is dropped, so get_user_info cannot report the claims of
    // an earlier sign-in.
    session_.id_token = id_token ? std::optional<std::string>(*id_token) : std::nullopt;
    session_.expires_at = expires_at;
  }
  // When no refresh token is passed, one stored earlier is left as it is.
  if (refresh_token) {
    if (auto stored = chunks_.store_in_keychain(kRefreshKey, *refresh_token); !stored) {
      return stored;
    }
  }
  const TokenMetadata metadata{expires_at, std::string(token_type), std::nullopt,
                               refresh_token.has_value()};
  return chunks_.store_in_keychain(kMetadataKey, write_token_metadata(metadata));
}

std::expected<StoredTokens, std::string> Identity::get_tokens() {
  // The session is copied under the lock and the keychain is read afterwards, so other threads are
  // not held up by it.
  MemorySession copy;
  {
    std::lock_guard lock(session_mutex_);
    copy = session_;
  }
  // Memory starts empty in a new process, so this fails there even if the keychain still holds a
  // refresh token.
  if (!copy.access_token) return std::unexpected("No access token in memory. Please sign in.");
  StoredTokens out;
  out.access_token = std::move(*copy.access_token);
  out.id_token = std::move(copy.id_token);
  // Refresh token and metadata are optional: a failed read only leaves them out, and the access
  // token is still returned.
  if (auto refresh = chunks_.get_from_keychain(kRefreshKey))
    out.refresh_token = std::move(*refresh);
  std::optional<TokenMetadata> metadata;
  if (auto text = chunks_.get_from_keychain(kMetadataKey)) {
    if (auto read = read_token_metadata(*text)) metadata = std::move(*read);
  }
  // If the metadata is missing or unreadable, the type falls back to "Bearer" and the expiry to
  // the one held in memory.
  out.token_type = metadata ? metadata->token_type : "Bearer";
  out.expires_at = metadata ? metadata->expires_at : copy.expires_at;
  return out;
}

std::expected<void, std::string> Identity::clear_tokens() {
  {
    std::lock_guard lock(session_mutex_);
    // Memory is emptied first, so the access token is gone even when the keychain refuses the
    // deletions below.
    session_ = MemorySession{};
  }
  // A missing item is normal; one that could not be reached (a locked keyring whose prompt was
  // dismissed) is still there, so signing out has not happened and must not be reported.
  if (auto removed = chunks_.delete_if_present(kRefreshKey); !removed) return removed;
  return chunks_.delete_if_present(kMetadataKey);
}

bool Identity::has_valid_tokens() {
  {
    std::lock_guard lock(session_mutex_);
    // The margin is taken off without going below 0. An expiry of 10000 gives a limit of 9700, so
    // 9699 is valid and 9700 is not; an expiry of 200 gives 0, which no time is below.
    const std::uint64_t limit =
        session_.expires_at > kExpiryMargin ? session_.expires_at - kExpiryMargin : 0;
    if (session_.access_token && now_or_zero() < limit) return true;
  }
  // With no fresh access token, a stored refresh token is enough, since it can obtain a new one.
  // The locked case is asked separately because get_from_keychain returns only a text, not the
  // kind of failure.
  return chunks_.get_from_keychain(kRefreshKey).has_value() || refresh_token_locked();
}

// A refresh token in a locked keyring is still a session: reading it fails now, but it must not
// be taken for "signed out" (which would send the user through a new sign-in).
bool Identity::refresh_token_locked() {
  // Reads the item directly from the store, as only there is the error kind available. For a
  // chunked token this is the marker, which is enough to detect a lock.
  auto item = deps_.store.read(kTokenService, kRefreshKey);
  return !item && item.error().kind == SecretError::kLocked;
}

std::expected<UserClaims, std::string> Identity::get_user_info() {
  // The claims are decoded from the token on each call, so they always match the session held
  // under this lock.
  std::lock_guard lock(session_mutex_);
  if (!session_.id_token) return std::unexpected("No ID token available");
  return user_claims_from_id_token(*session_.id_token);
}

std::expected<std::string, std::string> Identity::sign_out() {
  // If the tokens cannot be removed, the pending session is kept too and the error is returned, so
  // the caller can try again.
  if (auto cleared = clear_tokens(); !cleared) return std::unexpected(cleared.error());
  clear_oauth_session();
  return std::string("Signed out successfully");
}

// ---- Records ----

std::expected<std::string, std::string> Identity::save_backend_credentials(
    std::string_view credentials) {
  // Written straight to the store as one item, without the splitting that chunks_ does for tokens.
  if (auto written = deps_.store.write(kCredentialsService, kCredentialsAccount, credentials);
      !written) {
    return std::unexpected(entry_or(written.error(), "Failed to save credentials"));
  }
  return std::string("Credentials saved securely");
}

std::expected<std::optional<std::string>, std::string> Identity::get_backend_credentials() {
  auto read = deps_.store.read(kCredentialsService, kCredentialsAccount);
  if (read) return std::optional<std::string>(std::move(*read));
  // Nothing saved yet is a success with an empty optional; only a real failure to read becomes an
  // error.
  if (read.error().kind == SecretError::kNotFound) return std::optional<std::string>();
  return std::unexpected(entry_or(read.error(), "Failed to retrieve credentials"));
}

std::expected<std::string, std::string> Identity::clear_backend_credentials() {
  auto removed = deps_.store.remove(kCredentialsService, kCredentialsAccount);
  if (removed) return std::string("Credentials cleared");
  // Clearing twice is no error; just the message differs.
  if (removed.error().kind == SecretError::kNotFound) return std::string("No credentials to clear");
  return std::unexpected(entry_or(removed.error(), "Failed to clear credentials"));
}

// The text is stored as given, without being parsed, so whether it is valid JSON is for the caller
// to ensure.
std::expected<std::string, std::string> Identity::save_app_config_text(std::string_view json_text) {
  if (auto written = deps_.store.write(kConfigService, kConfigAccount, json_text); !written) {
    return std::unexpected(entry_or(written.error(), "Failed to save config"));
  }
  return std::string("Configuration saved securely");
}

std::expected<std::optional<std::string>, std::string> Identity::get_app_config_text() {
  auto read = deps_.store.read(kConfigService, kConfigAccount);
  if (read) return std::optional<std::string>(std::move(*read));
  // As with the credentials, an absent item means no configuration yet, which callers must tell
  // apart from a failed read.
  if (read.error().kind == SecretError::kNotFound) return std::optional<std::string>();
  return std::unexpected(entry_or(read.error(), "Failed to retrieve config"));
}

}  // namespace corvanel::oauth
