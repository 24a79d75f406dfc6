// The secret store: generic passwords addressed by (service, account), each holding bytes.
//
// On Linux the store is the Secret Service (libsecret): items of our own schema with the string
// attributes `service` and `account` in the default collection. Values are bytes, so a NUL inside
// a value survives. Reads, writes and removals unlock the collection if they can (the Secret
// Service's unlock prompt); an item that stays locked is kLocked with the service's text, never
// "not found", and a removal never reports success for an item it could not reach. Every call
// ends: a prompt that is dismissed ends it at once with kLocked, one left unanswered ends it when
// the answer limit passes (the prompt is then dismissed). There is no file fallback: without a
// reachable Secret Service every operation fails with kUnavailable. MemorySecretStore is the same
// contract in process memory, for tests.
//
// Threads: every method may be called from any worker thread, several at once. The libsecret store
// blocks while it talks to the Secret Service (and while an unlock prompt is open, at most the
// answer limit and a short grace; each operation runs on a thread of its own so that the caller
// can leave one the service never answers), so never call it on the GTK main thread.
#pragma once

#include <chrono>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace corvanel::keychain {

enum class SecretError {
  kNotFound,     // no such item (the normal case for a fresh user)
  kLocked,       // the item exists but its collection stays locked
  kUnavailable,  // no Secret Service could be reached: nothing was opened
  kOther,        // anything else the service reported
};

struct SecretFailure {
  SecretError kind = SecretError::kOther;
  std::string message;  // the service's own text; never holds a secret
};

template <class T>
using SecretResult = std::expected<T, SecretFailure>;

class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // The item's bytes, or kNotFound / kLocked / kUnavailable / kOther.
  virtual SecretResult<std::string> read(std::string_view service, std::string_view account) = 0;
  // Creates the item or replaces its value.
  virtual SecretResult<void> write(std::string_view service, std::string_view account,
                                   std::string_view value) = 0;
  // Deletes the item; kNotFound when there was none.
  virtual SecretResult<void> remove(std::string_view service, std::string_view account) = 0;
};

// How long one call may wait for the person at the unlock prompt.
inline constexpr std::chrono::milliseconds kDefaultAnswerLimit{60'000};

// The Secret Service store. Nothing is contacted until the first operation.
std::unique_ptr<SecretStore> make_libsecret_store(
    std::chrono::milliseconds answer_limit = kDefaultAnswerLimit);

// The store in process memory, with failures that tests can inject per operation and account.
class MemorySecretStore final : public SecretStore {
 public:
  enum class Op { kRead, kWrite, kRemove };

  SecretResult<std::string> read(std::string_view service, std::string_view account) override;
  SecretResult<void> write(std::string_view service, std::string_view account,
                           std::string_view value) override;
  SecretResult<void> remove(std::string_view service, std::string_view account) override;

  // Every later `op` on `account` (of any service) fails with `failure` until cleared.
  void fail(Op op, std::string_view account, SecretFailure failure);
  void clear_failures();
  // Every operation on any item fails: kLocked (reads and removes) or kOther (writes), as a
  // locked collection whose unlock prompt was dismissed answers.
  void set_locked(bool locked);

  // What is stored, keyed by (service, account): for checks that look at the layout.
  std::map<std::pair<std::string, std::string>, std::string> items() const;
  std::size_t operation_count() const;

 private:
  std::optional<SecretFailure> injected(Op op, std::string_view account) const;

  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> items_;
  std::map<std::pair<Op, std::string>, SecretFailure> failures_;
  bool locked_ = false;
  std::size_t operations_ = 0;
};

}  // namespace corvanel::keychain
