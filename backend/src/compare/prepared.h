// Per-side data the matcher computes once: normalised texts, boxes in the shared frame of
// reference and descendant text, so scoring a candidate pair costs little.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "compare/compare.h"
#include "compare/style_values.h"

namespace corvanel::compare {

struct PreparedNode {
  Box box;  // in expected-image pixels (the delivered side is scaled by the width ratio)
  double cx = 0;
  double cy = 0;
  std::u32string text;
  std::vector<std::uint64_t> text_bigrams;
  bool content = false;  // text, image or box: paired on its own merits
  int depth = 0;
  double font_size = -1;  // -1 when the element has none
  std::optional<Colour> colour;
  // What shows where the element is: its fill over what lies behind it, or a thin rule's line.
  std::optional<Colour> background;
  bool boxed = false;  // its box shows: a border, a shadow or a fill unlike what lies behind it
  // Where a text's words stand in its box along the line: 0 at its start, 1 at its centre, 2 at
  // its end; -1 for anything but a text.
  int words_at = -1;
};

struct PreparedSide {
  const Side* side = nullptr;
  std::vector<PreparedNode> nodes;
  double scale = 1.0;  // multiply this side's pixels by it to reach the shared frame
};

PreparedSide prepare_side(const Side& side, double scale);

inline double box_area(const Box& b) {
  return std::max(0.0, b.width) * std::max(0.0, b.height);
}

inline double intersection_over_union(const Box& a, const Box& b) {
  const double x1 = std::max(a.x, b.x);
  const double y1 = std::max(a.y, b.y);
  const double x2 = std::min(a.x + a.width, b.x + b.width);
  const double y2 = std::min(a.y + a.height, b.y + b.height);
  const double inter = std::max(0.0, x2 - x1) * std::max(0.0, y2 - y1);
  const double uni = box_area(a) + box_area(b) - inter;
  return uni > 0 ? inter / uni : (a.x == b.x && a.y == b.y ? 1.0 : 0.0);
}

inline Box shifted(const Box& b, double dx, double dy) {
  return Box{b.x + dx, b.y + dy, b.width, b.height};
}

inline Box union_box(const Box& a, const Box& b) {
  const double x1 = std::min(a.x, b.x);
  const double y1 = std::min(a.y, b.y);
  const double x2 = std::max(a.x + a.width, b.x + b.width);
  const double y2 = std::max(a.y + a.height, b.y + b.height);
  return Box{x1, y1, x2 - x1, y2 - y1};
}

// The drift of the build against the design around a point: the median offset of the nearest
// trusted pairs. Pairs are given in the expected frame with their offset to the delivered one.
class DriftField {
 public:
  struct Anchor {
    double x = 0;
    double y = 0;
    double dx = 0;
    double dy = 0;
    int expected = -1;
  };

  explicit DriftField(std::vector<Anchor> anchors);
  // Drops anchors that disagree with their neighbourhood (moved elements, wrong pairs).
  void drop_outliers(double tolerance);
  // Offset at a point; `skip` says which anchors must not vote (the element itself, its family).
  template <typename Skip>
  void offset_at(double x, double y, Skip skip, double& dx, double& dy) const;
  void offset_at(double x, double y, double& dx, double& dy) const {
    offset_at(
        x, y, [](int) { return false; }, dx, dy);
  }
  bool empty() const { return anchors_.empty(); }

 private:
  std::vector<Anchor> anchors_;  // sorted by y
};

}  // namespace corvanel::compare

#include "compare/drift_inline.h"
