// The bearer check against the local identity tenant (devstack/identity) rather than a key made by
// the test: tokens from its real sign-in flow pass, and its expired or foreign tokens do not.
#include <gtest/gtest.h>

#include <regex>

#include "server/crypto.h"
#include "server/sas.h"
#include "server/server.h"
#include "support/service_harness.h"
#include "tenant.h"

namespace corvanel::backend {
namespace {

// Tokens are obtained from the tenant over HTTP and presented to a Service listening on loopback,
// and the tests judge the status it answers. One Stack, shared by the tests, holds both sides and
// gives the service the tenant's issuer, its key-set address and the audience to expect. A test
// that changes what the tenant issues calls configure before signing in and reset straight after,
// ahead of its first ASSERT, so that an early exit cannot leave the change to the next test.
constexpr char kTenantId[] = "0b1c2d3e-4f50-4617-8829-3a4b5c6d7e8f";
constexpr char kClientId[] = "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b";
constexpr char kBackendId[] = "7a8b9c0d-1e2f-4a3b-9c4d-5e6f7a8b9c0d";
constexpr char kRedirect[] = "dovirovaziv://auth/callback";
constexpr char kUser[] = "ada@corvanel.localhost";

struct Stack {
  Stack() {
    tenant.start();
    ServiceSettings settings;
    settings.issuer = tenant.issuer();
    settings.audience = kBackendId;
    settings.jwks_url = tenant.base_url() + "/" + kTenantId + "/discovery/v2.0/keys";
    settings.storage_account = "devaccount";
    settings.storage_key = test_support::make_account_key();
    // Port 1 on loopback stands in for the blob endpoint, so these tests run without a blob store.
    settings.blob_endpoint = "http://127.0.0.1:1/devaccount";
    settings.public_blob_endpoint = settings.blob_endpoint;
    settings.sealing_key = random_bytes(32);
    service = std::make_unique<Service>(settings);
    // Port 0 lets the system choose a free port; generate_sas_status needs the one that start
    // gives back.
    port = *service->start("127.0.0.1", 0);
  }
  // Members are destroyed in reverse order after this body, so the tenant outlives the service
  // that is pointed at its keys.
  ~Stack() { service->stop(); }

  devstack::IdentityTenant tenant{{.tenant_id = kTenantId,
                                   .client_id = kClientId,
                                   .api_audience = kBackendId,
                                   .redirect_uris = {kRedirect}}};
  std::unique_ptr<Service> service;
  std::uint16_t port = 0;
};

Stack& stack() {
  static Stack instance;
  return instance;
}

// Signs in through the tenant as the application does (authorisation code with PKCE); gives the
// token of `kind` ("access_token" or "id_token").
std::string sign_in(const std::string& kind = "access_token") {
  const std::string verifier = base64url_encode(random_bytes(32));
  // The challenge travels with the first request and the verifier only with the second, which ties
  // the two together.
  const std::string challenge = base64url_encode(sha256(verifier));
  httplib::Client tenant(stack().tenant.base_url());
  // The client does not follow redirects unless told to, so the answer is the redirect itself and
  // the code can be read from its Location.
  auto authorized = tenant.Get(
      std::string("/") + kTenantId + "/oauth2/v2.0/authorize?client_id=" + kClientId +
      "&response_type=code&redirect_uri=" + encode_uri_component(kRedirect) +
      "&scope=openid%20offline_access%20api%3A%2F%2F" + kBackendId +
      "%2Faccess_as_user&state=s&code_challenge=" + challenge + "&code_challenge_method=S256");
  EXPECT_TRUE(authorized);
  if (!authorized) return "";
  std::smatch code;
  const std::string location = authorized->get_header_value("Location");
  // The match stops at the next "&": "?code=abc&state=s" gives "abc". Without a match the test is
  // marked failed but goes on, and code[1] is then an empty string.
  EXPECT_TRUE(std::regex_search(location, code, std::regex("[?&]code=([^&]+)"))) << location;
  auto token = tenant.Post(std::string("/") + kTenantId + "/oauth2/v2.0/token",
                           "client_id=" + std::string(kClientId) +
                               "&grant_type=authorization_code&code=" + code[1].str() +
                               "&redirect_uri=" + encode_uri_component(kRedirect) +
                               "&code_verifier=" + verifier,
                           "application/x-www-form-urlencoded");
  EXPECT_TRUE(token);
  if (!token) return "";
  EXPECT_EQ(token->status, 200) << token->body;
  // A reply without `kind` gives "", which the callers catch with ASSERT_FALSE.
  return Json::parse(token->body).value(kind, "");
}

int generate_sas_status(const std::string& token, const std::string& email) {
  httplib::Client client("127.0.0.1", stack().port);
  client.set_default_headers({{"Authorization", "Bearer " + token}});
  auto result = client.Get("/sas-issuer-backend/generate_sas?email=" + encode_uri_component(email));
  // No answer at all becomes 0, which equals none of the expected statuses.
  return result ? result->status : 0;
}

TEST(IdentityTenant, ItsTokensIdentifyTheUser) {
  const std::string token = sign_in();
  ASSERT_FALSE(token.empty());
  EXPECT_EQ(generate_sas_status(token, kUser), 200);
  // The same token is accepted but names another user, hence 403 and not 401.
  EXPECT_EQ(generate_sas_status(token, "bob@corvanel.localhost"), 403);
}

TEST(IdentityTenant, ItsExpiredTokensAreRefused) {
  // A negative lifetime puts the expiry two hours in the past at the moment of issue.
  stack().tenant.configure({{"expires_in", -7200}});
  const std::string token = sign_in();
  stack().tenant.reset();
  ASSERT_FALSE(token.empty());
  EXPECT_EQ(generate_sas_status(token, kUser), 401);
}

TEST(IdentityTenant, ItsIdTokenIsNoAccessToken) {
  // Same issuer and key, but issued to the application, not to this service.
  const std::string token = sign_in("id_token");
  ASSERT_FALSE(token.empty());
  EXPECT_EQ(generate_sas_status(token, kUser), 401);
}

TEST(IdentityTenant, TheUserIsTheTokensEmail) {
  // Only the e-mail claim is replaced, so the outcome of the first test is reversed: ada gets 403
  // and bob 200.
  stack().tenant.configure({{"claims", {{"email", "bob@corvanel.localhost"}}}});
  const std::string token = sign_in();
  stack().tenant.reset();
  ASSERT_FALSE(token.empty());
  EXPECT_EQ(generate_sas_status(token, kUser), 403);
  EXPECT_EQ(generate_sas_status(token, "bob@corvanel.localhost"), 200);
}

}  // namespace
}  // namespace corvanel::backend
