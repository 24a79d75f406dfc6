// Checks a comparison's result files against every invariant the viewer, the highlighter and the
// report rely on. Returns one line per problem; empty when the files are sound.
#pragma once

#include <string>
#include <vector>

#include "compare/io/compare_io.h"

namespace corvanel::compare::test {

struct ImageSizes {
  double expected_width = 0;
  double expected_height = 0;
  double delivered_width = 0;
  double delivered_height = 0;
};

std::vector<std::string> result_problems(const std::vector<io::ResultFile>& files,
                                         const ImageSizes& sizes);

}  // namespace corvanel::compare::test
