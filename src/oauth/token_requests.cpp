// The callback, the code exchange and the refresh: the requests that carry the verifier and the
// refresh token to the tenant's token endpoint.
#include <fmt/format.h>

#include "http/http.h"
#include "oauth/oauth.h"
#include "url/url.h"

namespace corvanel::oauth {
namespace {

// tenant_endpoint appends this to the tenant id, so the id "t1" gives the path
// "/t1/oauth2/v2.0/token". The code exchange and the refresh both post there.
constexpr std::string_view kTokenSuffix = "/oauth2/v2.0/token";

// Fields keep the order given, so {"a", "1"} and {"b", "2"} become "a=1&b=2". Names and values are
// encoded one at a time, before the separators go in, so the separators themselves stay literal.
std::string form(std::initializer_list<std::pair<std::string_view, std::string_view>> fields) {
  std::string body;
  for (const auto& [name, value] : fields) {
    if (!body.empty()) body += '&';
    body += encode_form_value(name);
    body += '=';
    body += encode_form_value(value);
  }
  return body;
}

}  // namespace

// Runs the last leg of a sign-in and returns the first failure. The caller gets only a success
// text, because the tokens go to store_tokens. This method only asks whether the code was seen;
// exchange_code_for_tokens_with_endpoint is what marks it.
std::expected<std::string, std::string> Identity::handle_ciam_oauth_callback(
    std::string_view callback_url, std::string_view client_id, std::string_view tenant_subdomain,
    std::string_view tenant_id, std::string_view /*user_flow*/, std::string_view redirect_uri) {
  // A repeated delivery of the code already taken is answered as such, and sends nothing.
  if (const auto code = callback_query_value(callback_url, "code");
      code && is_code_already_processed(*code) && !callback_query_value(callback_url, "error")) {
    // The text matches the one in the exchange, so a duplicate reads alike whichever check catches
    // it. A callback that also carries an error parameter skips this branch and goes on to the
    // state check.
    return std::unexpected("Authorization code already processed (duplicate callback prevented)");
  }
  // Anyone can open a dovirovaziv:// link, so nothing in a callback is looked at before its
  // state has been matched with the pending sign-in.
  if (url::parse_url(callback_url)) {
    // A URL that does not parse skips this block and is left to parse_callback_url.
    const auto state = callback_query_value(callback_url, "state");
    if (!state) return std::unexpected("Missing state parameter");
    // Only the error matters here. The exchange fetches the session again by the same state,
    // because that is where the verifier is used.
    if (auto session = get_oauth_session(*state); !session) {
      return std::unexpected(session.error());
    }
  }
  auto params = parse_callback_url(callback_url);
  if (!params) return std::unexpected(params.error());
  // The endpoint is formed before the exchange, whose first act is to mark the code. An invalid
  // tenant id therefore fails without using the code up.
  auto endpoint = tenant_endpoint(deps_.tenant, tenant_subdomain, tenant_id, kTokenSuffix);
  if (!endpoint) return std::unexpected(endpoint.error());
  auto tokens = exchange_code_for_tokens_with_endpoint(*endpoint, client_id, params->code,
                                                       params->state, redirect_uri);
  if (!tokens) return std::unexpected(tokens.error());
  // By now the code is marked and the session cleared, so if storing fails the same callback
  // cannot be tried again and a new sign-in is needed.
  if (auto stored = store_tokens(tokens->access_token, tokens->refresh_token, tokens->id_token,
                                 tokens->expires_in, tokens->token_type);
      !stored) {
    return std::unexpected(stored.error());
  }
  return std::string("Authentication successful");
}

// Trades the code for tokens but does not store them. The verifier is taken from the session that
// belongs to the state, so a state without a pending session ends here with nothing sent.
std::expected<TokenResponse, std::string> Identity::exchange_code_for_tokens_with_endpoint(
    std::string_view token_endpoint, std::string_view client_id, std::string_view code,
    std::string_view state, std::string_view redirect_uri) {
  // Marked before anything else and kept marked, also when a later step fails.
  if (test_and_mark_code(code)) {
    return std::unexpected("Authorization code already processed (duplicate callback prevented)");
  }
  auto session = get_oauth_session(state);
  if (!session) return std::unexpected(session.error());
  auto tokens = post_token_form(token_endpoint,
                                form({{"client_id", client_id},
                                      {"grant_type", "authorization_code"},
                                      {"code", code},
                                      {"redirect_uri", redirect_uri},
                                      {"code_verifier", session->code_verifier}}),
                                false);
  // A failed request leaves the session in place, but the code stays marked, so only a different
  // code can still be exchanged against it.
  if (tokens) clear_oauth_session();
  return tokens;
}

// Needs no session or verifier, since the refresh token alone stands for the sign-in. Storing the
// new tokens is left to the caller.
std::expected<TokenResponse, std::string> Identity::refresh_access_token_with_endpoint(
    std::string_view token_endpoint, std::string_view client_id, std::string_view refresh_token) {
  return post_token_form(token_endpoint,
                         form({{"client_id", client_id},
                               {"grant_type", "refresh_token"},
                               {"refresh_token", refresh_token}}),
                         true);
}

// Sends one POST and turns each outcome into either tokens or one line of error text. The refresh
// flag changes only the wording of errors and how a failing response is read, not the request.
std::expected<TokenResponse, std::string> Identity::post_token_form(std::string_view token_endpoint,
                                                                    std::string body,
                                                                    bool refresh) {
  // Used where there is no status to report: a bad endpoint URL, or a request that failed before a
  // response head arrived. With a status, the code exchange says "Token exchange failed" instead.
  const std::string_view failed = refresh ? "Token refresh failed" : "Token request failed";
  auto target = url::parse_url(token_endpoint);
  if (!target) return std::unexpected(fmt::format("{}: invalid token endpoint", failed));
  http::Request request;
  request.method = http::Method::kPost;
  request.url = std::move(*target);
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  request.body = std::move(body);
  // The body carries the verifier or the refresh token: a redirect must not carry it elsewhere.
  request.redirects = http::Redirects::kNone;
  request.connect_timeout = deps_.connect_timeout;
  request.timeout = deps_.request_timeout;
  auto response = deps_.http->send(request);
  if (!response) {
    // The head reported success but the body could not be read, so this is worded like a body that
    // does not parse. It must come before the next test, which accepts a head of any status.
    if (response.error().kind == http::ErrorKind::kBodyRead && response.error().head &&
        response.error().head->success()) {
      return std::unexpected("Failed to parse token response: " + response.error().message);
    }
    if (response.error().kind == http::ErrorKind::kBodyRead && response.error().head) {
      return std::unexpected(fmt::format(
          "{} ({}): Unknown error", refresh ? "Token refresh failed" : "Token exchange failed",
          http::status_line(response.error().head->status, "<unknown status code>")));
    }
    return std::unexpected(fmt::format("{}: {}", failed, response.error().message));
  }
  if (response->success()) {
    auto tokens = read_token_response(response->body);
    if (!tokens) return std::unexpected("Failed to parse token response: " + tokens.error());
    return tokens;
  }
  const std::string status = http::status_line(response->status, "<unknown status code>");
  // A failed refresh quotes the body as it came, while the exchange first tries to read it as a
  // token error.
  if (refresh) {
    return std::unexpected(fmt::format("Token refresh failed ({}): {}", status, response->body));
  }
  // An error "invalid_grant" with the description "expired" gives "Token exchange failed:
  // invalid_grant - expired". A body that cannot be read this way falls through to the status and
  // the raw text.
  if (auto error = read_token_error_response(response->body)) {
    return std::unexpected(fmt::format("Token exchange failed: {} - {}", error->error,
                                       error->error_description.value_or("")));
  }
  return std::unexpected(fmt::format("Token exchange failed ({}): {}", status, response->body));
}

// Returns the stored access token while it is fresh enough, and otherwise refreshes, stores and
// returns the new one. Failing to read the stored tokens is no error here, because the refresh
// token is fetched separately.
std::expected<std::string, std::string> Identity::get_ciam_access_token(
    std::string_view client_id, std::string_view tenant_subdomain, std::string_view tenant_id,
    std::string_view /*user_flow*/) {
  if (auto tokens = get_tokens()) {
    // With expires_at 1000 the limit is 700: at 699 the stored token is returned, at 700 it is
    // refreshed. The guard keeps the unsigned subtraction from wrapping; an expires_at of 200
    // gives 0, which forces a refresh.
    const std::uint64_t limit = tokens->expires_at > 300 ? tokens->expires_at - 300 : 0;
    if (now_or_zero() < limit) return std::move(tokens->access_token);
  }
  auto refresh_token = chunks_.get_from_keychain("refresh_token");
  if (!refresh_token) {
    // In the locked case the keychain's own error is passed on. Any other failed read becomes the
    // request to sign in again.
    if (refresh_token_locked()) return std::unexpected(refresh_token.error());
    return std::unexpected("No refresh token available. Please sign in again.");
  }
  auto endpoint = tenant_endpoint(deps_.tenant, tenant_subdomain, tenant_id, kTokenSuffix);
  if (!endpoint) return std::unexpected(endpoint.error());
  auto tokens = refresh_access_token_with_endpoint(*endpoint, client_id, *refresh_token);
  if (!tokens) return std::unexpected(tokens.error());
  // Storing comes before the return, so if it fails the caller gets the error and not the new
  // access token.
  if (auto stored = store_tokens(tokens->access_token, tokens->refresh_token, tokens->id_token,
                                 tokens->expires_in, tokens->token_type);
      !stored) {
    return std::unexpected(stored.error());
  }
  return std::move(tokens->access_token);
}

}  // namespace corvanel::oauth
