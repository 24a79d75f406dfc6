// What a designer sees of a flex container's alignment: where its children actually sit, judged
// from their boxes rather than from the declared values (stretch and start look the same when the
// children fill the line; a design tool knows no stretch at all).
#pragma once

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

}  // namespace corvanel::compare
