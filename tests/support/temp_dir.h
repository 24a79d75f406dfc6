// A private scratch folder for a test.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace corvanel::test_support {

// Makes a new folder "<prefix>-XXXXXX", readable only by this user, in the system's temporary
// folder and gives its canonical path; empty when none could be made. The caller removes it.
inline std::filesystem::path make_temp_dir(std::string_view prefix) {
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) return {};
  std::string pattern = (base / (std::string(prefix) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return std::filesystem::canonical(pattern, error);
}

}  // namespace corvanel::test_support
