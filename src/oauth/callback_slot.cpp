#include "oauth/oauth.h"

#include <mutex>
#include <optional>
#include <string>

namespace corvanel::oauth {
namespace {

struct CallbackSlot {
  std::mutex mutex;
  std::optional<std::string> url;
};

// Created empty on first use and kept for the life of the process; never persisted.
CallbackSlot& last_callback_url() {
  static CallbackSlot LAST_CALLBACK_URL;
  return LAST_CALLBACK_URL;
}

}  // namespace

bool is_callback_already_emitted(std::string_view url) {
  CallbackSlot& slot = last_callback_url();
  std::lock_guard lock(slot.mutex);
  return slot.url.has_value() && *slot.url == url;
}

void mark_callback_as_emitted(std::string_view url) {
  CallbackSlot& slot = last_callback_url();
  std::lock_guard lock(slot.mutex);
  slot.url.emplace(url);
}

void clear_last_callback() {
  CallbackSlot& slot = last_callback_url();
  std::lock_guard lock(slot.mutex);
  slot.url.reset();
}

}  // namespace corvanel::oauth
