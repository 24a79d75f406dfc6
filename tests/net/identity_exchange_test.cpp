// Sign-in against the local identity tenant on loopback, through the real HTTP client: the code
// exchange, the duplicate and forged callbacks, the refresh at the expiry margin, the restart,
// and the error texts of the token endpoint.
#include <httplib.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "http/http.h"
#include "oauth/oauth.h"
#include "tenant.h"

namespace corvanel::oauth {
namespace {

using Json = nlohmann::json;

constexpr char kTenant[] = "0b1c2d3e-4f50-4617-8829-3a4b5c6d7e8f";
constexpr char kClient[] = "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b";
constexpr char kSub[] = "corvanellocal";
constexpr char kRedirect[] = "dovirovaziv://auth/callback";
constexpr char kScopes[] = "openid profile email offline_access";

// The store, HTTP client and tenant stay in place for a test while identity_ can be replaced, so
// what a new Identity still knows must have come through store_. Results are checked against the
// store and the tenant's request log too.
class IdentityExchangeTest : public ::testing::Test {
 protected:
  // make_identity() reads tenant_->base_url() and http_, so both must be set, and the tenant
  // started, before it runs.
  void SetUp() override {
    devstack::TenantOptions options;
    options.tenant_id = kTenant;
    options.client_id = kClient;
    options.api_audience = "api";
    tenant_ = std::make_unique<devstack::IdentityTenant>(options);
    tenant_->start();
    http_ = http::make_client();
    identity_ = make_identity();
  }

  // Builds on the same store_ and http_ as before. Assigning the result to identity_ drops what
  // was held in memory and so plays a restart of the application.
  std::unique_ptr<Identity> make_identity(
      std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    Dependencies deps{
        store_, http_, TenantSettings{tenant_->base_url()}, {}, [](std::string_view) {}};
    deps.request_timeout = timeout;
    return std::make_unique<Identity>(std::move(deps));
  }

  // The browser's part: open the authorization URL and take the redirect it answers with.
  std::string sign_in_at_tenant(const std::string& authorization_url) {
    httplib::Client browser("127.0.0.1", tenant_->port());
    // Strips the tenant's base URL, because the httplib client got host and port separately and
    // wants only path and query. The flow must have built its URL on that base.
    const std::string path = authorization_url.substr(tenant_->base_url().size());
    auto res = browser.Get(path.c_str());
    EXPECT_TRUE(res);
    EXPECT_EQ(res->status, 302);
    return res->get_header_value("Location");
  }

  // Starts a sign-in, which leaves a pending session in store_, and returns the callback URL
  // unhandled. Calling it again replaces that session, so an earlier URL then fails the state
  // check.
  std::string callback() {
    auto url = identity_->start_ciam_auth_flow(kClient, kSub, kTenant, "f", kRedirect, kScopes);
    EXPECT_TRUE(url) << url.error();
    return sign_in_at_tenant(url->url);
  }

  std::expected<std::string, std::string> handle(const std::string& callback_url) {
    return identity_->handle_ciam_oauth_callback(callback_url, kClient, kSub, kTenant, "f",
                                                 kRedirect);
  }

  // Counts by path suffix, so the authorize requests in the same log are left out. The log grows
  // during a test, hence the refresh tests compare counts taken before and after.
  std::size_t token_requests() const {
    std::size_t count = 0;
    for (const auto& entry : tenant_->requests()) {
      if (entry["path"].get<std::string>().ends_with("/token")) ++count;
    }
    return count;
  }

  Json last_token_request() const {
    Json last;
    for (const auto& entry : tenant_->requests()) {
      if (entry["path"].get<std::string>().ends_with("/token")) last = entry;
    }
    return last;
  }

  bool pending_session() {
    return store_.read("com.corvanel.desktop.pkce", "oauth_session").has_value();
  }

