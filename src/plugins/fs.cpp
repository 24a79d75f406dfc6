/*
 * Carries out the pages' file commands. Commands that take a path first pass it through
 * scoped_path and then operate only on the resolved path it returns. fs_open puts its descriptor
 * into the ResourceTable and gives the page a number, which fs_write and resources_close accept
 * without checking a path again. The table shares ownership of each descriptor with whoever is
 * using it, so closing a number does not cut off a write in progress.
 */
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/file_descriptor.h"
#include "plugins/args.h"
#include "plugins/plugins.h"

namespace corvanel::plugins {
namespace {

namespace fs = std::filesystem;

struct Target {
  std::string text;  // as the page wrote it, for error texts
  fs::path path;     // checked and resolved: the one to operate on
};

// The first grant whose scope accepts the path decides. Grants without a scope id, or with one the
// authority does not know, are passed over, so with no usable grant every path is forbidden.
std::expected<Target, std::string> scoped_path(const FsAccess& a, const Json& payload) {
  if (!payload.is_object() || !payload.contains("path") || !payload["path"].is_string()) {
    return std::unexpected(std::string("missing path"));
  }
  const std::string text = payload["path"].get<std::string>();
  for (const access::Grant& grant : a.grants) {
    if (!grant.scope_id) continue;
    const access::PathScope* scope = a.authority.scope(*grant.scope_id);
    if (scope == nullptr) continue;
    // A refusal by one scope is not reported, since a later grant may still allow the path.
    if (auto ok = access::check_path(*scope, a.dirs, text)) return Target{text, *ok};
  }
  return std::unexpected(fmt::format("forbidden path: {}", text));
}

// One bad element fails the whole array: 256, -1 and 1.5 are all refused. An empty array is valid
// and gives no bytes.
std::expected<std::string, std::string> bytes_of(const Json& payload) {
  if (!payload.contains("data") || !payload["data"].is_array()) {
    return std::unexpected(std::string("data must be an array of bytes"));
  }
  std::string out;
  out.reserve(payload["data"].size());
  for (const Json& b : payload["data"]) {
    const auto value = whole_number(b);
    if (!value || *value > 255)
      return std::unexpected(std::string("data must be an array of bytes"));
    out.push_back(static_cast<char>(*value));
  }
  return out;
}

// Reads errno when it runs, so it belongs directly after the call that failed.
std::string os_error(std::string_view what, std::string_view path) {
  return fmt::format("failed to {} {}: {}", what, path, std::strerror(errno));
}

// A value of another type, such as 1 or "true", counts as absent and gives the fallback, not an
// error.
bool option(const Json& options, const char* name, bool fallback) {
  return options.is_object() && options.contains(name) && options[name].is_boolean()
             ? options[name].get<bool>()
             : fallback;
}

// Flags after the open options of the fs plug-in (read, write, append, truncate, create,
// createNew). The last component is never followed, so a link put there after the scope check
// cannot redirect the write.
int open_flags(const Json& o) {
  // append implies write, and read defaults to true only when neither is asked for. No options
  // give O_RDONLY, append alone gives O_WRONLY with O_APPEND, and read with write gives O_RDWR.
  const bool append = option(o, "append", false);
  const bool write = option(o, "write", false) || append;
  const bool read = option(o, "read", !write);
  int flags = O_CLOEXEC | O_NOFOLLOW;
  flags |= read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  if (append) flags |= O_APPEND;
  if (option(o, "truncate", false)) flags |= O_TRUNC;
  if (option(o, "create", false)) flags |= O_CREAT;
  // O_EXCL has a defined effect only together with O_CREAT, so createNew sets both even when
  // create is absent.
  if (option(o, "createNew", false)) flags |= O_CREAT | O_EXCL;
  return flags;
}

std::expected<std::uint32_t, std::string> rid_of(const Json& payload) {
  const auto rid = whole_number(payload, "rid");
  if (!rid) return std::unexpected(std::string("missing resource id"));
  // Checked before narrowing, since 4294967296 would otherwise turn into 0 and name another
  // resource.
  if (*rid > UINT32_MAX) return std::unexpected(fmt::format("resource id {} is invalid", *rid));
  return static_cast<std::uint32_t>(*rid);
}

}  // namespace

Result fs_read_file(const FsAccess& a, const Json& payload) {
  auto target = scoped_path(a, payload);
  if (!target) return std::unexpected(target.error());
  UniqueFd fd(::open(target->path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return std::unexpected(os_error("read", target->text));
  std::vector<std::uint8_t> bytes;
  char buf[65536];
  // A read may return fewer bytes than asked for, so only 0 ends the loop. A read interrupted by a
  // signal is repeated.
  while (true) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(os_error("read", target->text));
    if (n == 0) break;
    bytes.insert(bytes.end(), buf, buf + n);
  }
  // Becomes a JSON array of numbers, the same form that bytes_of accepts for writing.
  return Json(bytes);
}

Result fs_write_file(const FsAccess& a, const Json& payload) {
  auto target = scoped_path(a, payload);
  if (!target) return std::unexpected(target.error());
  // The data is converted before the file is opened, because opening with O_TRUNC would already
  // have emptied the file when bad data was found.
  auto data = bytes_of(payload);
  if (!data) return std::unexpected(data.error());
  const Json options = payload.value("options", Json::object());
  int flags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW;
  // Without append the old content is always dropped. Unlike in fs_open, create is on unless the
  // page turns it off.
  flags |= option(options, "append", false) ? O_APPEND : O_TRUNC;
  if (option(options, "create", true)) flags |= O_CREAT;
  if (option(options, "createNew", false)) flags |= O_CREAT | O_EXCL;
  UniqueFd fd(::open(target->path.c_str(), flags, 0644));
  if (!fd || !write_all(fd.get(), *data)) return std::unexpected(os_error("write", target->text));
  return nullptr;
}

Result fs_exists(const FsAccess& a, const Json& payload) {
  auto target = scoped_path(a, payload);
  if (!target) return std::unexpected(target.error());
  std::error_code ec;
  // With an error code passed in, exists does not throw; a path that cannot be examined counts as
  // not existing.
  return fs::exists(target->path, ec);
}

Result fs_mkdir(const FsAccess& a, const Json& payload) {
  auto target = scoped_path(a, payload);
  if (!target) return std::unexpected(target.error());
  const bool recursive = option(payload.value("options", Json::object()), "recursive", false);
  std::error_code ec;
  // An existing directory is fine for the recursive form. For the plain form create_directory
  // returns false without an error in that case, so the error is set by hand.
  if (recursive) {
    fs::create_directories(target->path, ec);
  } else if (!fs::create_directory(target->path, ec) && !ec) {
    ec = std::make_error_code(std::errc::file_exists);
  }
  if (ec)
    return std::unexpected(fmt::format("failed to create {}: {}", target->text, ec.message()));
  return nullptr;
}

Result fs_open(const FsAccess& a, ResourceTable& table, const Json& payload) {
  auto target = scoped_path(a, payload);
  if (!target) return std::unexpected(target.error());
  UniqueFd fd(
      ::open(target->path.c_str(), open_flags(payload.value("options", Json::object())), 0644));
  if (!fd) return std::unexpected(os_error("open", target->text));
  // release gives up this function's ownership, so from here on the table is what closes the
  // descriptor.
  return table.add_file(fd.release());
}

Result fs_write(ResourceTable& table, const Json& payload) {
  auto id = rid_of(payload);
  if (!id) return std::unexpected(id.error());
  const std::uint32_t rid = *id;
  // Holding this pointer until the return keeps the descriptor open, even if resources_close
  // removes the id on another thread during the write.
  auto file = table.file(rid);
  if (!file) return std::unexpected(fmt::format("resource id {} is invalid", rid));
  auto data = bytes_of(payload);
  if (!data) return std::unexpected(data.error());
  if (!write_all(*file, *data))
    return std::unexpected(os_error("write", fmt::format("resource {}", rid)));
  return data->size();
}

Result resources_close(ResourceTable& table, const Json& payload) {
  auto id = rid_of(payload);
  if (!id) return std::unexpected(id.error());
  const std::uint32_t rid = *id;
  // The id is gone after the first close, so closing it twice is an error.
  if (!table.close(rid)) return std::unexpected(fmt::format("resource id {} is invalid", rid));
  return nullptr;
}

std::uint32_t ResourceTable::add_file(int fd) {
  // The deleter closes the descriptor when the last holder lets go, be it the table or a running
  // fs_write. Otherwise the system could give the same descriptor number to another file in the
  // middle of a write.
  std::shared_ptr<const int> owned(new int(fd), [](const int* p) {
    ::close(*p);
    delete p;
  });
  std::lock_guard lock(mutex_);
  const std::uint32_t id = next_id_++;
  files_[id] = std::move(owned);
  return id;
}

std::shared_ptr<const int> ResourceTable::file(std::uint32_t rid) const {
  std::lock_guard lock(mutex_);
  auto it = files_.find(rid);
  return it == files_.end() ? nullptr : it->second;
}

bool ResourceTable::close(std::uint32_t rid) {
  std::lock_guard lock(mutex_);
  // Drops only the table's share, and false means the id was not there.
  return files_.erase(rid) > 0;
}

}  // namespace corvanel::plugins
