#include "shell/shell.h"

#include <algorithm>
#include <limits>

namespace corvanel::shell {
namespace {

constexpr std::int64_t kMargin = 50;
// Coordinates below this mark a window parked off-screen on purpose; it is left alone.
constexpr std::int64_t kOffScreenThreshold = -29999;

bool fits_int32(std::int64_t v) {
  return v >= std::numeric_limits<std::int32_t>::min() &&
         v <= std::numeric_limits<std::int32_t>::max();
}

// Lower bound first, then the upper bound, so the upper bound wins where the two cross.
std::int64_t clamp_low_then_high(std::int64_t v, std::int64_t low, std::int64_t high) {
  return std::min(std::max(v, low), high);
}

}  // namespace

std::optional<Point> clamp_main_window(Point position, Rect monitor, std::int32_t outer_width) {
  if (position.x < kOffScreenThreshold || position.y < kOffScreenThreshold) return std::nullopt;
  // Widened so that extreme monitor or window sizes cannot overflow; a result that does not fit
  // a coordinate is no position to move to.
  const std::int64_t x0 = monitor.x, y0 = monitor.y;
  const std::int64_t x =
      clamp_low_then_high(position.x, x0 + kMargin - outer_width, x0 + monitor.width - kMargin);
  const std::int64_t y = clamp_low_then_high(position.y, y0, y0 + monitor.height - kMargin);
  if (!fits_int32(x) || !fits_int32(y)) return std::nullopt;
  const Point moved{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
  if (moved == position) return std::nullopt;
  return moved;
}

}  // namespace corvanel::shell
