// The main function of every C++ test program: the tests run with a private home and private XDG
// folders, made fresh for each run and removed afterwards, so that nothing a test (or GTK, GLib
// and WebKit underneath it) writes reaches the real home of whoever runs them.
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

fs::path make_private_home() {
  const fs::path root = corvanel::test_support::make_temp_dir("corvanel-test-home");
  if (root.empty()) return {};
  const std::pair<const char*, const char*> folders[] = {
      {"HOME", "home"},
      {"XDG_DATA_HOME", "home/.local/share"},
      {"XDG_CONFIG_HOME", "home/.config"},
      {"XDG_CACHE_HOME", "home/.cache"},
      {"XDG_STATE_HOME", "home/.local/state"},
      {"XDG_RUNTIME_DIR", "runtime"},
  };
  for (const auto& [variable, folder] : folders) {
    std::error_code error;
    fs::create_directories(root / folder, error);
    ::chmod((root / folder).c_str(), 0700);
    ::setenv(variable, (root / folder).c_str(), 1);
  }
  // Settings in memory: GSettings would otherwise start dconf, which writes below the real
  // home's runtime folder and outlives the test.
  ::setenv("GSETTINGS_BACKEND", "memory", 1);
  return root;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path root = make_private_home();
  if (root.empty()) {
    std::fputs("test main: cannot make a private home folder\n", stderr);
    return 1;
  }
  testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  std::error_code error;
  fs::remove_all(root, error);
  return status;
}
