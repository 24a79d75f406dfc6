// The rule that keeps the window "main" on its monitor, as a pure function.
#include <gtest/gtest.h>

#include <optional>

#include "shell/shell.h"

namespace corvanel::shell {
namespace {

struct PlacementCase {
  Point moved_to;
  Rect monitor;
  int outer_width;
  std::optional<Point> expected;
};

constexpr Rect kLeft{0, 0, 1920, 1080};
constexpr Rect kRight{1920, 0, 1920, 1080};

const PlacementCase kCases[] = {
    {{-1500, 10}, kLeft, 1400, Point{-1350, 10}},
    {{1900, 500}, kLeft, 1400, Point{1870, 500}},
    {{100, -20}, kLeft, 1400, Point{100, 0}},
    {{100, 1060}, kLeft, 1400, Point{100, 1030}},
    {{200, 300}, kLeft, 1400, std::nullopt},
    {{2000, 100}, kRight, 1400, std::nullopt},
    {{3900, 100}, kRight, 1400, Point{3790, 100}},
    // Dragged onto the right monitor's left neighbour but still judged against the right one.
    {{500, 100}, kRight, 1400, Point{570, 100}},
    // Both bounds at once.
    {{-5000, -5000}, kLeft, 1400, Point{-1350, 0}},
    {{9000, 9000}, kLeft, 1400, Point{1870, 1030}},
    // Parked off-screen positions are left alone, the threshold itself is not.
    {{-32000, -32000}, kLeft, 1400, std::nullopt},
    {{-30000, 500}, kLeft, 1400, std::nullopt},
    {{500, -30000}, kLeft, 1400, std::nullopt},
    {{-29999, 10}, kLeft, 1400, Point{-1350, 10}},
    // Where the bounds cross (a window narrower than the margins on a tiny monitor) the upper
    // bound wins.
    {{0, 0}, Rect{0, 0, 80, 40}, 10, Point{30, -10}},
    // Sizes at the edge of 32 bits neither overflow nor produce an unrepresentable position.
    {{2147483000, 0}, Rect{2147483000, 0, 2000, 1080}, 1400, std::nullopt},
    {{0, 0}, Rect{-2147483000, 0, 100, 100}, 2147483000, Point{-2147482950, 0}},
};

class PlacementTable : public testing::TestWithParam<PlacementCase> {};

TEST_P(PlacementTable, ClampsLowerBoundThenUpper) {
  const PlacementCase& c = GetParam();
  const std::optional<Point> got = clamp_main_window(c.moved_to, c.monitor, c.outer_width);
  ASSERT_EQ(got.has_value(), c.expected.has_value());
  if (got) {
    EXPECT_EQ(got->x, c.expected->x);
    EXPECT_EQ(got->y, c.expected->y);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PlacementTable, testing::ValuesIn(kCases));

}  // namespace
}  // namespace corvanel::shell
