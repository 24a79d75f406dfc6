// Differences between two paired elements, as display strings.
#pragma once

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
};

std::vector<PropertyDiff> property_diffs(const Node& expected, const Node& delivered,
                                         const PreparedNode& pe, const PreparedNode& pd,
                                         const Offsets& offsets);

}  // namespace corvanel::compare
