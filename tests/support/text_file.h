// Reading a whole file in a test.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace corvanel::test_support {

// The file's bytes; empty when it cannot be read.
inline std::string read_text_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

}  // namespace corvanel::test_support
