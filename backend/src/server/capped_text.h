// Text gathered piece by piece up to a limit, for bodies read from a peer: the piece that would
// pass the limit is refused (its reader stops there) and the refusal remembered.
#pragma once

#include <cstddef>
#include <string>

namespace corvanel::backend {

struct CappedText {
  std::size_t limit;
  std::string text;
  bool too_long = false;

  // Appends the piece; false (and too_long) when it would pass the limit.
  bool append(const char* data, std::size_t length) {
    if (length > limit - text.size()) {
      too_long = true;
      return false;
    }
    text.append(data, length);
    return true;
  }
};

}  // namespace corvanel::backend
