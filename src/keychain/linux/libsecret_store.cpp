// The Secret Service store. Reads go through a search with unlock rather than the password
// lookup, because the lookup answers a locked item exactly as it answers a missing one; values go
// through SecretValue with an explicit length, because the text API ends a value at its first NUL.
// Deletion also searches with unlock, because the service's clear call skips locked items and
// answers as if there were none.
#include <fmt/format.h>
#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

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

// Cancels the call's operations once `limit` has passed, so that an unlock prompt nobody answers
// (or one the prompter lost) cannot hold a worker for ever. Cancelling dismisses the prompt.
class CallLimit {
 public:
  explicit CallLimit(std::chrono::milliseconds limit)
      : cancellable_(GObjectPtr<GCancellable>::adopt(g_cancellable_new())),
        watcher_([this, limit] {
          std::unique_lock lock(mutex_);
          if (!done_cv_.wait_for(lock, limit, [this] { return done_; })) {
            g_cancellable_cancel(cancellable_.get());
          }
        }) {}
  CallLimit(const CallLimit&) = delete;
  CallLimit& operator=(const CallLimit&) = delete;
  ~CallLimit() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_one();
    watcher_.join();
  }

  GCancellable* cancellable() const { return cancellable_.get(); }
  bool expired() const { return g_cancellable_is_cancelled(cancellable_.get()); }

 private:
  GObjectPtr<GCancellable> cancellable_;
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::thread watcher_;  // last: starts once the members it reads exist
};

std::string limit_text(std::chrono::milliseconds limit) {
  return fmt::format("The keyring was not unlocked within {} seconds",
                     std::chrono::duration_cast<std::chrono::seconds>(limit).count());
}

SecretFailure failure(SecretError kind, const GErrorPtr& error, const char* fallback) {
  return SecretFailure{kind, error_text(error, fallback)};
}

SecretResult<GObjectPtr<SecretService>> service_handle(GCancellable* cancellable) {
  GError* raw = nullptr;
  SecretService* service =
      secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, &raw);
  GErrorPtr error(raw);
  if (service == nullptr) {
    return std::unexpected(
        failure(SecretError::kUnavailable, error, "The Secret Service is not available"));
  }
  return GObjectPtr<SecretService>::adopt(service);
}

class LibsecretStore final : public SecretStore {
 public:
  explicit LibsecretStore(std::chrono::milliseconds answer_limit) : answer_limit_(answer_limit) {}

  SecretResult<std::string> read(std::string_view service_name,
                                 std::string_view account_name) override {
    const CallLimit limit(answer_limit_);
    auto items = unlocked_items(limit, service_name, account_name, SECRET_SEARCH_LOAD_SECRETS);
    if (!items) return std::unexpected(items.error());
    auto* item = static_cast<SecretItem*>(items->get()->data);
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
    const CallLimit limit(answer_limit_);
    auto service = service_handle(limit.cancellable());
    if (!service) return std::unexpected(service.error());
    const std::string s(service_name), a(account_name);
    const Attributes attrs = attributes(s, a);
    const std::string label = s + " (" + a + ")";
    ValuePtr value(secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "text/plain"));
    GError* raw = nullptr;
    const gboolean stored =
        secret_service_store_sync(service->get(), schema(), attrs.get(), SECRET_COLLECTION_DEFAULT,
                                  label.c_str(), value.get(), limit.cancellable(), &raw);
    GErrorPtr error(raw);
    if (limit.expired()) return std::unexpected(SecretFailure{SecretError::kLocked, limit_text(answer_limit_)});
    if (!stored)
      return std::unexpected(failure(SecretError::kOther, error, "The item was not stored"));
    return {};
  }

  SecretResult<void> remove(std::string_view service_name, std::string_view account_name) override {
    const CallLimit limit(answer_limit_);
    auto items = unlocked_items(limit, service_name, account_name, SECRET_SEARCH_NONE);
    if (!items) return std::unexpected(items.error());
    for (GList* node = items->get(); node != nullptr; node = node->next) {
      GError* raw = nullptr;
      secret_item_delete_sync(static_cast<SecretItem*>(node->data), limit.cancellable(), &raw);
      GErrorPtr error(raw);
      if (limit.expired()) {
        return std::unexpected(SecretFailure{SecretError::kLocked, limit_text(answer_limit_)});
      }
      if (error) return std::unexpected(failure(SecretError::kOther, error, ""));
    }
    return {};
  }

 private:
  // Every item of (service, account), after asking the Secret Service to unlock them (its
  // prompt, when it has a display); kNotFound when there is none, kLocked when one stays locked
  // (the prompt was dismissed or failed) or the limit passed.
  SecretResult<ItemList> unlocked_items(const CallLimit& limit, std::string_view service_name,
                                        std::string_view account_name, SecretSearchFlags extra) {
    auto service = service_handle(limit.cancellable());
    if (!service) return std::unexpected(service.error());
    const std::string s(service_name), a(account_name);
    const Attributes attrs = attributes(s, a);
    GError* raw = nullptr;
    const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | extra);
    ItemList items(secret_service_search_sync(service->get(), schema(), attrs.get(), flags,
                                               limit.cancellable(), &raw));
    GErrorPtr error(raw);
    if (limit.expired()) {
      return std::unexpected(SecretFailure{SecretError::kLocked, limit_text(answer_limit_)});
    }
    if (error) return std::unexpected(failure(SecretError::kOther, error, ""));
    if (!items) {
      return std::unexpected(SecretFailure{SecretError::kNotFound, "No matching entry found"});
    }
    for (GList* node = items.get(); node != nullptr; node = node->next) {
      if (secret_item_get_locked(static_cast<SecretItem*>(node->data))) {
        return std::unexpected(SecretFailure{SecretError::kLocked, "The keyring is locked"});
      }
    }
    return items;
  }

  std::chrono::milliseconds answer_limit_;
};

}  // namespace

std::unique_ptr<SecretStore> make_libsecret_store(std::chrono::milliseconds answer_limit) {
  return std::make_unique<LibsecretStore>(answer_limit);
}

}  // namespace corvanel::keychain
