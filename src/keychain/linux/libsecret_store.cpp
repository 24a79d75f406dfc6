// The Secret Service store. Reads go through a search with unlock rather than the password
// lookup, because the lookup answers a locked item exactly as it answers a missing one; values go
// through SecretValue with an explicit length, because the text API ends a value at its first NUL.
#include <libsecret/secret.h>

#include <memory>
#include <string>

#include "base/glib_ptr.h"
#include "keychain/keychain.h"

namespace corvanel::keychain {
namespace {

const SecretSchema* schema() {
  static const SecretSchema kSchema = {"com.corvanel.desktop.GenericPassword",
                                       SECRET_SCHEMA_NONE,
                                       {
                                           {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       },
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
  return &kSchema;
}

struct HashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableUnref>;

struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

struct ItemListFree {
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ItemListFree>;

// The texts live in the caller's strings, which outlive the table.
Attributes attributes(const std::string& service, const std::string& account) {
  GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
  g_hash_table_insert(table, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
  return Attributes(table);
}

SecretFailure failure(SecretError kind, const GErrorPtr& error, const char* fallback) {
  return SecretFailure{kind, error_text(error, fallback)};
}

SecretResult<GObjectPtr<SecretService>> service_handle() {
  GError* raw = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw);
  GErrorPtr error(raw);
  if (service == nullptr) {
    return std::unexpected(
        failure(SecretError::kUnavailable, error, "The Secret Service is not available"));
  }
  return GObjectPtr<SecretService>::adopt(service);
}

class LibsecretStore final : public SecretStore {
 public:
  SecretResult<std::string> read(std::string_view service_name,
                                 std::string_view account_name) override {
    auto service = service_handle();
    if (!service) return std::unexpected(service.error());
    const std::string s(service_name), a(account_name);
    const Attributes attrs = attributes(s, a);
    GError* raw = nullptr;
    const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                                      SECRET_SEARCH_LOAD_SECRETS);
    ItemList items(
        secret_service_search_sync(service->get(), schema(), attrs.get(), flags, nullptr, &raw));
    GErrorPtr error(raw);
    if (error) return std::unexpected(failure(SecretError::kOther, error, ""));
    if (!items) {
      return std::unexpected(SecretFailure{SecretError::kNotFound, "No matching entry found"});
    }
    auto* item = static_cast<SecretItem*>(items->data);
    if (secret_item_get_locked(item)) {
      return std::unexpected(SecretFailure{SecretError::kLocked, "The keyring is locked"});
    }
    ValuePtr value(secret_item_get_secret(item));
    if (!value) {
      return std::unexpected(
          SecretFailure{SecretError::kOther, "The item's secret was not loaded"});
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return std::string(bytes, length);
  }

  SecretResult<void> write(std::string_view service_name, std::string_view account_name,
                           std::string_view bytes) override {
    auto service = service_handle();
    if (!service) return std::unexpected(service.error());
    const std::string s(service_name), a(account_name);
    const Attributes attrs = attributes(s, a);
    const std::string label = s + " (" + a + ")";
    ValuePtr value(secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "text/plain"));
    GError* raw = nullptr;
    const gboolean stored =
        secret_service_store_sync(service->get(), schema(), attrs.get(), SECRET_COLLECTION_DEFAULT,
                                  label.c_str(), value.get(), nullptr, &raw);
    GErrorPtr error(raw);
    if (!stored)
      return std::unexpected(failure(SecretError::kOther, error, "The item was not stored"));
    return {};
  }

  SecretResult<void> remove(std::string_view service_name, std::string_view account_name) override {
    auto service = service_handle();
    if (!service) return std::unexpected(service.error());
    const std::string s(service_name), a(account_name);
    const Attributes attrs = attributes(s, a);
    GError* raw = nullptr;
    const gboolean cleared =
        secret_service_clear_sync(service->get(), schema(), attrs.get(), nullptr, &raw);
    GErrorPtr error(raw);
    if (error) return std::unexpected(failure(SecretError::kOther, error, ""));
    if (!cleared) {
      return std::unexpected(SecretFailure{SecretError::kNotFound, "No matching entry found"});
    }
    return {};
  }
};

}  // namespace

std::unique_ptr<SecretStore> make_libsecret_store() {
  return std::make_unique<LibsecretStore>();
}

}  // namespace corvanel::keychain
