/*
 * Replaces a file by writing the new content to a temporary file beside it and renaming that over
 * the target. A StagedFile is created first, filled by write, read back by read_all for checking,
 * and put in place by commit. The object owns the descriptor throughout and the temporary path
 * until the rename succeeds, so dropping it earlier removes the file. The system calls for
 * creating and renaming come in through FileOps, and errors are reported from errno.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "updater/updater.h"

namespace corvanel::updater {
namespace {

std::string install_error(const std::string& why) {
  return "Update cannot be installed: " + why;
}

}  // namespace

FileOps system_file_ops() {
  // mkostemp replaces the X's in the string it is given, so the template is taken by reference and
  // carries the real name back.
  return FileOps{
      [](std::string& path_template) { return ::mkostemp(path_template.data(), O_CLOEXEC); },
      [](const std::string& from, const std::string& to) {
        return ::rename(from.c_str(), to.c_str());
      }};
}

StagedFile::StagedFile(std::string path, std::string target, int fd, FileOps ops)
    : path_(std::move(path)), target_(std::move(target)), fd_(fd), ops_(std::move(ops)) {}

StagedFile::~StagedFile() {
  if (fd_ >= 0) ::close(fd_);
  // Once renamed, the staged path no longer belongs to this object, so it is unlinked only while
  // uncommitted.
  if (!committed_) ::unlink(path_.c_str());
}

std::expected<std::unique_ptr<StagedFile>, std::string> StagedFile::create(
    const std::string& target, const FileOps& ops) {
  const std::filesystem::path target_path(target);
  // For "/opt/app/tool" the directory is "/opt/app" and the template
  // "/opt/app/.tool.update-XXXXXX"; a bare "tool" has no directory and is refused.
  const std::string dir = target_path.parent_path().string();
  if (target.empty() || dir.empty()) return std::unexpected(install_error("no executable path"));
  // Beside the target, so the final rename stays on one file system and is atomic.
  std::string path = dir + "/." + target_path.filename().string() + ".update-XXXXXX";
  const int fd = ops.make_staging(path);
  if (fd < 0) {
    const int error = errno;
    if (error == EACCES || error == EPERM || error == EROFS) {
      return std::unexpected(install_error(dir + " is not writable"));
    }
    return std::unexpected(install_error(std::strerror(error)));
  }
  return std::unique_ptr<StagedFile>(new StagedFile(std::move(path), target, fd, ops));
}

std::expected<void, std::string> StagedFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    // One call may take only part of the data: if 4 of 10 bytes are accepted, the view shrinks to
    // the other 6 and the loop goes on.
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected(install_error(std::strerror(errno)));
    bytes.remove_prefix(static_cast<std::size_t>(n));
    size_ += static_cast<std::uint64_t>(n);
  }
  return {};
}

std::expected<void, std::string> StagedFile::read_all(
    const std::function<void(std::string_view)>& sink) {
  char buffer[1 << 16];
  off_t offset = 0;
  while (true) {
    // pread takes its own offset, so reading starts at byte 0 although write left the file
    // position at the end.
    const ssize_t n = ::pread(fd_, buffer, sizeof buffer, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(install_error(std::strerror(errno)));
    if (n == 0) break;
    sink(std::string_view(buffer, static_cast<std::size_t>(n)));
    offset += n;
  }
  // A file that shrank or grew is refused: with 5000 bytes written, reading back 4096 is an error.
  if (static_cast<std::uint64_t>(offset) != size_) {
    return std::unexpected(install_error("the staged package changed while it was checked"));
  }
  return {};
}

std::expected<void, std::string> StagedFile::commit() {
  // mkostemp creates the file for its owner alone, hence the mode change. Syncing before the
  // rename keeps a crash from leaving the target's name on incomplete data.
  if (::fchmod(fd_, 0755) != 0 || ::fsync(fd_) != 0) {
    return std::unexpected(install_error(std::strerror(errno)));
  }
  if (ops_.rename(path_, target_) != 0) return std::unexpected(install_error(std::strerror(errno)));
  committed_ = true;
  // The directory entry itself must reach the disk too, or a crash could bring the old one back.
  const std::string dir = std::filesystem::path(target_).parent_path().string();
  if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

}  // namespace corvanel::updater
