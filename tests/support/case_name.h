// Names for the cases of a parameterised test.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace corvanel::test_support {

// `label` with every character GoogleTest does not take in a test name turned into '_'.
inline std::string case_name(std::string_view label) {
  std::string name(label);
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

}  // namespace corvanel::test_support
