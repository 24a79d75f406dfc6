// What the keyring tests do to the Secret Service of their bus directly, past the store under
// test: lock the default collection, and count items without asking to unlock them.
#pragma once

#include <libsecret/secret.h>

namespace corvanel::keychain::testing {

// Locks the default collection; false when it could not be locked.
inline bool lock_default_collection() {
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, nullptr);
  if (service == nullptr) return false;
  SecretCollection* collection = secret_collection_for_alias_sync(
      service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr);
  gint locked = 0;
  if (collection != nullptr) {
    GList* objects = g_list_append(nullptr, collection);
    locked = secret_service_lock_sync(service, objects, nullptr, nullptr, nullptr);
    g_list_free(objects);
    g_object_unref(collection);
  }
  g_object_unref(service);
  return locked > 0;
}

// How many items with these `service` and `account` attributes the keyring holds, locked or not;
// -1 when the Secret Service cannot be reached. gnome-keyring may end itself under a dismissed
// prompt (an assertion of its own); the connection to the ended daemon is then dropped and the
// question asked again of the daemon the session bus starts in its place, which reads the same
// keyring file.
inline int stored_items(const char* service_name, const char* account) {
  for (int attempt = 0; attempt < 40; ++attempt) {
    if (attempt > 0) {
      secret_service_disconnect();
      g_usleep(250 * 1000);
    }
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
    if (service == nullptr) continue;
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(service_name));
    g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(account));
    GError* error = nullptr;
    GList* items = secret_service_search_sync(service, nullptr, attributes, SECRET_SEARCH_ALL,
                                              nullptr, &error);
    const int count = static_cast<int>(g_list_length(items));
    g_list_free_full(items, g_object_unref);
    g_hash_table_unref(attributes);
    g_object_unref(service);
    if (error == nullptr) return count;
    g_error_free(error);
  }
  return -1;
}

}  // namespace corvanel::keychain::testing
