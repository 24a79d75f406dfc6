/*
 * Works out the application's folder paths from the environment and prepares the one for captures.
 * Resolving never fails: a folder that can't be determined stays an empty path, which the later
 * check turns into an error, so that check belongs between resolving and using the paths. Capture
 * preparation is the step that changes the disk, creating the parents before it inspects the
 * folder itself.
 */
#include "base/app_dirs.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace corvanel {
namespace {

namespace fs = std::filesystem;

// An unset variable gives nullopt and a set but empty one gives "". The text is copied because a
// later change to the environment may invalidate getenv's pointer.
std::optional<std::string> process_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// A non-empty HOME wins as it stands, even a relative one; check_app_dirs then rejects the needed
// folders built on it. The password database is asked only when HOME gives nothing.
fs::path home_dir(const EnvLookup& env) {
  if (auto home = env("HOME"); home && !home->empty()) return *home;
  if (const passwd* pw = getpwuid(getuid());
      pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] == '/') {
    return pw->pw_dir;
  }
  return {};  // unknown: the folders below it stay empty, and start-up refuses
}

// XDG base directories must be absolute; the XDG Base Directory rules say to ignore a relative one.
// Without one and without a home, the folder is unknown (empty).
fs::path xdg_dir(const EnvLookup& env, const char* name, const fs::path& home,
                 const char* below_home) {
  if (auto value = env(name); value && !value->empty() && value->front() == '/') return *value;
  if (home.empty()) return {};
  return home / below_home;
}

// Keeps an unknown folder unknown: joining onto an empty path would give a relative one such as
// "webview", resolved against the current directory.
fs::path below(const fs::path& dir, const fs::path& rest) {
  return dir.empty() ? fs::path() : dir / rest;
}

}  // namespace

AppDirs resolve_app_dirs(const std::string& identifier, const fs::path& executable_dir,
                         const EnvLookup& env_in) {
  const EnvLookup env = env_in ? env_in : EnvLookup(process_env);
  AppDirs dirs;
  dirs.home = home_dir(env);
  dirs.local_data = below(xdg_dir(env, "XDG_DATA_HOME", dirs.home, ".local/share"), identifier);
  dirs.cache = below(xdg_dir(env, "XDG_CACHE_HOME", dirs.home, ".cache"), identifier);
  // With HOME=/home/u, no XDG_STATE_HOME and identifier "app", this gives
  // /home/u/.local/state/app/logs.
  dirs.log = below(xdg_dir(env, "XDG_STATE_HOME", dirs.home, ".local/state"),
                   fs::path(identifier) / "logs");
  dirs.resources = executable_dir.is_absolute() ? executable_dir : fs::path();
  dirs.webview_data = below(dirs.local_data, "webview");
  dirs.chrome_user_data =
      below(xdg_dir(env, "XDG_CONFIG_HOME", dirs.home, ".config"), "google-chrome");

  fs::path capture_parent;
  if (auto runtime = env("XDG_RUNTIME_DIR");
      runtime && !runtime->empty() && runtime->front() == '/') {
    std::error_code ec;
    // The error_code overload doesn't throw; a runtime folder that is missing or can't be examined
    // counts as absent, and TMPDIR is tried next.
    if (fs::is_directory(*runtime, ec)) capture_parent = *runtime;
  }
  if (capture_parent.empty()) {
    auto tmp = env("TMPDIR");
    capture_parent =
        (tmp && !tmp->empty() && tmp->front() == '/') ? fs::path(*tmp) : fs::path("/tmp");
  }
  dirs.capture = capture_parent / kCaptureFolderName;
  return dirs;
}

std::expected<void, std::string> check_app_dirs(const AppDirs& dirs) {
  // home and chrome_user_data may stay empty without failing the check; webview_data needs no
  // entry as it follows local_data.
  const std::pair<const fs::path*, const char*> needed[] = {
      {&dirs.local_data, "local data (set HOME or XDG_DATA_HOME)"},
      {&dirs.cache, "cache (set HOME or XDG_CACHE_HOME)"},
      {&dirs.log, "logs (set HOME or XDG_STATE_HOME)"},
      {&dirs.resources, "resources (the program's own folder)"},
      {&dirs.capture, "captures"},
  };
  for (const auto& [dir, what] : needed) {
    if (dir->empty() || !dir->is_absolute()) {
      return std::unexpected(std::string("cannot determine the application's folder for ") + what);
    }
  }
  return {};
}

std::expected<void, std::string> create_private_folders(const fs::path& dir) {
  fs::path partial;
  for (const fs::path& part : dir) {
    partial /= part;
    // EEXIST also covers the root and a folder another process has just made. It is reported for a
    // plain file too, which is why the whole path is tested after the loop.
    if (::mkdir(partial.c_str(), 0700) == 0 || errno == EEXIST) continue;
    return std::unexpected(std::system_category().message(errno));
  }
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return std::unexpected(std::system_category().message(ENOTDIR));
  return {};
}

std::expected<fs::path, CaptureFolderError> prepare_capture_folder(const AppDirs& dirs) {
  const std::string path = dirs.capture.string();
  const auto failed = [&path](std::string cause) {
    // The sentence is built before cause is moved into the result.
    std::string text = "Failed to create capture folder " + path + ": " + cause;
    return std::unexpected(CaptureFolderError{std::move(cause), std::move(text)});
  };
  const auto refused = [](std::string text) {
    return std::unexpected(CaptureFolderError{text, text});
  };
  // The parents first (a TMPDIR that does not exist yet); the folder itself is checked below,
  // so a symbolic link in its place is never followed into.
  if (auto parents = create_private_folders(dirs.capture.parent_path()); !parents) {
    return failed(parents.error());
  }
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return failed(std::system_category().message(errno));
  }
  struct stat st {};
  // lstat describes a link itself rather than its target, and mkdir reports EEXIST for a link, so
  // a planted one is seen here.
  if (::lstat(path.c_str(), &st) != 0) return failed(std::system_category().message(errno));
  if (S_ISLNK(st.st_mode)) return refused("Capture folder is a symbolic link: " + path);
  if (!S_ISDIR(st.st_mode)) return failed(std::system_category().message(ENOTDIR));
  if (st.st_uid != ::geteuid()) {
    return refused("Capture folder is not owned by the current user: " + path);
  }
  // Reached only after the link and owner tests, since chmod follows links. An existing folder
  // with mode 0755, for example, is set to 0700.
  if ((st.st_mode & 0777) != 0700) ::chmod(path.c_str(), 0700);
  std::error_code ec;
  fs::path canonical = fs::canonical(dirs.capture, ec);
  if (ec) return failed(ec.message());
  return canonical;
}

std::expected<fs::path, std::string> ensure_capture_folder(const AppDirs& dirs) {
  auto folder = prepare_capture_folder(dirs);
  if (!folder) return std::unexpected(std::move(folder.error().text));
  return std::move(*folder);
}

}  // namespace corvanel
