// Rules a page draws as elements of their own where the design draws a border: an <hr> right
// after a header, a 1px-high div above a footer.
#pragma once

#include <vector>

#include "compare/compare.h"
#include "compare/matcher.h"

namespace corvanel::compare {

struct RuleBeside {
  int rule = -1;  // the delivered rule element, -1 for none
  int side = 0;   // the side of the box it lies along: 0 top, 1 right, 2 bottom, 3 left
};

// Per delivered element: the unpaired thin element lying flush along one of its sides, as long as
// that side, where its design partner draws a border on that side and it draws none.
std::vector<RuleBeside> rules_beside(const Side& expected, const Side& delivered,
                                     const Pairing& pairing);

// The element with the rule drawn as its border on that side.
Node with_rule(const Node& element, const RuleBeside& beside, const Node& rule);

}  // namespace corvanel::compare
