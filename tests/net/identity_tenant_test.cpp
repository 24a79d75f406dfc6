// The local identity tenant against what its callers rely on: exact redirect addresses, S256
// only, single-use codes, the verifier check, refresh with rotation, tokens that verify against
// the published key set, the failure switches and the request log.
#include <httplib.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "jwt.h"
#include "support/temp_dir.h"
#include "tenant.h"

namespace corvanel::devstack {
namespace {

using Json = nlohmann::json;

constexpr char kTenant[] = "0b1c2d3e-4f50-4617-8829-3a4b5c6d7e8f";
constexpr char kClient[] = "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b";
// Differs from kClient, so that the aud checks can tell an access token from an ID token.
constexpr char kApi[] = "7a8b9c0d-1e2f-4a3b-9c4d-5e6f7a8b9c0d";
constexpr char kRedirect[] = "dovirovaziv://auth/callback";
// RFC 7636 appendix B.
constexpr char kVerifier[] = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
// Unpadded base64url of the SHA-256 of kVerifier; the two must change together.
constexpr char kChallenge[] = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";

// Turns unpadded base64url into bytes by way of the standard alphabet. EVP_DecodeBlock counts
// padding as zero bytes, so these are taken off at the end: "QQ" becomes "QQ==", decodes to a
// count of 3, and 3 - 2 leaves the one byte "A". Malformed text gives an empty string.
std::string decode_b64url(std::string_view text) {
  std::string standard(text);
  for (char& c : standard) {
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  while (standard.size() % 4 != 0) standard += '=';
  std::string out(standard.size(), '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(standard.data()),
                                static_cast<int>(standard.size()));
  if (n < 0) return {};
  std::size_t pad = 0;
  while (pad < standard.size() && standard[standard.size() - 1 - pad] == '=') ++pad;
  out.resize(static_cast<std::size_t>(n) - pad);
  return out;
}

// The text after the last dot is pushed separately, so "a.b.c" gives three parts, text without a
// dot gives one, and empty parts are kept.
std::vector<std::string> split_jwt(const std::string& jwt) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t dot; (dot = jwt.find('.', start)) != std::string::npos; start = dot + 1) {
    parts.push_back(jwt.substr(start, dot - start));
  }
  parts.push_back(jwt.substr(start));
  return parts;
}

// Checks an RS256 JWT against one key of a JWKS document, as a relying party would.
bool verifies(const std::string& jwt, const Json& jwks) {
  const auto parts = split_jwt(jwt);
  if (parts.size() != 3) return false;
  const Json header = Json::parse(decode_b64url(parts[0]));
  for (const auto& jwk : jwks.at("keys")) {
    // The key is chosen by kid, and a token whose kid is not in the set ends in the false at the
    // bottom.
    if (jwk.at("kid") != header.at("kid")) continue;
    const std::string n = decode_b64url(jwk.at("n").get<std::string>());
    const std::string e = decode_b64url(jwk.at("e").get<std::string>());
    // A JWK holds n and e as big-endian unsigned bytes, the form BN_bin2bn reads. The builder
    // keeps only references to the numbers until OSSL_PARAM_BLD_to_param runs, so they must not be
    // freed before that.
    BIGNUM* bn_n = BN_bin2bn(reinterpret_cast<const unsigned char*>(n.data()),
                             static_cast<int>(n.size()), nullptr);
    BIGNUM* bn_e = BN_bin2bn(reinterpret_cast<const unsigned char*>(e.data()),
                             static_cast<int>(e.size()), nullptr);
    OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_N, bn_n);
    OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_E, bn_e);
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(builder);
    EVP_PKEY_CTX* from = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_fromdata_init(from);
    EVP_PKEY_fromdata(from, &key, EVP_PKEY_PUBLIC_KEY, params);
    // The signature covers the encoded text with its dot, not the decoded JSON.
    const std::string input = parts[0] + "." + parts[1];
    const std::string signature = decode_b64url(parts[2]);
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    // Exactly 1 means a match; 0 is a mismatch and a negative value an error, so the result must
    // not be read as a plain truth value. It is kept in ok so that the cleanup runs either way.
    const bool ok =
        key != nullptr && EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, key) == 1 &&
        EVP_DigestVerify(md, reinterpret_cast<const unsigned char*>(signature.data()),
                         signature.size(), reinterpret_cast<const unsigned char*>(input.data()),
                         input.size()) == 1;
    EVP_MD_CTX_free(md);
    EVP_PKEY_free(key);
    EVP_PKEY_CTX_free(from);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(builder);
    BN_free(bn_n);
    BN_free(bn_e);
    return ok;
  }
  return false;
}

