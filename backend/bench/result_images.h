// Stand-ins for the two images of a comparison made from generated page pairs: each side's
// element boxes painted onto a white image of that side's size, so the viewer's marks, crops and
// the report's difference image have pixels that differ where the two sides differ.
#pragma once

#include <string>

#include "compare/compare.h"

namespace corvanel::compare::bench {

// PNG bytes of `side` painted at its image size; empty when the image cannot be encoded.
std::string paint_side_png(const Side& side);

}  // namespace corvanel::compare::bench
