// The application's folders on Linux, resolved once from the environment and handed to the code
// that needs them (never read from globals inside command bodies).
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace corvanel {

struct AppDirs {
  std::filesystem::path local_data;    // ${XDG_DATA_HOME:-~/.local/share}/<identifier>
  std::filesystem::path cache;         // ${XDG_CACHE_HOME:-~/.cache}/<identifier>
  std::filesystem::path resources;     // the executable's directory
  std::filesystem::path log;           // ${XDG_STATE_HOME:-~/.local/state}/<identifier>/logs
  std::filesystem::path webview_data;  // <local data>/webview
  std::filesystem::path capture;  // $XDG_RUNTIME_DIR/corvanel_snapshots or <tmp>/corvanel_snapshots
  std::filesystem::path chrome_user_data;  // ${XDG_CONFIG_HOME:-~/.config}/google-chrome
  std::filesystem::path home;
};

using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// Resolves the folders without touching the file system beyond checking whether
// $XDG_RUNTIME_DIR is a directory. `env` defaults to the process environment. A folder that
// cannot be determined (no home and no XDG variable for it, no absolute executable folder) is
// left empty; check_app_dirs says so. Any thread.
AppDirs resolve_app_dirs(const std::string& identifier, const std::filesystem::path& executable_dir,
                         const EnvLookup& env = {});

// Fails with one line naming the first folder the application needs that is empty or relative,
// e.g. "cannot determine the application's folder for cache (set HOME or XDG_CACHE_HOME)".
std::expected<void, std::string> check_app_dirs(const AppDirs& dirs);

// Creates `dir` and every missing folder above it, each with mode 0700; folders that already
// exist are left as they are. On failure, the system's error text. Any thread.
std::expected<void, std::string> create_private_folders(const std::filesystem::path& dir);

// Why the capture folder cannot be used.
struct CaptureFolderError {
  // The system's error text ("Permission denied"), or for a folder that exists but is refused,
  // the sentence below.
  std::string cause;
  // The whole sentence: "Capture folder is a symbolic link: {}", "Capture folder is not owned by
  // the current user: {}", "Failed to create capture folder {}: {}".
  std::string text;
};

// Creates the capture folder with mode 0700 if it is missing (and the missing folders above it)
// and checks it: it must be a real directory (not a symbolic link) owned by this user. Returns its
// canonical path. Any thread.
std::expected<std::filesystem::path, CaptureFolderError> prepare_capture_folder(
    const AppDirs& dirs);
// prepare_capture_folder with its failure as the whole sentence.
std::expected<std::filesystem::path, std::string> ensure_capture_folder(const AppDirs& dirs);

inline constexpr const char* kCaptureFolderName = "corvanel_snapshots";

}  // namespace corvanel