// Decodes without checking the signature, so call verifies() first where that matters. The text
// needs at least one dot, or there is no part 1.
Json payload_of(const std::string& jwt) {
  return Json::parse(decode_b64url(split_jwt(jwt)[1]));
}

// "<absent>" keeps a missing parameter apart from an empty one. Without a "?" find gives npos,
// npos + 1 wraps to 0 and the whole text is parsed, so an empty Location also ends in "<absent>".
std::string query_value(const std::string& location, const std::string& name) {
  const std::size_t q = location.find('?');
  httplib::Params params;
  httplib::detail::parse_query_text(location.substr(q + 1), params);
  const auto it = params.find(name);
  return it == params.end() ? std::string("<absent>") : it->second;
}

// The test client's tenant, as the application's deployment names it.
TenantOptions test_options() {
  TenantOptions options;
  options.tenant_id = kTenant;
  options.client_id = kClient;
  options.api_audience = kApi;
  return options;
}

// Tests talk to the tenant over loopback HTTP through client_, and reach into tenant_ directly for
// switches and the log. The helpers chain: authorize() gives a Location, code() takes the code
// from it, code_body() wraps it in a form and token() posts that.
class IdentityTenantTest : public ::testing::Test {
 protected:
  void SetUp() override { restart(""); }

  // A new tenant process in all but name: nothing is shared with the previous one but the file.
  void restart(const std::string& grants_file) {
    // The old tenant is gone before the new one is built; with the assignment alone, the new one
    // would be constructed while the old still existed. The client goes first, as it points at the
    // old tenant's port.
    client_.reset();
    tenant_.reset();
    TenantOptions options = test_options();
    options.grants_file = grants_file;
    tenant_ = std::make_unique<IdentityTenant>(options);
    client_ = std::make_unique<httplib::Client>("127.0.0.1", tenant_->start());
  }

  // A request the tenant accepts as it stands. The refusal table spoils one parameter at a time,
  // so a refusal can be put down to that one.
  httplib::Params authorize_params() const {
    return {{"client_id", kClient},
            {"response_type", "code"},
            {"redirect_uri", kRedirect},
            {"scope", "openid profile offline_access"},
            {"state", "st-ate_1"},
            {"code_challenge", kChallenge},
            {"code_challenge_method", "S256"}};
  }

  httplib::Result authorize(const httplib::Params& params) {
    const std::string path = std::string("/") + kTenant + "/oauth2/v2.0/authorize?" +
                             httplib::detail::params_to_query_str(params);
    return client_->Get(path.c_str());
  }

  std::string code() {
    auto res = authorize(authorize_params());
    return query_value(res->get_header_value("Location"), "code");
  }

  // The body goes out as given, so values must already be form-encoded, and the log test can
  // compare it byte by byte.
  httplib::Result token(const std::string& body) {
    return client_->Post((std::string("/") + kTenant + "/oauth2/v2.0/token").c_str(), body,
                         "application/x-www-form-urlencoded");
  }

  // The default verifier is the one behind kChallenge in authorize_params(). The code is inserted
  // without escaping.
  std::string code_body(const std::string& code, const std::string& verifier = kVerifier) {
    return std::string("client_id=") + kClient + "&grant_type=authorization_code&code=" + code +
           "&redirect_uri=dovirovaziv%3A%2F%2Fauth%2Fcallback&code_verifier=" + verifier;
  }

  Json jwks() {
    auto res = client_->Get((std::string("/") + kTenant + "/discovery/v2.0/keys").c_str());
    return Json::parse(res->body);
  }

