// Without a reachable Secret Service every operation fails as "unavailable" (which the identity
// commands report as their open-step error), and nothing falls back to a file.
#include <stdlib.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "keychain/keychain.h"
#include "support/temp_dir.h"

namespace corvanel::keychain {
namespace {

TEST(LibsecretStoreWithoutService, EveryOperationIsUnavailable) {
  const auto home = test_support::make_temp_dir("keychain-unavailable");
  ASSERT_FALSE(home.empty());
  // A bus address that leads nowhere, and no display to autolaunch one for.
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (home / "no-bus").string()).c_str(), 1);
  unsetenv("DISPLAY");
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);

  auto store = make_libsecret_store();
  auto read = store->read("CorvanelTest", "a");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, SecretError::kUnavailable);
  EXPECT_FALSE(read.error().message.empty());
  auto written = store->write("CorvanelTest", "a", "secret");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind, SecretError::kUnavailable);
  auto removed = store->remove("CorvanelTest", "a");
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().kind, SecretError::kUnavailable);

  // No file fallback: nothing was written under the private home.
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) {
    if (entry.is_regular_file()) ++files;
  }
  EXPECT_EQ(files, 0u);
  std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace corvanel::keychain
