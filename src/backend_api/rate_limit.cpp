// The process-wide rate limit of the backend request commands.
#include <fmt/format.h>

#include "backend_api/backend_api.h"

namespace corvanel::backend_api {

std::uint64_t minimum_interval_ms(std::string_view operation) {
  if (operation == "file_operation") return 20;
  if (operation == "backend_api_request") return 50;
  return 100;  // "token_operation" and every other name
}

std::string rate_limited_text(std::string_view operation, std::uint64_t wait_ms) {
  return fmt::format("Rate limited: {} - please wait {}ms before retrying", operation, wait_ms);
}

std::uint64_t wall_clock_ms() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::expected<void, std::string> RateLimitTracker::rate_limit_check(std::string_view operation,
                                                                    std::uint64_t now_ms) {
  const std::uint64_t interval = minimum_interval_ms(operation);
  // A std::mutex cannot be left unusable by a holder that failed, so the lock error text of the
  // original design ("Rate limiter lock error") has no path here.
  const std::lock_guard lock(mutex_);
  const auto found = last_accepted_.find(operation);
  if (found != last_accepted_.end()) {
    const std::uint64_t elapsed = now_ms - found->second;  // wraps when the clock went back
    if (elapsed < interval) {
      return std::unexpected(rate_limited_text(operation, interval - elapsed));
    }
    found->second = now_ms;
    return {};
  }
  last_accepted_.emplace(std::string(operation), now_ms);
  return {};
}

std::expected<void, std::string> RateLimitTracker::rate_limit_check(std::string_view operation) {
  return rate_limit_check(operation, wall_clock_ms());
}

}  // namespace corvanel::backend_api
