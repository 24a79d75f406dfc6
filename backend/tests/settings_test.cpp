// The service's settings from the environment: every required variable is named when missing,
// secrets are checked for shape, and defaults apply where a variable is optional.
#include <gtest/gtest.h>

#include <map>

#include "server/crypto.h"
#include "server/server.h"
#include "support/case_name.h"

namespace corvanel::backend {
namespace {

// Holds the required variables only. The scope, the token lifetime, the public blob endpoint and
// the base path are left out, so that reading this map also shows their defaults. Both keys are
// random on each call, so a test that needs to compare a key must keep the map it got.
std::map<std::string, std::string> good_environment() {
  return {
      {"CORVANEL_BACKEND_ISSUER", "http://127.0.0.1:47120/t/v2.0"},
      {"CORVANEL_BACKEND_AUDIENCE", "backend-id"},
      {"CORVANEL_BACKEND_JWKS_URL", "http://127.0.0.1:47120/t/discovery/v2.0/keys"},
      {"CORVANEL_STORAGE_ACCOUNT", "devaccount"},
      {"CORVANEL_STORAGE_KEY", base64_encode(random_bytes(64))},
      {"CORVANEL_STORAGE_BLOB_ENDPOINT", "http://127.0.0.1:10000/devaccount/"},
      {"CORVANEL_DESIGN_API_URL", "http://127.0.0.1:47150"},
      {"CORVANEL_DESIGN_AUTHORIZE_URL", "http://127.0.0.1:47150/oauth"},
      {"CORVANEL_DESIGN_TOKEN_URL", "http://127.0.0.1:47150/v1/oauth/token"},
      {"CORVANEL_DESIGN_CLIENT_ID", "client"},
      {"CORVANEL_DESIGN_CLIENT_SECRET", "secret"},
      {"CORVANEL_DESIGN_REDIRECT_URI", "http://127.0.0.1:47110/oauth/callback"},
      {"CORVANEL_BACKEND_SEALING_KEY", base64_encode(random_bytes(32))},
  };
}

// Looks names up in the map instead of the process environment, so variables set on the machine
// cannot change a result. An absent name gives nullopt while an empty value gives an empty string;
// the table below expects "is not set" for both.
std::expected<ServiceSettings, std::string> read(const std::map<std::string, std::string>& env) {
  return settings_from_environment([&](const char* name) -> std::optional<std::string> {
    const auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  });
}

TEST(ServiceSettingsFromEnvironment, AGoodEnvironmentGivesDefaultsToo) {
  auto settings = read(good_environment());
  ASSERT_TRUE(settings) << settings.error();
  // The map's endpoint ends in a slash and the expected one does not: ".../devaccount/" is read as
  // ".../devaccount".
  EXPECT_EQ(settings->blob_endpoint, "http://127.0.0.1:10000/devaccount");
  // With no public endpoint in the map, the setting falls back to the blob endpoint.
  EXPECT_EQ(settings->public_blob_endpoint, settings->blob_endpoint);
  EXPECT_EQ(settings->required_scope, "access_as_user");
  EXPECT_EQ(settings->sas_lifetime, std::chrono::minutes(60));
  // The size is that of the decoded key: 32 bytes, not the 44 characters of its base64 text.
  EXPECT_EQ(settings->sealing_key.size(), 32u);
  EXPECT_EQ(settings->base_path, "");
}

// One change to the good environment and the complete error text it must cause.
struct BadCase {
  const char* label;
  const char* variable;
  const char* value;  // nullptr: removed
  const char* error;
};

// Each row breaks a single variable, so the error can only come from that one. The short sealing
// key is well-formed base64, but its eight characters can carry at most 6 bytes, so the length
// check is what refuses it. The lifetime rows add a variable that the good environment does not
// have.
const BadCase kBad[] = {
    {"no issuer", "CORVANEL_BACKEND_ISSUER", nullptr, "CORVANEL_BACKEND_ISSUER is not set"},
    {"empty audience", "CORVANEL_BACKEND_AUDIENCE", "", "CORVANEL_BACKEND_AUDIENCE is not set"},
    {"key set not a URL", "CORVANEL_BACKEND_JWKS_URL", "keys.json",
     "CORVANEL_BACKEND_JWKS_URL is not an http(s) URL"},
    {"no storage key", "CORVANEL_STORAGE_KEY", nullptr, "CORVANEL_STORAGE_KEY is not set"},
    {"storage key not base64", "CORVANEL_STORAGE_KEY", "not base64!",
     "CORVANEL_STORAGE_KEY is not a base64 account key"},
    {"endpoint of another scheme", "CORVANEL_STORAGE_BLOB_ENDPOINT", "ftp://127.0.0.1/x",
     "CORVANEL_STORAGE_BLOB_ENDPOINT is not an http(s) URL"},
    {"no client secret", "CORVANEL_DESIGN_CLIENT_SECRET", nullptr,
     "CORVANEL_DESIGN_CLIENT_SECRET is not set"},
    {"sealing key too short", "CORVANEL_BACKEND_SEALING_KEY",
     "c2hvcnQ=", "CORVANEL_BACKEND_SEALING_KEY is not 32 bytes in base64"},
    {"token lifetime not a number", "CORVANEL_STORAGE_SAS_MINUTES", "soon",
     "CORVANEL_STORAGE_SAS_MINUTES is not a positive number of minutes"},
    {"token lifetime zero", "CORVANEL_STORAGE_SAS_MINUTES", "0",
     "CORVANEL_STORAGE_SAS_MINUTES is not a positive number of minutes"},
};

class BadSettingsTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadSettingsTest, NamesTheVariable) {
  const BadCase& c = GetParam();
  auto env = good_environment();
  // Copied before the case is applied, because the storage key cases erase or overwrite this
  // entry.
  const std::string secret = env["CORVANEL_STORAGE_KEY"];
  if (c.value == nullptr) {
    env.erase(c.variable);
  } else {
    env[c.variable] = c.value;
  }
  auto settings = read(env);
  // Has to stop the test here: calling error() on a result that holds settings is undefined.
  ASSERT_FALSE(settings);
  EXPECT_EQ(settings.error(), c.error);
  // A refusal never quotes a secret.
  EXPECT_EQ(settings.error().find(secret), std::string::npos);
}

// GoogleTest wants unique names made of letters, digits and underscores, and the labels contain
// spaces, so they go through case_name.
INSTANTIATE_TEST_SUITE_P(Cases, BadSettingsTest, ::testing::ValuesIn(kBad), [](const auto& info) {
  return corvanel::test_support::case_name(info.param.label);
});

}  // namespace
}  // namespace corvanel::backend
