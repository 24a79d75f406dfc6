/*
 * Spawns a program in a temp folder of its own, polls its log until the ready pattern yields a
 * port, and ends it on destruction. The constructor either learns the port or throws, so a
 * finished object has one. pid_ is positive only while there is a child left to reap; end()
 * depends on that to signal and wait no more than once.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <regex>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "support/temp_dir.h"
#include "support/text_file.h"

extern char** environ;

namespace corvanel::backend::test_support {

ChildProcess::ChildProcess(std::vector<std::string> argv, std::vector<std::string> extra_env,
                           const std::string& ready, int timeout_seconds) {
  folder_ = corvanel::test_support::make_temp_dir("corvanel-child");
  if (folder_.empty()) throw std::runtime_error("cannot make a temp folder");
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    // Compares only the names before '=', so an inherited "PORT=1" gives way to an extra "PORT=2"
    // and the child does not get the name twice.
    const bool replaced = std::any_of(extra_env.begin(), extra_env.end(), [&](const auto& extra) {
      return entry.substr(0, entry.find('=')) == std::string_view(extra).substr(0, extra.find('='));
    });
    if (!replaced) env.emplace_back(entry);
  }
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  // Filled only once env is complete: these pointers lead into its strings, and adding an entry
  // could move them.
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  // Output goes to a file in the private folder: a pipe left unread would stall the process,
  // and a closed one would end it on its next log line.
  const std::filesystem::path log = folder_ / "output.log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Must come after the open, so that both streams share the log file and its write position.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  posix_spawn_file_actions_addchdir_np(&actions, folder_.c_str());
  const int spawned = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    pid_ = -1;
    // A constructor that throws gets no destructor call, so the folder has to be removed here.
    end();
    throw std::runtime_error("cannot start " + argv[0]);
  }

  const std::regex pattern(ready);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  std::string text;
  while (port_ == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    text = output();
    std::smatch match;
    // The pattern needs a first group that matches the port's digits. It is searched in the whole
    // log so far, so earlier lines do no harm.
    if (std::regex_search(text, match, pattern)) port_ = std::stoi(match[1].str());
    // waitpid gives 0 while the child runs. When it gives the pid, the child has been reaped and
    // the number may be reused, so pid_ is cleared before end() could signal it.
    if (port_ == 0 && ::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
  }
  if (port_ == 0) {
    end();
    throw std::runtime_error(argv[0] + " did not get ready: " + text);
  }
}

ChildProcess::~ChildProcess() {
  end();
}

std::string ChildProcess::output() const {
  return corvanel::test_support::read_text_file((folder_ / "output.log").string());
}

// Waits for the child to exit before removing the folder it writes to. The wait has no time limit,
// so a child must act on SIGTERM. File errors go to the error code instead of being thrown,
// because the destructor calls this.
void ChildProcess::end() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  std::error_code ignored;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

}  // namespace corvanel::backend::test_support