  // Members are destroyed in reverse order: identity_ goes before the client, tenant and store it
  // was built with.
  keychain::MemorySecretStore store_;
  std::unique_ptr<devstack::IdentityTenant> tenant_;
  std::shared_ptr<const http::Client> http_;
  std::unique_ptr<Identity> identity_;
};

TEST_F(IdentityExchangeTest, FullExchangeStoresTokensAndSendsTheExactForm) {
  tenant_->configure(Json{{"refresh_token_bytes", 3000}});
  const std::string url = callback();
  // The session must be read before handle(), since a successful exchange deletes it and the
  // expected body needs its verifier.
  const auto session =
      read_oauth_session(*store_.read("com.corvanel.desktop.pkce", "oauth_session"));
  ASSERT_TRUE(session);
  ASSERT_EQ(handle(url).value_or("<error>"), "Authentication successful");

  const auto params = parse_callback_url(url);
  const Json request = last_token_request();
  EXPECT_EQ(request["body"],
            std::string("client_id=") + kClient +
                "&grant_type=authorization_code&code=" + encode_form_value(params->code) +
                "&redirect_uri=dovirovaziv%3A%2F%2Fauth%2Fcallback&code_verifier=" +
                session->code_verifier);
  EXPECT_EQ(request["headers"]["Content-Type"], "application/x-www-form-urlencoded");
  EXPECT_EQ(request["headers"]["Accept"], "*/*");
  EXPECT_FALSE(pending_session());
  // The 3000-byte token is split: the plain name holds only a marker with the number of chunks,
  // here 3, and the keychain wrapper joins them again.
  EXPECT_EQ(store_.read(kTokenService, "refresh_token").value_or(""), "_chunks:3");
  EXPECT_EQ(identity_->keychain().get_from_keychain("refresh_token").value_or("").size(), 3000u);
  auto info = identity_->get_user_info();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->email, "ada@corvanel.localhost");
  EXPECT_EQ(info->name, "Ada Lovelace");
  EXPECT_NE(info->sub, info->oid);
}

TEST_F(IdentityExchangeTest, SameCallbackTwiceSendsOneRequest) {
  const std::string url = callback();
  // Success removes the pending session, yet the second call reports a duplicate and not a state
  // error: the check for processed codes comes before the state check.
  ASSERT_TRUE(handle(url));
  EXPECT_EQ(handle(url).error(),
            "Authorization code already processed (duplicate callback prevented)");
  EXPECT_EQ(token_requests(), 1u);
}

TEST_F(IdentityExchangeTest, FailedExchangeKeepsTheCodeMarkedAndTheSession) {
  tenant_->configure(Json{{"token_status", 400}, {"token_body", R"({"error":"invalid_grant"})"}});
  const std::string url = callback();
  EXPECT_EQ(handle(url).error(), "Token exchange failed: invalid_grant - ");
  EXPECT_TRUE(pending_session());
  // The session is still pending and its state matches, so only the mark left on the code can
  // cause this refusal.
  EXPECT_EQ(handle(url).error(),
            "Authorization code already processed (duplicate callback prevented)");
  EXPECT_EQ(token_requests(), 1u);
  // A new sign-in empties the slot: the old code is no longer refused as a duplicate (its state
  // now belongs to no pending sign-in).
  callback();
  EXPECT_EQ(handle(url).error(), "Invalid state parameter");
}

TEST_F(IdentityExchangeTest, ForgedCallbacksAreRefusedBeforeTheirContentIsRead) {
  const std::string url = callback();
  const auto params = parse_callback_url(url);
  struct Case {
    std::string url;
    const char* error;
  };
  // The rows fix the order of checks: the URL must parse, then the state must be present and
  // match, and only then are error or code looked at. So the second row reports the state and does
  // not repeat "Call us" from the URL.
  const Case cases[] = {
      {"dovirovaziv://auth/callback?code=stolen&state=guess", "Invalid state parameter"},
      {"dovirovaziv://auth/callback?error=evil&error_description=Call+us&state=guess",
       "Invalid state parameter"},
      {"dovirovaziv://auth/callback?error=evil", "Missing state parameter"},
      {"dovirovaziv://auth/callback?state=" + encode_form_value(params->state),
       "Missing authorization code"},
      {"not a url", "Invalid callback URL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(handle(c.url).error(), c.error);
  }
  EXPECT_EQ(token_requests(), 0u);
  EXPECT_EQ(handle(url).value_or("<error>"), "Authentication successful");
}

TEST_F(IdentityExchangeTest, TokenEndpointErrorTexts) {
  struct Case {
    const char* name;
    Json switches;
    const char* error;
    bool session_kept;
  };
  // A JSON error body gives "error - description" and drops fields such as trace_id. Otherwise the
  // text is status, reason phrase and raw body, with a placeholder for 499, which has no standard
  // phrase. A 2xx answer needs a whole expires_in: 3600.5 is refused, not rounded.
  const Case cases[] = {
      {"502 HTML",
       {{"token_status", 502},
        {"token_body", "<html>down</html>"},
        {"token_content_type", "text/html"}},
       "Token exchange failed (502 Bad Gateway): <html>down</html>",
       true},
      {"499",
       {{"token_status", 499}, {"token_body", "x"}},
       "Token exchange failed (499 <unknown status code>): x",
       true},
      {"400 with description",
       {{"token_status", 400},
        {"token_body", R"({"error":"e","error_description":"d","trace_id":"t"})"}},
       "Token exchange failed: e - d",
       true},
      {"2xx without expires_in",
       {{"omit_expires_in", true}},
       "Failed to parse token response: missing field `expires_in`",
       true},
      {"expires_in 3600.5",
       {{"expires_in", 3600.5}},
       "Failed to parse token response: invalid type: floating point `3600.5`, expected u64",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the switches of the row before. The fourth row expects a 2xx answer, so the third
    // row's status of 400 must be gone.
    tenant_->reset();
    tenant_->configure(c.switches);
    const std::string url = callback();
    EXPECT_EQ(handle(url).error(), c.error);
    EXPECT_EQ(pending_session(), c.session_kept);
  }
}

TEST_F(IdentityExchangeTest, CutTokenAnswerLeavesNoBodyTextInTheError) {
  const std::string body = R"({"access_token":"eyJhbGciOiJSUzI1NiJ9.c2VjcmV0LXBheWxvYWQ)";
  tenant_->configure(Json{{"token_status", 200}, {"token_body", body}});
  const std::string error = handle(callback()).error();
  EXPECT_TRUE(error.starts_with("Failed to parse token response: ")) << error;
  // Slides a six-character window over the body; no window may occur in the error. At i = 2 it is
  // "access", so even the field name must not appear. The sum in the bound avoids an unsigned
  // subtraction that could wrap.
  for (std::size_t i = 0; i + 6 <= body.size(); ++i) {
    ASSERT_EQ(error.find(body.substr(i, 6)), std::string::npos) << error;
  }
}

TEST_F(IdentityExchangeTest, RedirectsOfTheTokenEndpointAreNotFollowed) {
  httplib::Server redirector;
  redirector.Post(".*", [&](const httplib::Request&, httplib::Response& res) {
    // 307 keeps method and body, so a client that followed it would post the code and verifier to
    // the real token endpoint, where token_requests() would count it.
    res.set_redirect(tenant_->base_url() + "/" + kTenant + "/oauth2/v2.0/token", 307);
  });
  const int port = redirector.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { redirector.listen_after_bind(); });
  const std::string url = callback();
  const auto params = parse_callback_url(url);
  auto tokens = identity_->exchange_code_for_tokens_with_endpoint(
      "http://127.0.0.1:" + std::to_string(port) + "/t/oauth2/v2.0/token", kClient, params->code,
      params->state, kRedirect);
  // Stop and join come before the assertions: a failing ASSERT returns at once, and destroying a
  // thread that is still joinable ends the process.
  redirector.stop();
  thread.join();
  ASSERT_FALSE(tokens);
  EXPECT_TRUE(tokens.error().starts_with("Token exchange failed (307 Temporary Redirect)"))
      << tokens.error();
  EXPECT_EQ(token_requests(), 0u);
}

TEST_F(IdentityExchangeTest, SlowTenantEndsInATimeOut) {
  identity_ = make_identity(std::chrono::milliseconds(300));
  tenant_->configure(Json{{"delay_ms", 1500}});
  const std::string error = handle(callback()).error();
  EXPECT_TRUE(error.starts_with("Token request failed: ")) << error;
}

TEST_F(IdentityExchangeTest, RefreshAtTheMarginTable) {
  ASSERT_TRUE(handle(callback()));
  const std::string refresh = identity_->keychain().get_from_keychain("refresh_token").value();
  struct Case {
    const char* name;
    std::uint64_t lifetime;
    bool refreshes;
  };
  // The margin is 300 seconds and includes its limit: 300 s left still refreshes, 301 s does not.
  const Case cases[] = {
      {"299 s", 299, true}, {"300 s", 300, true}, {"301 s", 301, false}, {"600 s", 600, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // "held" is not a token the tenant issued, so it shows which one came back. The two absent
    // values leave the refresh token of the sign-in stored, which the refreshing rows need.
    ASSERT_TRUE(identity_->store_tokens("held", std::nullopt, std::nullopt, c.lifetime, "Bearer"));
    const std::size_t before = token_requests();
    auto token = identity_->get_ciam_access_token(kClient, kSub, kTenant, "f");
    ASSERT_TRUE(token) << token.error();
    EXPECT_EQ(token_requests() - before, c.refreshes ? 1u : 0u);
    EXPECT_EQ(*token == "held", !c.refreshes);
  }
  // The first refresh sent exactly the three fields, no scope.
  bool found = false;
  for (const auto& entry : tenant_->requests()) {
    if (entry["body"].get<std::string>().find("grant_type=refresh_token") == std::string::npos)
      continue;
    EXPECT_EQ(entry["body"], std::string("client_id=") + kClient +
                                 "&grant_type=refresh_token&refresh_token=" + refresh);
    found = true;
    break;
  }
  EXPECT_TRUE(found);
}

TEST_F(IdentityExchangeTest, RestartRestoresThroughOneRefresh) {
  ASSERT_TRUE(handle(callback()));
  identity_ = make_identity();  // a new process: nothing in memory, the store kept
  EXPECT_TRUE(identity_->is_authenticated());
  // The new instance has no ID token in memory, so the user is unknown until a refresh brings one,
  // although the stored refresh token already counts as signed in.
  EXPECT_EQ(identity_->get_user_info().error(), "No ID token available");
  const std::size_t before = token_requests();
  ASSERT_TRUE(identity_->get_ciam_access_token(kClient, kSub, kTenant, "f"));
  ASSERT_TRUE(identity_->get_ciam_access_token(kClient, kSub, kTenant, "f"));
  EXPECT_EQ(token_requests() - before, 1u);
  EXPECT_TRUE(identity_->get_user_info());
}

TEST_F(IdentityExchangeTest, RefreshFailuresChangeNothingStored) {
  ASSERT_TRUE(handle(callback()));
  const std::string refresh = identity_->keychain().get_from_keychain("refresh_token").value();
  identity_ = make_identity();
  const std::string body = R"({"error":"invalid_grant","error_description":"revoked"})";
  tenant_->configure(Json{{"token_status", 400}, {"token_body", body}});
  EXPECT_EQ(identity_->get_ciam_access_token(kClient, kSub, kTenant, "f").error(),
            "Token refresh failed (400 Bad Request): " + std::string(body));
  EXPECT_EQ(identity_->keychain().get_from_keychain("refresh_token").value_or(""), refresh);

  // Status 0 ends the forced 400, so the next refresh succeeds. Its answer brings no new refresh
  // token, and the stored one must then stay, or a later restart would lose the sign-in.
  tenant_->configure(
      Json{{"token_status", 0}, {"omit_refresh_token", true}, {"omit_id_token", true}});
  ASSERT_TRUE(identity_->get_ciam_access_token(kClient, kSub, kTenant, "f"));
  EXPECT_EQ(identity_->keychain().get_from_keychain("refresh_token").value_or(""), refresh);
  EXPECT_EQ(identity_->get_user_info().error(), "No ID token available");
}

TEST_F(IdentityExchangeTest, PageSuppliedTenantCannotRedirectTheRefreshToken) {
  ASSERT_TRUE(handle(callback()));
  identity_ = make_identity();
  // This instance holds no access token, so a call that accepted these values would send the
  // stored refresh token to an address made from them. In an address "#" starts a fragment, ":" a
  // port and "/" a path, which could change the host.
  for (const char* sub : {"attacker.example#", "127.0.0.1:1", "a/b"}) {
    SCOPED_TRACE(sub);
    EXPECT_EQ(identity_->get_ciam_access_token(kClient, sub, kTenant, "f").error(),
              kInvalidTenantText);
  }
  EXPECT_EQ(identity_->get_ciam_access_token(kClient, kSub, "../evil", "f").error(),
            kInvalidTenantText);
}

}  // namespace
}  // namespace corvanel::oauth