  std::unique_ptr<IdentityTenant> tenant_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(IdentityTenantTest, AuthorizeRedirectsWithCodeAndTheExactState) {
  auto res = authorize(authorize_params());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 302);
  const std::string location = res->get_header_value("Location");
  EXPECT_TRUE(location.starts_with("dovirovaziv://auth/callback?code=")) << location;
  EXPECT_EQ(query_value(location, "state"), "st-ate_1");
}

TEST_F(IdentityTenantTest, AuthorizeRefusals) {
  struct Case {
    const char* name;
    const char* key;
    const char* value;
    int status;
    const char* error;  // in the redirect, or "" for a page without redirect
  };
  // With an unknown client or an unregistered redirect there is no confirmed address to answer to,
  // so the error stays on a 400 page. The second row differs from kRedirect by a final slash only,
  // which shows that the comparison is exact. The other rows keep a good client and address and
  // get their error through the redirect.
  const Case cases[] = {
      {"unknown client", "client_id", "someone-else", 400, ""},
      {"redirect not registered", "redirect_uri", "dovirovaziv://auth/callback/", 400, ""},
      {"plain method", "code_challenge_method", "plain", 302, "invalid_request"},
      {"short challenge", "code_challenge", "abc", 302, "invalid_request"},
      {"no openid", "scope", "profile", 302, "invalid_scope"},
      {"token flow", "response_type", "token", 302, "unsupported_response_type"},
      {"no state", "state", "", 302, "invalid_request"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    httplib::Params params = authorize_params();
    // Params is a multimap: adding without erasing first would send both values. An empty value in
    // the table means the parameter is left out, as in the "no state" row.
    params.erase(c.key);
    if (*c.value != '\0') params.emplace(c.key, c.value);
    auto res = authorize(params);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    const std::string location = res->get_header_value("Location");
    if (*c.error == '\0') {
      EXPECT_EQ(location, "");
    } else {
      EXPECT_EQ(query_value(location, "error"), c.error);
      EXPECT_EQ(query_value(location, "code"), "<absent>");
    }
  }
}

TEST_F(IdentityTenantTest, CodeExchangeGivesTokensThatVerifyAgainstTheKeySet) {
  auto res = token(code_body(code()));
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
  const Json body = Json::parse(res->body);
  EXPECT_EQ(body["token_type"], "Bearer");
  EXPECT_EQ(body["expires_in"], 3600);
  const Json keys = jwks();
  ASSERT_TRUE(verifies(body["id_token"], keys));
  ASSERT_TRUE(verifies(body["access_token"], keys));
  const Json id = payload_of(body["id_token"]);
  EXPECT_EQ(id["aud"], kClient);
  EXPECT_EQ(id["iss"], tenant_->issuer());
  EXPECT_NE(id["sub"], id["oid"]);
  const Json access = payload_of(body["access_token"]);
  EXPECT_EQ(access["aud"], kApi);
  EXPECT_EQ(access["scp"], "access_as_user");
  EXPECT_EQ(access["iss"], tenant_->base_url() + "/" + kTenant + "/v2.0");
  // A token signed by another key must not verify: the check above can fail.
  std::string forged = body["id_token"];
  // Changes the fifth character from the end, inside the signature, to a different one. The very
  // last character could carry spare bits that decoding drops, and changing it might then leave
  // the signature as it was.
  forged[forged.size() - 5] = forged[forged.size() - 5] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(verifies(forged, keys));
}

TEST_F(IdentityTenantTest, CodeIsSingleUseAndNeedsTheMatchingVerifier) {
  const std::string first = code();
  EXPECT_EQ(token(code_body(first))->status, 200);
  auto again = token(code_body(first));
  EXPECT_EQ(again->status, 400);
  EXPECT_EQ(Json::parse(again->body)["error"], "invalid_grant");

  // Only the first character changes, "d" to "e", so length and alphabet stay valid and the hash
  // alone is wrong. A fresh code rules out reuse as the reason.
  auto wrong = token(code_body(code(), std::string(kVerifier).replace(0, 1, "e")));
  EXPECT_EQ(wrong->status, 400);
  EXPECT_EQ(Json::parse(wrong->body)["error"], "invalid_grant");
}

TEST_F(IdentityTenantTest, RefreshRotatesAndStrictRotationRetiresTheOldToken) {
  const Json first = Json::parse(token(code_body(code()))->body);
  const std::string refresh = first["refresh_token"];
  const std::string body =
      std::string("client_id=") + kClient + "&grant_type=refresh_token&refresh_token=" + refresh;
  auto renewed = token(body);
  ASSERT_EQ(renewed->status, 200);
  EXPECT_NE(Json::parse(renewed->body)["refresh_token"], refresh);
  EXPECT_EQ(token(body)->status, 200);  // the old one still works by default

  tenant_->configure(Json{{"strict_rotation", true}});
  // The first use under strict rotation still succeeds and retires the token; the second is
  // refused.
  EXPECT_EQ(token(body)->status, 200);
  EXPECT_EQ(token(body)->status, 400);
}

// The token is escaped here, as a character such as "+" or "&" would otherwise change meaning in a
// form body.
std::string refresh_body(const std::string& refresh) {
  return std::string("client_id=") + kClient + "&grant_type=refresh_token&refresh_token=" +
         httplib::detail::encode_query_param(refresh);
}

TEST_F(IdentityTenantTest, GrantsInTheGrantsFileSurviveARestart) {
  const std::filesystem::path dir = test_support::make_temp_dir("tenant-grants");
  ASSERT_FALSE(dir.empty());
  const std::string grants = (dir / "grants.json").string();
  restart(grants);
  // Two separate sign-ins, one kept and one revoked: the file has to carry over the first and must
  // not revive the second.
  const std::string kept = Json::parse(token(code_body(code()))->body)["refresh_token"];
  const std::string revoked = Json::parse(token(code_body(code()))->body)["refresh_token"];
  ASSERT_EQ(client_->Post("/_fake/revoke", "refresh_token=" + revoked,
                          "application/x-www-form-urlencoded")
                ->status,
            200);

  restart(grants);
  auto renewed = token(refresh_body(kept));
  ASSERT_EQ(renewed->status, 200) << renewed->body;
  // Checked against the key set fetched after the restart, so the new tenant must sign with a key
  // it also publishes.
  EXPECT_TRUE(verifies(Json::parse(renewed->body)["access_token"], jwks()));
  EXPECT_EQ(token(refresh_body(revoked))->status, 400);

  // Only hashes are kept: reading the file gives no token to replay.
  std::ifstream in(grants);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str().find(kept), std::string::npos);
  EXPECT_EQ(text.str().find(revoked), std::string::npos);
  struct stat info {};
  ASSERT_EQ(::stat(grants.c_str(), &info), 0);
  // The mask drops the file-type bits of st_mode and leaves the permissions: read and write for
  // the owner only.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Without the file the grant is unknown, so it was the file that carried it over.
  restart("");
  EXPECT_EQ(token(refresh_body(kept))->status, 400);

  // A reset forgets the kept grants too.
  restart(grants);
  ASSERT_EQ(client_->Post("/_fake/reset", "", "application/json")->status, 200);
  // The second restart shows that the reset cleared the file as well as the memory.
  restart(grants);
  EXPECT_EQ(token(refresh_body(kept))->status, 400);

  // A damaged file stops the start rather than quietly forgetting every sign-in.
  std::ofstream(grants, std::ios::trunc) << "{not json";
  TenantOptions options = test_options();
  options.grants_file = grants;
  IdentityTenant damaged(options);
  // The constructor takes the options without complaint; start() is where the damaged file is
  // refused. The temporary stream above closed at the end of its statement, so the text has been
  // written by now.
  EXPECT_THROW(damaged.start(), std::runtime_error);
  std::filesystem::remove_all(dir);
}

