// corvanel-backend: the backend service as a process. Settings come from the environment (see
// settings_from_environment); the listening address from CORVANEL_BACKEND_HOST and
// CORVANEL_BACKEND_PORT.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "server/server.h"

namespace {

corvanel::backend::Service* g_service = nullptr;

extern "C" void on_signal(int) {
  // httplib's stop() only flips flags and shuts the listening socket down.
  if (g_service != nullptr) g_service->stop();
}

std::optional<std::string> from_environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

int main() {
  auto settings = corvanel::backend::settings_from_environment(from_environment);
  if (!settings) {
    std::fprintf(stderr, "corvanel-backend: %s\n", settings.error().c_str());
    return 2;
  }
  const std::string host = from_environment("CORVANEL_BACKEND_HOST").value_or("127.0.0.1");
  const std::string port_text = from_environment("CORVANEL_BACKEND_PORT").value_or("47110");
  int port = 0;
  try {
    port = std::stoi(port_text);
  } catch (const std::exception&) {
    port = -1;
  }
  if (port < 0 || port > 65535) {
    std::fprintf(stderr, "corvanel-backend: CORVANEL_BACKEND_PORT is not a port\n");
    return 2;
  }
  corvanel::backend::Service service(std::move(*settings));
  // The blob store may still be starting next to us (the local stack starts both at once).
  std::expected<void, std::string> storage;
  for (int attempt = 0; attempt < 60; ++attempt) {
    storage = service.prepare_storage();
    if (storage) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  if (!storage) {
    std::fprintf(stderr, "corvanel-backend: %s\n", storage.error().c_str());
    return 1;
  }
  g_service = &service;
  std::signal(SIGTERM, on_signal);
  std::signal(SIGINT, on_signal);
  auto ran = service.run(host, static_cast<std::uint16_t>(port), [&host](std::uint16_t bound) {
    std::fprintf(stderr, "corvanel-backend: listening on %s:%d\n", host.c_str(), bound);
  });
  g_service = nullptr;
  if (!ran) {
    std::fprintf(stderr, "corvanel-backend: %s\n", ran.error().c_str());
    return 1;
  }
  return 0;
}
