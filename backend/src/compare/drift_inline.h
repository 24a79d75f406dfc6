// Template body of DriftField::offset_at.
#pragma once

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace corvanel::compare {

// Estimates how far the surroundings of a point shifted: the median dx and median dy of up to
// seven nearest anchors that skip lets through. The search starts at the point's y and widens both
// ways, so anchors_ must be sorted by ascending y.
inline constexpr std::size_t kDriftNeighbours = 7;

// Both offsets stay 0 when there are no anchors or skip rejects them all.
template <typename Skip>
void DriftField::offset_at(double x, double y, Skip skip, double& dx, double& dy) const {
  dx = 0;
  dy = 0;
  if (anchors_.empty()) return;
  // Walk outwards from the nearest y in both directions; stop once the vertical distance alone
  // exceeds the worst of the neighbours kept.
  const auto start = std::lower_bound(anchors_.begin(), anchors_.end(), y,
                                      [](const Anchor& a, double v) { return a.y < v; });
  std::vector<std::pair<double, const Anchor*>> nearest;
  nearest.reserve(kDriftNeighbours + 1);
  const auto consider = [&](const Anchor& a) {
    if (skip(a.expected)) return;
    // Sideways distance counts half: a level anchor 80 to the side ranks with one 40 straight
    // below.
    const double distance = std::hypot((a.x - x) * 0.5, a.y - y);
    if (nearest.size() < kDriftNeighbours) {
      nearest.emplace_back(distance, &a);
      std::push_heap(nearest.begin(), nearest.end());
    } else if (distance < nearest.front().first) {
      std::pop_heap(nearest.begin(), nearest.end());
      nearest.back() = {distance, &a};
      std::push_heap(nearest.begin(), nearest.end());
    }
  };
  auto up = start;
  auto down = start;
  while (up != anchors_.begin() || down != anchors_.end()) {
    // The bound stays open until seven are kept, so rejected anchors cannot end the search early.
    const double worst = nearest.size() < kDriftNeighbours ? 1e18 : nearest.front().first;
    bool moved = false;
    if (down != anchors_.end() && std::fabs(down->y - y) <= worst) {
      consider(*down);
      ++down;
      moved = true;
    }
    if (up != anchors_.begin() && std::fabs(std::prev(up)->y - y) <= worst) {
      --up;
      consider(*up);
      moved = true;
    }
    if (!moved) break;
  }
  if (nearest.empty()) return;
  std::vector<double> xs;
  std::vector<double> ys;
  for (const auto& [distance, anchor] : nearest) {
    xs.push_back(anchor->dx);
    ys.push_back(anchor->dy);
  }
  const auto median = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    double m = v[v.size() / 2];
    if (v.size() % 2 == 0) {
      // The front half is unsorted but no greater than m, so its maximum is the other middle
      // value: 2, 4, 10, 12 give (10 + 4) / 2 = 7.
      const double lower = *std::max_element(v.begin(), v.begin() + v.size() / 2);
      m = (m + lower) / 2;
    }
    return m;
  };
  dx = median(xs);
  dy = median(ys);
}

}  // namespace corvanel::compare
