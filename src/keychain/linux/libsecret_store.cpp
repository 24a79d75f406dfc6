// The Secret Service store. Reads go through a search with unlock rather than the password
// lookup, because the lookup answers a locked item exactly as it answers a missing one; values go
// through SecretValue with an explicit length, because the text API ends a value at its first NUL.
// Deletion also searches with unlock, because the service's clear call skips locked items and
// answers as if there were none.
#include <fmt/format.h>
#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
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

constexpr std::chrono::seconds kCancelGrace{2};

std::string limit_text(std::chrono::milliseconds limit) {
  return fmt::format("The keyring was not unlocked within {} seconds",
                     std::chrono::duration_cast<std::chrono::seconds>(limit).count());
}

// Runs `operation` on a thread of its own and waits at most `limit` for it, so that an unlock
// prompt nobody answers cannot hold the caller for ever. At the limit the operation is cancelled,
// which dismisses its prompt and normally ends it at once; a Secret Service that lost the call (its
// daemon ended under the prompt) never answers, so after a short grace the caller gets the limit's
// error and the operation is left to end on its own.
template <class T>
SecretResult<T> bounded(std::chrono::milliseconds limit,
                        std::function<SecretResult<T>(GCancellable*)> operation) {
  struct Call {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<SecretResult<T>> result;
    GObjectPtr<GCancellable> cancellable = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
  };
  auto call = std::make_shared<Call>();
  std::thread([call, operation = std::move(operation)] {
    auto result = operation(call->cancellable.get());
    std::lock_guard lock(call->mutex);
    call->result = std::move(result);
    call->done.notify_all();
  }).detach();
  const auto finished = [&call] { return call->result.has_value(); };
  std::unique_lock lock(call->mutex);
  if (!call->done.wait_for(lock, limit, finished)) {
    g_cancellable_cancel(call->cancellable.get());
    const bool ended = call->done.wait_for(lock, kCancelGrace, finished);
    // gnome-keyring may end itself when a prompt is dismissed under it; the next call then needs
    // a new connection (which starts the service again) rather than the one to the ended daemon.
    secret_service_disconnect();
    if (!ended) return std::unexpected(SecretFailure{SecretError::kLocked, limit_text(limit)});
  }
  if (!*call->result && g_cancellable_is_cancelled(call->cancellable.get())) {
    return std::unexpected(SecretFailure{SecretError::kLocked, limit_text(limit)});
  }
  return std::move(*call->result);
}

// The failure of one call. A D-Bus error means the service went away (gnome-keyring may end
// itself when a prompt is cancelled): the shared connection is then dropped, so that the next call
// connects afresh and the bus starts the service again.
SecretFailure failure(SecretError kind, const GErrorPtr& error, const char* fallback) {
  if (error && error->domain == G_DBUS_ERROR) secret_service_disconnect();
  return SecretFailure{kind, error_text(error, fallback)};
}

SecretResult<GObjectPtr<SecretService>> service_handle(GCancellable* cancellable) {
  GError* raw = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, &raw);
  GErrorPtr error(raw);
  if (service == nullptr) {
    return std::unexpected(
        failure(SecretError::kUnavailable, error, "The Secret Service is not available"));
  }
  return GObjectPtr<SecretService>::adopt(service);
}

// Every item of (service, account), after asking the Secret Service to unlock them (its prompt,
// when it has a display); kNotFound when there is none, kLocked when one stays locked (the prompt
// was dismissed or could not be shown).
SecretResult<ItemList> unlocked_items(GCancellable* cancellable, const std::string& service_name,
                                      const std::string& account_name, SecretSearchFlags extra) {
  auto service = service_handle(cancellable);
  if (!service) return std::unexpected(service.error());
  const Attributes attrs = attributes(service_name, account_name);
  GError* raw = nullptr;
  const auto flags =
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | extra);
  ItemList items(
      secret_service_search_sync(service->get(), schema(), attrs.get(), flags, cancellable, &raw));
  GErrorPtr error(raw);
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

SecretResult<std::string> read_item(GCancellable* cancellable, const std::string& service_name,
                                    const std::string& account_name) {
  auto items = unlocked_items(cancellable, service_name, account_name, SECRET_SEARCH_LOAD_SECRETS);
  if (!items) return std::unexpected(items.error());
  ValuePtr value(secret_item_get_secret(static_cast<SecretItem*>(items->get()->data)));
  if (!value) {
    return std::unexpected(SecretFailure{SecretError::kOther, "The item's secret was not loaded"});
  }
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  return std::string(bytes, length);
}

SecretResult<void> write_item(GCancellable* cancellable, const std::string& service_name,
                              const std::string& account_name, const std::string& bytes) {
  auto service = service_handle(cancellable);
  if (!service) return std::unexpected(service.error());
  const Attributes attrs = attributes(service_name, account_name);
  const std::string label = service_name + " (" + account_name + ")";
  ValuePtr value(secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "text/plain"));
  GError* raw = nullptr;
  const gboolean stored =
      secret_service_store_sync(service->get(), schema(), attrs.get(), SECRET_COLLECTION_DEFAULT,
                                label.c_str(), value.get(), cancellable, &raw);
  GErrorPtr error(raw);
  if (!stored) {
    return std::unexpected(failure(SecretError::kOther, error, "The item was not stored"));
  }
  return {};
}

SecretResult<void> remove_items(GCancellable* cancellable, const std::string& service_name,
                                const std::string& account_name) {
  auto items = unlocked_items(cancellable, service_name, account_name, SECRET_SEARCH_NONE);
  if (!items) return std::unexpected(items.error());
  for (GList* node = items->get(); node != nullptr; node = node->next) {
    GError* raw = nullptr;
    secret_item_delete_sync(static_cast<SecretItem*>(node->data), cancellable, &raw);
    GErrorPtr error(raw);
    if (error) return std::unexpected(failure(SecretError::kOther, error, ""));
  }
  return {};
}

class LibsecretStore final : public SecretStore {
 public:
  explicit LibsecretStore(std::chrono::milliseconds answer_limit) : answer_limit_(answer_limit) {}

  SecretResult<std::string> read(std::string_view service, std::string_view account) override {
    return bounded<std::string>(answer_limit_, [s = std::string(service), a = std::string(account)](
                                                   GCancellable* c) { return read_item(c, s, a); });
  }

  SecretResult<void> write(std::string_view service, std::string_view account,
                           std::string_view value) override {
    return bounded<void>(
        answer_limit_, [s = std::string(service), a = std::string(account), v = std::string(value)](
                           GCancellable* c) { return write_item(c, s, a, v); });
  }

  SecretResult<void> remove(std::string_view service, std::string_view account) override {
    return bounded<void>(answer_limit_, [s = std::string(service), a = std::string(account)](
                                            GCancellable* c) { return remove_items(c, s, a); });
  }

 private:
  std::chrono::milliseconds answer_limit_;
};

}  // namespace

std::unique_ptr<SecretStore> make_libsecret_store(std::chrono::milliseconds answer_limit) {
  return std::make_unique<LibsecretStore>(answer_limit);
}

}  // namespace corvanel::keychain
