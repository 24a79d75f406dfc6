// The backend service as its own process (the corvanel-backend executable) on a free loopback
// port, with the test identity's key set and a private blob emulator: for tests that watch the
// process itself (its memory, whether it survives a request) rather than the code in theirs.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "support/azurite.h"
#include "support/child_process.h"
#include "support/test_identity.h"

namespace corvanel::backend::test_support {

class BackendProcess {
 public:
  // `request_read_seconds`: how long the service lets one request's headers and body take.
  BackendProcess(const Azurite& azurite, TestIdentity& identity, int request_read_seconds);

  std::uint16_t port() const { return static_cast<std::uint16_t>(process_->port()); }
  // Whether the process still runs.
  bool running() const;
  // The most resident memory the process has held so far (VmHWM), in bytes; 0 when unknown.
  std::size_t peak_resident_bytes() const;
  std::string output() const { return process_->output(); }

 private:
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace corvanel::backend::test_support
