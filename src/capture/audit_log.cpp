// The capture audit log: one JSON line per capture step, appended to a file in the application's
// log folder. The file is opened for each entry and synced before the entry counts as written;
// one lock covers the path and the write, so entries of concurrent captures never interleave.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "base/base.h"
#include "base/file_descriptor.h"
#include "capture/capture.h"
#include "capture/internal/audit_record.h"
#include "url/url.h"

#ifndef CORVANEL_APP_VERSION
#error "CORVANEL_APP_VERSION comes from config/app.json through CMake"
#endif

namespace corvanel::capture {
namespace {

namespace fs = std::filesystem;

// The log records which pages a user captured, so only the user may read it.
constexpr mode_t kFileMode = 0600;
constexpr std::string_view kPlatform = "Linux";

// The path stays empty until init_audit_log succeeds, which is how audit_log recognises a missing
// set-up. Read or change it only with the mutex held.
struct AuditLogPath {
  std::mutex mutex;
  std::optional<fs::path> path;
};

// A function-local static is built on first use, and the language makes that safe when several
// threads arrive together.
AuditLogPath& audit_log_path() {
  static AuditLogPath state;
  return state;
}

std::string system_error_text(int error) {
  return std::system_category().message(error);
}

// Writes all of `text` with one write call; the file is opened with O_APPEND, so the line lands
// whole at the end. A short write (a full disk) is an error, not a retry that could split it.
std::expected<void, std::string> write_once(int fd, std::string_view text) {
  // A write interrupted by a signal before any byte was transferred returns -1 with EINTR, so
  // repeating it cannot duplicate part of a line.
  ssize_t written;
  do {
    written = ::write(fd, text.data(), text.size());
  } while (written < 0 && errno == EINTR);
  if (written < 0) return std::unexpected(system_error_text(errno));
  if (static_cast<std::size_t>(written) != text.size()) {
    // A short write counts as success for the system call and sets no errno, so the error text has
    // to be chosen here.
    return std::unexpected(system_error_text(ENOSPC));
  }
  return {};
}

}  // namespace

std::string_view audit_action_name(AuditAction action) {
  switch (action) {
    case AuditAction::kCaptureInitiated:
      return "capture_initiated";
    case AuditAction::kAuthenticationRequired:
      return "authentication_required";
    case AuditAction::kAuthenticationCompleted:
      return "authentication_completed";
    case AuditAction::kSnapshotCaptured:
      return "snapshot_captured";
    case AuditAction::kOperationFailed:
      return "operation_failed";
    case AuditAction::kWebViewClosed:
      return "web_view_closed";
  }
  // Reached only by a value outside the enumerators. Without a default label, compilers can warn
  // when a new action has no case above.
  return "operation_failed";
}

std::string audit_timestamp(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto since_epoch = duration_cast<nanoseconds>(time.time_since_epoch());
  // floor rounds towards the past, where duration_cast would round towards zero. Half a second
  // before 1970 gives second -1 and 500,000,000 ns, so the fraction is never negative and the time
  // prints as 23:59:59.500Z.
  const auto seconds_part = floor<seconds>(since_epoch);
  const auto nanos = (since_epoch - seconds_part).count();
  const std::time_t whole = static_cast<std::time_t>(seconds_part.count());
  std::tm utc{};
  ::gmtime_r(&whole, &utc);
  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", utc.tm_year + 1900,
                                 utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  // The fraction has 0, 3, 6 or 9 digits, the fewest that lose nothing: 120,000,000 ns prints as
  // .120Z and 120,500,000 ns as .120500Z. The tests must run from coarse to fine, since a whole
  // number of milliseconds also passes the microsecond test.
  if (nanos % 1'000'000'000 == 0) return text + "Z";
  if (nanos % 1'000'000 == 0) return text + fmt::format(".{:03}Z", nanos / 1'000'000);
  if (nanos % 1'000 == 0) return text + fmt::format(".{:06}Z", nanos / 1'000);
  return text + fmt::format(".{:09}Z", nanos);
}

// Only an address that carries a user name or password is rebuilt from its parsed parts. Any other
// text is returned as it came, so parsing cannot change its spelling in the log.
std::string address_for_audit(std::string_view address) {
  std::optional<url::Url> parsed = url::parse_url(address);
  if (!parsed || (parsed->username.empty() && parsed->password.empty())) {
    return std::string(address);
  }
  parsed->username.clear();
  parsed->password.clear();
  return parsed->href();
}

// The time is a parameter and no clock, file or lock is touched here, so equal arguments give
// equal lines within one build.
std::string audit_line(std::chrono::system_clock::time_point time, std::string_view user_id,
                       std::string_view url, AuditAction action, std::string_view engine,
                       const std::optional<std::string>& environment,
                       const std::optional<std::string>& message) {
  const auto text_or_null = [](const std::optional<std::string>& value) {
    return value ? OrderedJson(*value) : OrderedJson(nullptr);
  };
  OrderedJson event = OrderedJson::object();
  event["timestamp"] = audit_timestamp(time);
  event["user_id"] = std::string(user_id);
  event["url"] = address_for_audit(url);
  event["action"] = std::string(audit_action_name(action));
  event["platform"] = std::string(kPlatform);
  event["engine"] = std::string(engine);
  event["app_version"] = CORVANEL_APP_VERSION;
  // Both optional fields are set even when absent, as null, so each entry has the same nine keys.
  event["environment"] = text_or_null(environment);
  event["error_message"] = text_or_null(message);
  // The line feed belongs to the returned string so that it goes out in the same write call as the
  // entry.
  return dump_json(event) + "\n";
}

// The folder is made before the lock is taken, so slow disk work does not hold up entries being
// written. If it fails, the earlier path stays in force.
std::expected<void, std::string> init_audit_log(const fs::path& directory) {
  if (auto created = create_private_folders(directory); !created) {
    return std::unexpected("Failed to create audit log directory: " + created.error());
  }
  AuditLogPath& state = audit_log_path();
  std::lock_guard lock(state.mutex);
  state.path = directory / kAuditLogFileName;
  return {};
}

std::expected<void, std::string> audit_log(std::string_view user_id, std::string_view url,
                                           AuditAction action, std::string_view engine,
                                           const std::optional<std::string>& environment,
                                           const std::optional<std::string>& message) {
  // Taken before waiting for the lock, so the entry carries the time of the call. Lines follow the
  // order in which threads get the lock, so neighbouring timestamps can be slightly out of order.
  const auto now = std::chrono::system_clock::now();
  AuditLogPath& state = audit_log_path();
  std::lock_guard lock(state.mutex);
  if (!state.path) {
    return std::unexpected(std::string("Audit log not initialized. Call init_audit_log first."));
  }
  // The mode applies only when this call creates the file; an existing file keeps its permissions.
  // O_CLOEXEC keeps the descriptor out of programs the process starts.
  const UniqueFd file(
      ::open(state.path->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kFileMode));
  if (!file) return std::unexpected("Failed to open audit log: " + system_error_text(errno));
  const std::string line = audit_line(now, user_id, url, action, engine, environment, message);
  if (auto written = write_once(file.get(), line); !written) {
    return std::unexpected("Failed to write audit log: " + written.error());
  }
  // The line has already been handed to the system at this point, so an error here does not mean
  // it is absent from the file; a caller that repeats the entry may log it twice.
  if (::fsync(file.get()) != 0) {
    return std::unexpected("Failed to sync audit log: " + system_error_text(errno));
  }
  return {};
}

}  // namespace corvanel::capture
