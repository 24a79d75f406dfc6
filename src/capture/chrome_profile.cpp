// Where Google Chrome keeps the user's data and which of its profiles are usable. Metadata only:
// nothing here opens a profile's files.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "capture/capture.h"
#include "capture/internal/quoted.h"
#include "url/url.h"

namespace corvanel::capture {
namespace {

namespace fs = std::filesystem;

bool is_valid_utf8(std::string_view text) {
  // Valid text passes through the conversion unchanged, so any difference means that a sequence
  // was replaced.
  return url::to_valid_utf8(text) == text;
}

// Whether the metadata of `path` can be read (following links).
bool has_metadata(const fs::path& path) {
  struct stat st {};
  // False covers every failure of stat, not just a missing file: a dangling link or a parent
  // directory that may not be searched counts too.
  return ::stat(path.c_str(), &st) == 0;
}

bool is_profile_name(std::string_view name) {
  // "Default" must match exactly while "Profile" is a prefix, as in "Profile 1"; the match is
  // case-sensitive.
  return name == "Default" || name.starts_with("Profile");
}

// Usable profiles in the order the file system lists them.
std::vector<std::string> usable_profiles(const fs::path& dir) {
  std::vector<std::string> profiles;
  std::error_code ec;
  // The error_code overloads keep this from throwing on file-system errors: a directory that can't
  // be opened gives an empty list, and an error part-way keeps the names found so far.
  fs::directory_iterator it(dir, ec);
  if (ec) return profiles;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // Separate from ec, so an entry whose type can't be read is skipped without ending the
    // listing.
    std::error_code type_error;
    if (!it->is_directory(type_error) || type_error) continue;
    // The converted name is for matching and display; the file check below uses the entry's own
    // path, whose bytes are unchanged.
    std::string name = url::to_valid_utf8(it->path().filename().string());
    if (is_profile_name(name) && has_metadata(it->path() / "Preferences")) {
      profiles.push_back(std::move(name));
    }
  }
  return profiles;
}

}  // namespace

// Looks at the default directory only; the override matters just to
// get_effective_chrome_user_data_dir.
std::optional<fs::path> get_chrome_user_data_dir(const ChromeUserData& chrome) {
  const fs::path& dir = chrome.default_dir;
  if (dir.empty() || !is_valid_utf8(dir.native()) || !has_metadata(dir)) return std::nullopt;
  return dir;
}

std::expected<std::string, std::string> check_chrome_profile_access(const ChromeUserData& chrome) {
  const std::optional<fs::path> dir = get_chrome_user_data_dir(chrome);
  if (!dir) {
    return std::unexpected(std::string("Chrome User Data directory not found for this platform"));
  }
  if (!has_metadata(*dir)) {
    return std::unexpected("Chrome User Data directory not found at: " +
                           quoted_form(dir->native()));
  }
  const fs::path local_state = *dir / "Local State";
  if (!has_metadata(local_state)) {
    return std::unexpected("Chrome Local State file not found at: " +
                           quoted_form(local_state.native()));
  }
  // Finding no profiles is still a success, reported as 0 with the list "[]".
  const std::vector<std::string> profiles = usable_profiles(*dir);
  return "✅ Chrome User Data accessible at: " + quoted_form(dir->native()) + "\n\n📁 Found " +
         std::to_string(profiles.size()) + " profile(s): " + quoted_form_list(profiles);
}

std::expected<std::string, std::string> get_effective_chrome_user_data_dir(
    const ChromeUserData& chrome) {
  // The override is returned without checking that it exists. One that is not valid UTF-8 is
  // passed over in favour of the default directory.
  if (chrome.override_dir && is_valid_utf8(*chrome.override_dir)) return *chrome.override_dir;
  if (const std::optional<fs::path> dir = get_chrome_user_data_dir(chrome)) {
    return url::to_valid_utf8(dir->native());
  }
  return std::unexpected(std::string("Chrome user-data-dir could not be determined"));
}

}  // namespace corvanel::capture
