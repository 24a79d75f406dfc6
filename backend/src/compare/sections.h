// Sections: the design's top-level blocks, each paired with the part of the page that holds
// their counterparts, with member statuses and stats.
#pragma once

#include <vector>

#include "compare/matcher.h"

namespace corvanel::compare {

void build_sections(const PreparedSide& expected, const PreparedSide& delivered,
                    const Pairing& pairing, const std::vector<int>& match_of_expected,
                    Result& result);

// A box moved inside an image of the given size (an empty box at the nearest edge when it lies
// wholly outside).
Box clip_box(const Box& box, double width, double height);

}  // namespace corvanel::compare
