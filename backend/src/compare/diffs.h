// Differences between two paired elements, as display strings.
#pragma once

#include <utility>
#include <vector>

#include "compare/prepared.h"

namespace corvanel::compare {

// Where the delivered element is expected to be, in the shared frame: the expected position
// moved by the drift of its neighbourhood, or by the shift of its paired parent.
struct Offsets {
  double local_x = 0;
  double local_y = 0;
  double parent_x = 0;
  double parent_y = 0;
  // The shifts of the paired siblings next to it in the flow (the end of the one before, the
  // start of the one after): an element that keeps its place against a neighbour has not moved.
  std::vector<std::pair<double, double>> siblings;
  // Which way the siblings follow each other: 1 side by side, 2 one below the other, 0 unknown.
  int flow = 0;
  // Along these axes the boxes given are the extent of an unpainted element's content, which is
  // where a designer sees it: placed as precisely as text.
  bool placed_by_content_x = false;
  bool placed_by_content_y = false;
  // Where the parent's alignment puts the element once the parent changed size (an icon centred
  // in a row whose text wraps onto one line fewer moves by half the row's change): the parent's
  // shift plus the share of its size change that the alignment gives the element.
  // The height changed with the content or the row (text that wraps onto one line fewer): the
  // bottom edge and the centre follow the content, only the top edge shows where the element is.
  bool height_follows = false;
  // The share of its own height change by which the parent's alignment moves the element's top
  // (a column centred beside an image that lost an item moves down by half of what it lost).
  double grown_share_y = 0;
  // The shift of the start of the paired sibling before it (its neighbour on the same line of a
  // wrapping grid): with the height following the content, tops of one line move together.
  std::pair<double, double> before_start{1e9, 1e9};
  bool has_aligned = false;
  double aligned_x = 0;
  double aligned_y = 0;
};

// What shows behind each of the two elements where it paints no fill (see backdrop()).
struct Backdrops {
  Colour expected{255, 255, 255, 1};
  Colour delivered{255, 255, 255, 1};
};

std::vector<PropertyDiff> property_diffs(const Node& expected, const Node& delivered,
                                         const PreparedNode& pe, const PreparedNode& pd,
                                         const Offsets& offsets, const Backdrops& backdrops);

}  // namespace corvanel::compare
