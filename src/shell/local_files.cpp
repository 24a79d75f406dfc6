#include "shell/shell.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <system_error>

#include "validators/validators.h"

namespace corvanel::shell {
namespace {

namespace fs = std::filesystem;

constexpr const char* kOutsideCaptureFolder =
    "Can only delete files from screenshots or snapshots directory";
constexpr std::array<std::string_view, 3> kFolderMarkers = {"screenshots", "functional",
                                                            "corvanel_snapshots"};

struct FinalComponent {
  std::string name;
  std::string directory;  // the path text before the name, "." when there is none
};

// Splits on '/' by hand: std::filesystem::path::filename gives "" for "dir/file.png/" and "."
// for ".", where a trailing separator is to be ignored and a lone dot has no name.
std::optional<FinalComponent> final_component(std::string_view path) {
  std::optional<FinalComponent> found;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") {
      const std::string_view dir = path.substr(0, start);
      found = FinalComponent{std::string(part), dir.empty() ? "." : std::string(dir)};
    }
    start = end + 1;
  }
  return found;
}

// ASCII lower-casing of the bytes finds exactly the markers that full Unicode lower-casing
// would: no non-ASCII character lower-cases into a sequence that completes a marker.
bool names_capture_folder(std::string_view path) {
  std::string lower(path);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (std::string_view marker : kFolderMarkers) {
    if (lower.find(marker) != std::string::npos) return true;
  }
  return false;
}

std::optional<std::string> real_path(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

// The canonical folder that `directory` names is the capture folder itself.
bool is_capture_folder(const std::string& directory, const fs::path& capture_folder) {
  const std::optional<std::string> real_dir = real_path(directory);
  const std::optional<std::string> real_capture = real_path(capture_folder.string());
  return real_dir && real_capture && *real_dir == *real_capture;
}

bool has_capture_suffix(std::string_view name) {
  return name.ends_with(".png") || name.ends_with(".json");
}

}  // namespace

std::expected<std::string, std::string> delete_local_file(std::string_view file_path,
                                                          const fs::path& capture_folder) {
  if (auto error = validators::validate_safe_path(file_path)) return std::unexpected(*error);
  const std::optional<FinalComponent> component = final_component(file_path);
  if (!component) return std::unexpected("Invalid file path");
  const std::string& name = component->name;
  if (auto error = validators::validate_filename(name)) return std::unexpected(*error);
  if (!has_capture_suffix(name)) return std::unexpected("Only PNG and JSON files can be deleted");
  // A marker anywhere in the path would let a page delete ~/Pictures/Screenshots/*.png or a
  // project's functional-*.json; only the application's own capture folder qualifies.
  if (!names_capture_folder(file_path) ||
      !is_capture_folder(component->directory, capture_folder)) {
    return std::unexpected(kOutsideCaptureFolder);
  }

  const std::string path(file_path);
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    const int error = errno;
    // Only a missing file counts as deleted: "x.png/" (ENOTDIR) or an unreadable folder
    // (EACCES) leave a file there.
    if (error == ENOENT) return "File already deleted or doesn't exist: " + name;
    return std::unexpected("Failed to delete file: " + std::system_category().message(error));
  }
  // A FIFO, socket or device is no capture output; a directory fails at unlink below.
  if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
    return std::unexpected("Failed to delete file: not a regular file");
  }
  const std::optional<std::string> canonical = real_path(path);
  if (!canonical) return std::unexpected("Invalid path");
  // A symbolic link in the folder that leads elsewhere is refused, and the link is kept.
  const auto canonical_name = final_component(*canonical);
  if (!names_capture_folder(*canonical) || !canonical_name ||
      !is_capture_folder(canonical_name->directory, capture_folder)) {
    return std::unexpected("Path traversal detected");
  }
  // unlink, never a recursive or directory removal: a directory named x.png must fail.
  if (::unlink(path.c_str()) != 0) {
    const int error = errno;
    return std::unexpected("Failed to delete file: " + std::system_category().message(error));
  }
  return "Successfully deleted local file: " + name;
}

}  // namespace corvanel::shell
