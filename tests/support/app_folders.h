// The application's folders for a test, all below one private scratch folder.
#pragma once

#include <filesystem>
#include <system_error>

#include "base/app_dirs.h"

namespace corvanel::test_support {

// The folders as the application lays them out, below `root` (made with make_temp_dir), each
// created empty except the capture folder, which ensure_capture_folder makes.
inline AppDirs app_folders_under(const std::filesystem::path& root) {
  AppDirs dirs;
  dirs.home = root / "home";
  dirs.local_data = root / "data/com.corvanel.desktop";
  dirs.cache = root / "cache/com.corvanel.desktop";
  dirs.log = root / "state/com.corvanel.desktop/logs";
  dirs.resources = root / "res";
  dirs.webview_data = dirs.local_data / "webview";
  dirs.capture = root / "runtime/corvanel_snapshots";
  dirs.chrome_user_data = root / "config/google-chrome";
  std::error_code error;
  for (const auto* dir : {&dirs.home, &dirs.local_data, &dirs.cache, &dirs.log, &dirs.resources}) {
    std::filesystem::create_directories(*dir, error);
  }
  std::filesystem::create_directories(dirs.capture.parent_path(), error);
  return dirs;
}

}  // namespace corvanel::test_support
