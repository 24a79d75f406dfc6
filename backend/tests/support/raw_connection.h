// A plain TCP connection to a loopback port, for tests that must send what an HTTP client
// library would not: requests without a length, partial headers, endless bodies.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvanel::backend::test_support {

class RawConnection {
 public:
  // Connects to 127.0.0.1:`port`; throws when it cannot.
  explicit RawConnection(std::uint16_t port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  // Sends all of `bytes`; false once the peer has closed or reset the connection.
  bool send_all(std::string_view bytes);
  // What arrives until the peer closes or `timeout` passes; stops early once a whole HTTP
  // response (headers and a Content-Length body) is in.
  std::string read_response(std::chrono::milliseconds timeout);
  // How long until the peer closed the connection, or nothing when it stayed open for `timeout`.
  std::optional<std::chrono::milliseconds> wait_closed(std::chrono::milliseconds timeout);

 private:
  int fd_ = -1;
};

}  // namespace corvanel::backend::test_support
