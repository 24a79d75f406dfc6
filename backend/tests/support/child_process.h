// A helper process for a test (the blob emulator, the local design tool): started with extra
// environment variables in a private working folder, its output kept in a log file there, and
// considered ready when a line of its output gives the port it listens on. Ended (SIGTERM) and
// its folder removed on destruction.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace corvanel::backend::test_support {

class ChildProcess {
 public:
  // `ready` is a regex whose first group is the port. Throws with the output when the process
  // exits or does not get ready within `timeout_seconds`.
  ChildProcess(std::vector<std::string> argv, std::vector<std::string> extra_env,
               const std::string& ready, int timeout_seconds = 90);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::filesystem::path& folder() const { return folder_; }
  std::string output() const;

 private:
  void end();

  std::filesystem::path folder_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace corvanel::backend::test_support
