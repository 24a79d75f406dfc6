// The restart: this process image is replaced by the installed executable.
#include <gio/gio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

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
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  const std::string argv0 = target.argv0.empty() ? target.executable : target.argv0;
  char* argv[] = {const_cast<char*>(argv0.c_str()), nullptr};
  ::execv(target.executable.c_str(), argv);
  return fail(std::strerror(errno));
}

void request_restart(RestartTarget target, std::function<void(std::string)> on_failure) {
  struct Job {
    RestartTarget target;
    std::function<void(std::string)> on_failure;
  };
  auto* job = new Job{std::move(target), std::move(on_failure)};
  GSource* source = g_idle_source_new();
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        auto* j = static_cast<Job*>(data);
        auto restarted = restart_process(j->target);
        if (!restarted && j->on_failure) j->on_failure(restarted.error());
        return G_SOURCE_REMOVE;
      },
      job, [](gpointer data) { delete static_cast<Job*>(data); });
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

}  // namespace corvanel::updater
