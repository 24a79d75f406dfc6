/*
 * Starts the blob emulator as a child process, passing it an account name and a newly made key
 * through its environment, and builds the endpoint URL from the port it reports. The program is
 * located and checked first, so a missing installation gives a message that says what to run.
 */
#include "support/azurite.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "support/service_harness.h"

namespace corvanel::backend::test_support {
namespace {

std::filesystem::path azurite_program() {
  // A variable that is set but empty counts as not set.
  if (const char* given = std::getenv("CORVANEL_AZURITE_BLOB"); given && *given) return given;
  return std::filesystem::path(CORVANEL_SOURCE_DIR) / "devstack/node_modules/.bin/azurite-blob";
}

}  // namespace

Azurite::Azurite(std::string account) : account_(std::move(account)), key_(make_account_key()) {
  const auto program = azurite_program();
  if (!std::filesystem::exists(program)) {
    throw std::runtime_error("the blob emulator is not installed at " + program.string() +
                             " (run scripts/setup)");
  }
  // Port 0 lets the system pick a free port; the group in the pattern captures it from the
  // emulator's own log line.
  process_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{program.string(), "--blobHost", "127.0.0.1", "--blobPort", "0",
                               "--inMemoryPersistence", "--extentMemoryLimit", "256",
                               "--disableTelemetry"},
      std::vector<std::string>{"AZURITE_ACCOUNTS=" + account_ + ":" + key_},
      R"(listens on http://127\.0\.0\.1:(\d+))");
}

std::string Azurite::endpoint() const {
  return "http://127.0.0.1:" + std::to_string(port()) + "/" + account_;
}

}  // namespace corvanel::backend::test_support
