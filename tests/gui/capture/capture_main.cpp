// Test main for the capture GUI tests: private HOME and XDG folders before gtk_init, the capture
// web context's data folder inside them (or the one a parent test process hands down through
// CORVANEL_TEST_CAPTURE_DATA), then the tests on the main thread.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "capture/capture.h"
#include "gui/capture/capture_env.h"
#include "support/temp_dir.h"

namespace corvanel::capture_test {
namespace {

// main sets these three before RUN_ALL_TESTS and nothing here changes them later, so the
// references handed out below stay stable for the whole run.
std::filesystem::path g_root;
std::filesystem::path g_web_data;
std::filesystem::path g_self;

}  // namespace

const std::filesystem::path& test_root() {
  return g_root;
}
const std::filesystem::path& web_data_folder() {
  return g_web_data;
}
const std::filesystem::path& self_executable() {
  return g_self;
}

}  // namespace corvanel::capture_test

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  using namespace corvanel::capture_test;
  g_root = corvanel::test_support::make_temp_dir("capture-test");
  if (g_root.empty()) {
    std::fprintf(stderr, "cannot make a temporary folder\n");
    // Setup failures exit with 2, apart from the 0 or 1 that RUN_ALL_TESTS gives.
    return 2;
  }
  const struct {
    const char* name;
    const char* folder;
  } kFolders[] = {{"HOME", "home"},
                  {"XDG_DATA_HOME", "home/.local/share"},
                  {"XDG_CACHE_HOME", "home/.cache"},
                  {"XDG_CONFIG_HOME", "home/.config"},
                  {"XDG_STATE_HOME", "home/.local/state"},
                  {"TMPDIR", "tmp"}};
  // GLib caches the user folders on first use, so this must come before gtk_init. Inherited values
  // are overwritten.
  for (const auto& entry : kFolders) {
    const fs::path path = g_root / entry.folder;
    fs::create_directories(path);
    ::setenv(entry.name, path.c_str(), 1);
  }
  ::unsetenv("XDG_RUNTIME_DIR");
  std::error_code error;
  // With the error argument, a failed lookup leaves an empty path instead of throwing.
  g_self = fs::canonical("/proc/self/exe", error);

  // A handed-down folder belongs to the parent and lies outside this process's g_root, so the
  // child's cleanup leaves the parent's cookies alone. The cache folder is never shared.
  const char* shared = ::getenv("CORVANEL_TEST_CAPTURE_DATA");
  g_web_data = shared != nullptr ? fs::path(shared)
                                 : g_root / "home/.local/share/com.corvanel.desktop/capture-web";
  gtk_init(&argc, &argv);
  testing::InitGoogleTest(&argc, argv);
  const auto used = corvanel::capture::use_web_data_folders(
      {g_web_data, g_root / "home/.cache/com.corvanel.desktop/capture-web"});
  if (!used) {
    std::fprintf(stderr, "%s\n", used.error().c_str());
    return 2;
  }
  const int status = RUN_ALL_TESTS();
  // Any value of the variable, even an empty one, keeps the folder. A failed removal neither
  // throws nor alters the test status.
  if (::getenv("CORVANEL_TEST_KEEP") == nullptr) fs::remove_all(g_root, error);
  return status;
}
