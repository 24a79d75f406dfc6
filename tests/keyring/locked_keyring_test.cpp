// A locked collection must read as an error, never as "not found" (which would read as signed
// out). Runs in a binary of its own because the collection stays locked: without a display the
// unlock prompt cannot be answered.
#include <libsecret/secret.h>

#include <gtest/gtest.h>

#include "keychain/keychain.h"

namespace corvanel::keychain {
namespace {

bool lock_default_collection() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (service == nullptr) return false;
  SecretCollection* collection = secret_collection_for_alias_sync(
      service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  if (collection == nullptr) {
    g_object_unref(service);
    return false;
  }
  GList* objects = g_list_append(nullptr, collection);
  const gint locked = secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
  g_list_free(objects);
  g_object_unref(collection);
  g_object_unref(service);
  if (error != nullptr) g_error_free(error);
  return locked > 0;
}

TEST(LockedKeyring, ReadIsAnErrorAndWriteFails) {
  auto store = make_libsecret_store();
  ASSERT_TRUE(store->write("CorvanelLockTest", "refresh_token", "secret-value"));
  ASSERT_TRUE(lock_default_collection());

  auto read = store->read("CorvanelLockTest", "refresh_token");
  ASSERT_FALSE(read);
  EXPECT_NE(read.error().kind, SecretError::kNotFound);
  EXPECT_EQ(read.error().message.find("secret-value"), std::string::npos);

  EXPECT_FALSE(store->write("CorvanelLockTest", "other", "x"));
}

}  // namespace
}  // namespace corvanel::keychain