TEST_F(IdentityTenantTest, SwitchesShapeTheTokenAnswer) {
  tenant_->configure(Json{{"refresh_token_bytes", 3000},
                          {"omit_id_token", true},
                          {"expires_in", 301},
                          {"claims", {{"email", nullptr}, {"upn", "u@x"}}}});
  const Json body = Json::parse(token(code_body(code()))->body);
  EXPECT_EQ(body["refresh_token"].get<std::string>().size(), 3000u);
  EXPECT_FALSE(body.contains("id_token"));
  EXPECT_EQ(body["expires_in"], 301);
  const Json access = payload_of(body["access_token"]);
  EXPECT_TRUE(access["email"].is_null());

  tenant_->configure(Json{{"token_status", 502},
                          {"token_body", "<html>bad gateway</html>"},
                          {"token_content_type", "text/html"}});
  // The forced answer applies to the token endpoint; the code() call inside still gets its
  // redirect.
  auto res = token(code_body(code()));
  EXPECT_EQ(res->status, 502);
  EXPECT_EQ(res->body, "<html>bad gateway</html>");
}

TEST_F(IdentityTenantTest, RequestLogHoldsRawBodies) {
  const std::string body = code_body(code());
  token(body);
  const Json log = tenant_->requests();
  // code() has already made the GET to authorize, so the POST is entry 1.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["method"], "GET");
  EXPECT_EQ(log[1]["method"], "POST");
  EXPECT_EQ(log[1]["path"], std::string("/") + kTenant + "/oauth2/v2.0/token");
  EXPECT_EQ(log[1]["body"], body);
  auto over_http = client_->Get("/_fake/requests");
  // The copy in log was taken before this fetch, so equality also shows that the fetch does not
  // appear in its own answer.
  EXPECT_EQ(Json::parse(over_http->body), log);
  client_->Post("/_fake/reset", "", "text/plain");
  EXPECT_TRUE(tenant_->requests().empty());
}

