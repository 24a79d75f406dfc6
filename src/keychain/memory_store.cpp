/*
 * Keeps secrets in an in-memory map keyed by service and account, and can be told to fail on
 * demand. Read, write and remove share one path: take the mutex, count the operation, ask
 * injected() for a planned failure, and only then touch the map. The locked flag and the planned
 * failures sit under the same mutex as the items, so a change made from another thread takes
 * effect between operations.
 */
#include "keychain/keychain.h"

namespace corvanel::keychain {
namespace {

using Key = std::pair<std::string, std::string>;

Key key_of(std::string_view service, std::string_view account) {
  return {std::string(service), std::string(account)};
}

}  // namespace

// The caller must hold mutex_, since this reads locked_ and failures_ without taking it. The
// locked state is tested first and hides any planned failure.
std::optional<SecretFailure> MemorySecretStore::injected(Op op, std::string_view account) const {
  if (locked_) {
    // A write to a locked store reports kOther, so a caller testing for kLocked sees it only from
    // read and remove.
    return SecretFailure{op == Op::kWrite ? SecretError::kOther : SecretError::kLocked,
                         op == Op::kWrite ? "Cannot create an item in a locked collection"
                                          : "The collection is locked"};
  }
  // The service is not part of this key: a failure planned for an account hits it under every
  // service, and repeats until clear_failures.
  const auto it = failures_.find({op, std::string(account)});
  if (it == failures_.end()) return std::nullopt;
  return it->second;
}

SecretResult<std::string> MemorySecretStore::read(std::string_view service,
                                                  std::string_view account) {
  std::lock_guard lock(mutex_);
  ++operations_;
  if (auto failure = injected(Op::kRead, account)) return std::unexpected(*failure);
  const auto it = items_.find(key_of(service, account));
  if (it == items_.end()) {
    return std::unexpected(SecretFailure{SecretError::kNotFound, "No matching entry found"});
  }
  return it->second;
}

SecretResult<void> MemorySecretStore::write(std::string_view service, std::string_view account,
                                            std::string_view value) {
  std::lock_guard lock(mutex_);
  ++operations_;
  if (auto failure = injected(Op::kWrite, account)) return std::unexpected(*failure);
  items_[key_of(service, account)] = std::string(value);
  return {};
}

SecretResult<void> MemorySecretStore::remove(std::string_view service, std::string_view account) {
  std::lock_guard lock(mutex_);
  ++operations_;
  if (auto failure = injected(Op::kRemove, account)) return std::unexpected(*failure);
  if (items_.erase(key_of(service, account)) == 0) {
    return std::unexpected(SecretFailure{SecretError::kNotFound, "No matching entry found"});
  }
  return {};
}

void MemorySecretStore::fail(Op op, std::string_view account, SecretFailure failure) {
  std::lock_guard lock(mutex_);
  failures_[{op, std::string(account)}] = std::move(failure);
}

void MemorySecretStore::clear_failures() {
  std::lock_guard lock(mutex_);
  failures_.clear();
}

void MemorySecretStore::set_locked(bool locked) {
  std::lock_guard lock(mutex_);
  locked_ = locked;
}

std::map<std::pair<std::string, std::string>, std::string> MemorySecretStore::items() const {
  std::lock_guard lock(mutex_);
  return items_;
}

std::size_t MemorySecretStore::operation_count() const {
  std::lock_guard lock(mutex_);
  return operations_;
}

}  // namespace corvanel::keychain
