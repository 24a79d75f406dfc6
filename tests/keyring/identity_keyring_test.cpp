// Sign-in over the real Secret Service (a private gnome-keyring, with-keyring.sh) and the local
// tenant, each step in a new process as a start of the application would be: the chunked refresh
// token, the restore through one refresh, sign-out, and a locked keyring.
#include <libsecret/secret.h>
#include <stdio.h>

#include <iostream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "keychain/keychain.h"
#include "keyring/keyring_support.h"
#include "tenant.h"

namespace corvanel {
namespace {

using Json = nlohmann::json;

constexpr char kTokens[] = "DovIrovazivDesktop";

Json run_probe(const std::string& base, const std::string& step) {
  const std::string command = std::string(IDENTITY_PROBE) + " " + base + " " + step;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return Json{{"error", "popen failed"}};
  std::string text;
  char buffer[4096];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
  pclose(pipe);
  return Json::parse(text, nullptr, false);
}

std::size_t refresh_requests(const devstack::IdentityTenant& tenant) {
  std::size_t count = 0;
  for (const auto& entry : tenant.requests()) {
    if (entry["body"].get<std::string>().find("grant_type=refresh_token") != std::string::npos) {
      ++count;
    }
  }
  return count;
}

class IdentityKeyringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    devstack::TenantOptions options;
    options.tenant_id = "0b1c2d3e-4f50-4617-8829-3a4b5c6d7e8f";
    options.client_id = "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b";
    options.api_audience = "api";
    options.switches = Json{{"refresh_token_bytes", 3000}};
    tenant_ = std::make_unique<devstack::IdentityTenant>(options);
    tenant_->start();
    base_ = tenant_->base_url();
  }

  std::string read(const char* service, const std::string& account) {
    auto value = store_->read(service, account);
    return value ? *value : "<missing>";
  }

  std::unique_ptr<keychain::SecretStore> store_ = keychain::make_libsecret_store();
  std::unique_ptr<devstack::IdentityTenant> tenant_;
  std::string base_;
};

TEST_F(IdentityKeyringTest, SignInRestoreSignOutAndLock) {
  ASSERT_EQ(run_probe(base_, "signin"), Json({{"answer", "Authentication successful"}}));

  // The 3000-byte refresh token sits in three pieces behind a marker; the pending sign-in is gone.
  EXPECT_EQ(read(kTokens, "refresh_token"), "_chunks:3");
  std::string joined;
  for (int i = 0; i < 3; ++i) joined += read(kTokens, "refresh_token_chunk_" + std::to_string(i));
  EXPECT_EQ(joined.size(), 3000u);
  EXPECT_EQ(read(kTokens, "refresh_token_chunk_3"), "<missing>");
  EXPECT_NE(read(kTokens, "token_metadata").find(R"("has_refresh_token":true)"), std::string::npos);
  EXPECT_EQ(read("com.corvanel.desktop.pkce", "oauth_session"), "<missing>");

  // A new process has nothing in memory and comes back through exactly one refresh.
  EXPECT_EQ(refresh_requests(*tenant_), 0u);
  const Json restored = run_probe(base_, "token");
  EXPECT_EQ(restored.value("answer", ""), "token") << restored.dump();
  EXPECT_EQ(restored.value("email", ""), "ada@corvanel.localhost");
  EXPECT_EQ(refresh_requests(*tenant_), 1u);

  ASSERT_EQ(run_probe(base_, "signout"), Json({{"answer", "Signed out successfully"}}));
  for (const char* account : {"refresh_token", "token_metadata", "refresh_token_chunk_0",
                              "refresh_token_chunk_1", "refresh_token_chunk_2"}) {
    EXPECT_EQ(read(kTokens, account), "<missing>") << account;
  }
  EXPECT_EQ(run_probe(base_, "status"), Json({{"answer", false}}));

  // Signed in again, then the keyring locks: an error that names the lock, not "signed out".
  ASSERT_EQ(run_probe(base_, "signin"), Json({{"answer", "Authentication successful"}}));
  ASSERT_TRUE(keychain::testing::lock_default_collection());
  const Json locked = run_probe(base_, "token");
  std::cout << "locked keyring: " << locked.dump() << std::endl;
  ASSERT_TRUE(locked.contains("error")) << locked.dump();
  EXPECT_NE(locked["error"], "No refresh token available. Please sign in again.");
  EXPECT_TRUE(locked["error"].get<std::string>().starts_with("Keychain get error: "))
      << locked.dump();
  EXPECT_EQ(run_probe(base_, "status"), Json({{"answer", true}}));
  EXPECT_EQ(refresh_requests(*tenant_), 1u);

  // Signing out cannot reach the tokens: it says so with the keyring's text, and the session
  // stays (no "Signed out successfully" over a refresh token that is still there).
  const Json signout = run_probe(base_, "signout");
  ASSERT_TRUE(signout.contains("error")) << signout.dump();
  EXPECT_TRUE(signout["error"].get<std::string>().starts_with("Keychain delete error: "))
      << signout.dump();
  EXPECT_EQ(run_probe(base_, "status"), Json({{"answer", true}}));
}

}  // namespace
}  // namespace corvanel