// Unlike the fixture's tenant, an interactive one answers the authorize GET with a form and
// redirects only after a POST to the same path. The POST here repeats the request's parameters and
// adds username.
TEST(IdentityTenantInteractive, SignInFormCarriesTheRequestAndNamesTheUser) {
  TenantOptions options = test_options();
  options.interactive = true;
  IdentityTenant tenant(options);
  httplib::Client client("127.0.0.1", tenant.start());
  const httplib::Params params{{"client_id", kClient},
                               {"response_type", "code"},
                               {"redirect_uri", kRedirect},
                               {"scope", "openid offline_access"},
                               {"state", "<s&\"t>"},
                               {"code_challenge", kChallenge},
                               {"code_challenge_method", "S256"}};
  const std::string path = std::string("/") + kTenant + "/oauth2/v2.0/authorize";
  auto form = client.Get((path + "?" + httplib::detail::params_to_query_str(params)).c_str());
  ASSERT_TRUE(form);
  EXPECT_EQ(form->status, 200);
  EXPECT_EQ(form->get_header_value("Location"), "");
  EXPECT_NE(form->body.find("name=\"username\""), std::string::npos);
  // The state reaches the page escaped, never as markup.
  EXPECT_NE(form->body.find("&lt;s&amp;&quot;t&gt;"), std::string::npos) << form->body;
  EXPECT_EQ(form->body.find("<s&"), std::string::npos);

  // httplib's client hands the Location header back decoded, so the second step uses a plain
  // state.
  httplib::Params filled = params;
  filled.erase("state");
  filled.emplace("state", "s-1");
  filled.emplace("username", "grace@corvanel.localhost");
  std::string filled_body;
  for (const auto& [name, value] : filled) {
    filled_body +=
        (filled_body.empty() ? "" : "&") + name + "=" + httplib::detail::encode_query_param(value);
  }
  auto signed_in = client.Post(path.c_str(), filled_body, "application/x-www-form-urlencoded");
  ASSERT_TRUE(signed_in);
  ASSERT_EQ(signed_in->status, 302);
  const std::string location = signed_in->get_header_value("Location");
  EXPECT_EQ(query_value(location, "state"), "s-1") << location;
  // query_value() returns the code decoded, so it is escaped again for the form body.
  const std::string body =
      std::string("client_id=") + kClient + "&grant_type=authorization_code&code=" +
      httplib::detail::encode_query_param(query_value(location, "code")) +
      "&redirect_uri=dovirovaziv%3A%2F%2Fauth%2Fcallback&code_verifier=" + kVerifier;
  auto token = client.Post((std::string("/") + kTenant + "/oauth2/v2.0/token").c_str(), body,
                           "application/x-www-form-urlencoded");
  ASSERT_EQ(token->status, 200) << token->body;
  EXPECT_EQ(payload_of(Json::parse(token->body)["id_token"])["email"], "grace@corvanel.localhost");
}

}  // namespace
}  // namespace corvanel::devstack
