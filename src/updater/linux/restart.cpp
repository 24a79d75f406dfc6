// The restart: this process image is replaced by the installed executable.
#include <fcntl.h>
#include <gio/gio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "base/base.h"
#include "updater/updater.h"

namespace corvanel::updater {
namespace {

// Gives up the application's well-known bus name and waits for the bus to confirm, so the new
// image registers as the primary instance instead of handing its launch to this dying one.
void release_instance_name() {
  GApplication* app = g_application_get_default();
  if (app == nullptr) return;
  GDBusConnection* bus = g_application_get_dbus_connection(app);
  const char* id = g_application_get_application_id(app);
  if (bus == nullptr || id == nullptr) return;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
      g_variant_new("(s)", id), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      nullptr);
  if (reply != nullptr) g_variant_unref(reply);
  g_dbus_connection_flush_sync(bus, nullptr, nullptr);
}

// For kernels without close_range's flag: the same, one open descriptor at a time.
void mark_descriptors_close_on_exec() {
  std::error_code ec;
  std::vector<int> fds;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    const int fd = std::atoi(entry.path().filename().c_str());
    if (fd > 2) fds.push_back(fd);
  }
  for (int fd : fds) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

}  // namespace

std::expected<void, std::string> restart_process(const RestartTarget& target) {
  const auto fail = [](const std::string& why) {
    return std::unexpected("The application cannot restart: " + why);
  };
  if (target.executable.empty()) return fail("its executable is not known");
  if (::access(target.executable.c_str(), X_OK) != 0) {
    return fail(target.executable + ": " + std::strerror(errno));
  }
  release_instance_name();
  std::fflush(nullptr);
  // The window's web processes and every other connection must not live on in the new image.
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) mark_descriptors_close_on_exec();
  const std::string argv0 = target.argv0.empty() ? target.executable : target.argv0;
  char* argv[] = {const_cast<char*>(argv0.c_str()), nullptr};
  ::execv(target.executable.c_str(), argv);
  return fail(std::strerror(errno));
}

void request_restart(RestartTarget target, std::function<void(std::string)> on_failure) {
  invoke_on_main_loop([target = std::move(target), on_failure = std::move(on_failure)] {
    auto restarted = restart_process(target);
    if (!restarted && on_failure) on_failure(restarted.error());
  });
}

}  // namespace corvanel::updater
