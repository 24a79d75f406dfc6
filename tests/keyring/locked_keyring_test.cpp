// A locked collection must read as an error, never as "not found" (which would read as signed
// out), and a removal must not report an item it could not reach as absent. Runs in a binary of its
// own because the collection stays locked: without a display the unlock prompt cannot be answered.
#include <libsecret/secret.h>

#include <gtest/gtest.h>

#include "keychain/keychain.h"
#include "keyring/keyring_support.h"

namespace corvanel::keychain {
namespace {

using testing::lock_default_collection;
using testing::stored_items;

TEST(LockedKeyring, ReadAndRemoveAreErrorsAndWriteFails) {
  auto store = make_libsecret_store();
  ASSERT_TRUE(store->write("CorvanelLockTest", "refresh_token", "secret-value"));
  ASSERT_TRUE(lock_default_collection());

  auto read = store->read("CorvanelLockTest", "refresh_token");
  ASSERT_FALSE(read);
  EXPECT_NE(read.error().kind, SecretError::kNotFound);
  EXPECT_EQ(read.error().message.find("secret-value"), std::string::npos);

  EXPECT_FALSE(store->write("CorvanelLockTest", "other", "x"));

  // The unlock prompt cannot be shown here, so the removal fails rather than answering "not
  // found" (which would read as "nothing to remove") while the item stays.
  auto removed = store->remove("CorvanelLockTest", "refresh_token");
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().kind, SecretError::kLocked) << removed.error().message;
  EXPECT_EQ(stored_items("CorvanelLockTest", "refresh_token"), 1);
  // A missing item is still "not found", locked keyring or not.
  auto missing = store->remove("CorvanelLockTest", "never-written");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, SecretError::kNotFound);
}

}  // namespace
}  // namespace corvanel::keychain
