// What a designer sees of a flex container's alignment: where its children actually sit, judged
// from their boxes rather than from the declared values (stretch and start look the same when the
// children fill the line; a design tool knows no stretch at all).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "compare/compare.h"

namespace corvanel::compare {

enum class Placement { kUnknown, kAny, kStart, kCenter, kEnd, kBetween };

// The node's box inside its padding ("top right bottom left").
Box inner_box(const Node& node);

// The children's placement across the container's main axis (align-items) or along it
// (justify-content). kAny when the children fill the axis, kUnknown when they disagree or the
// node is no flex container.
Placement cross_placement(const Side& side, int index);
Placement main_placement(const Side& side, int index);

// The alignment differences of a pair of flex containers, by effect.
std::vector<PropertyDiff> alignment_diffs(const Side& expected, int e, const Side& delivered,
                                          int d);

// The alignment of a page's flex line whose design placed its items by hand (no layout declared):
// where the same items sit inside the design's box, less the page's padding, against where they
// sit in the page's.
std::vector<PropertyDiff> placed_alignment_diffs(const Side& expected, int e,
                                                 const Side& delivered, int d,
                                                 const std::vector<int>& expected_to_delivered,
                                                 const std::vector<int>& delivered_to_expected,
                                                 double scale);

// The gap of a page's flex line whose design placed its items by hand (no layout declared): told
// by where the paired items stand. When every space between neighbours changed by one amount
// (beyond text measuring noise), the gap did; the design's gap is the page's less that amount.
// `delivered_to_expected` pairs the sides' nodes; `scale` takes delivered pixels to expected ones.
std::optional<PropertyDiff> placed_gap_diff(const Side& expected, int e, const Side& delivered,
                                            int d, const std::vector<int>& delivered_to_expected,
                                            double scale);

// The padding of a page's painted box whose design placed its content by hand (no layout
// declared): told by how far the content stands in from the box's edges on both sides. A side
// whose inset changed while the page's content rests against its padding there, and the
// opposite side kept its inset, changed by its padding; `expected_to_delivered` and
// `delivered_to_expected` pair the sides' nodes, `scale` takes delivered pixels to expected ones.
std::optional<PropertyDiff> placed_padding_diff(const Side& expected, int e, const Side& delivered,
                                                int d, const std::vector<int>& expected_to_delivered,
                                                const std::vector<int>& delivered_to_expected,
                                                double scale);

}  // namespace corvanel::compare
