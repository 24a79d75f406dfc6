// A locked collection must read as an error, never as "not found" (which would read as signed
// out), and a removal must not report an item it could not reach as absent. Runs in a binary of its own because the collection stays locked: without a display the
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

// How many items of (service, account) the keyring holds, locked or not, without unlocking.
int stored_items(const char* service_name, const char* account) {
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
  if (service == nullptr) return -1;
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(service_name));
  g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(account));
  GList* items = secret_service_search_sync(service, nullptr, attributes, SECRET_SEARCH_ALL,
                                            nullptr, nullptr);
  const int count = static_cast<int>(g_list_length(items));
  g_list_free_full(items, g_object_unref);
  g_hash_table_unref(attributes);
  g_object_unref(service);
  return count;
}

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
