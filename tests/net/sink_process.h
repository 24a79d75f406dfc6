// The telemetry sink (devstack/telemetry) as a child process on a free loopback port, stopped when
// the object goes away.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

// Runs a program with its standard output on a pipe, waits for its first line and takes the port
// from it. Once construction ends with a nonzero port() the child has announced itself; the
// destructor sends SIGTERM and waits for it to exit. `environ` hands the child the parent's
// environment.
extern char** environ;

namespace corvanel::test_support {

class SinkProcess {
 public:
  // Starts `executable` with --port 0 and the extra arguments; port() is 0 when it did not start.
  SinkProcess(const std::string& executable, std::vector<std::string> extra) {
    int out[2];
    if (::pipe(out) != 0) return;
    std::vector<std::string> args{executable, "--port", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    // argv points into the strings of `args`, so `args` must not change from here until the spawn.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const int rc =
        ::posix_spawn(&pid_, executable.c_str(), &actions, nullptr, argv.data(), environ);
    // The parent gives up its write end below; while it stayed open, a child that exited silently
    // would leave fgets waiting for ever.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
      pid_ = -1;
      ::close(out[0]);
      return;
    }
    // "listening 127.0.0.1:<port>"
    FILE* stream = ::fdopen(out[0], "r");
    char line[256] = {};
    if (stream != nullptr && std::fgets(line, sizeof line, stream) != nullptr) {
      const std::string text(line);
      const auto colon = text.rfind(':');
      if (text.starts_with("listening ") && colon != std::string::npos) {
        port_ = std::stoi(text.substr(colon + 1));
      }
    }
    if (stream != nullptr) std::fclose(stream);
  }
  SinkProcess(const SinkProcess&) = delete;
  SinkProcess& operator=(const SinkProcess&) = delete;
  ~SinkProcess() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace corvanel::test_support
