// The start-up record of the process tests' variant of the program: one JSON line per handler
// call, appended to the file named by CORVANEL_TEST_EVENTS (nothing when it is unset). The record
// holds callback URLs with their codes, so only test programs ever write it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "app/app.h"

namespace corvanel::test_support {

inline app::EventRecord file_event_record() {
  const char* path = std::getenv("CORVANEL_TEST_EVENTS");
  if (path == nullptr || *path == '\0') return {};
  return [file = std::string(path)](const Json& event) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string line = dump_json(event) + "\n";
    [[maybe_unused]] auto written = ::write(fd, line.data(), line.size());
    ::close(fd);
  };
}

}  // namespace corvanel::test_support
