#include "support/azurite.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/service_harness.h"
#include "support/temp_dir.h"
#include "support/text_file.h"

extern char** environ;

namespace corvanel::backend::test_support {
namespace {

std::filesystem::path azurite_program() {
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
  folder_ = corvanel::test_support::make_temp_dir("corvanel-azurite");
  if (folder_.empty()) throw std::runtime_error("cannot make a temp folder");
  // Its output goes to a file in the private folder: a pipe left unread would stall it, and a
  // closed one would kill it on its next log line.
  const std::filesystem::path log = folder_ / "azurite.log";

  std::vector<std::string> args = {program.string(),      "--blobHost", "127.0.0.1",
                                   "--blobPort",          "0",          "--inMemoryPersistence",
                                   "--extentMemoryLimit", "256",        "--disableTelemetry"};
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string_view(*e).starts_with("AZURITE_ACCOUNTS=")) continue;
    env.emplace_back(*e);
  }
  env.push_back("AZURITE_ACCOUNTS=" + account_ + ":" + key_);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  // The emulator's working folder is the private temp folder, so nothing lands in the tree.
  posix_spawn_file_actions_addchdir_np(&actions, folder_.c_str());
  const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    throw std::runtime_error("cannot start the blob emulator");
  }

  // It prints "... successfully listens on http://127.0.0.1:<port>" once ready.
  static const std::regex kReady(R"(listens on http://127\.0\.0\.1:(\d+))");
  std::string output;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (port_ == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    output = corvanel::test_support::read_text_file(log.string());
    std::smatch match;
    if (std::regex_search(output, match, kReady)) port_ = std::stoi(match[1].str());
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
  }
  if (port_ == 0) {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    throw std::runtime_error("the blob emulator did not start: " + output);
  }
}

Azurite::~Azurite() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::string Azurite::endpoint() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/" + account_;
}

}  // namespace corvanel::backend::test_support
