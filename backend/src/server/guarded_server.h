// The HTTP server the service listens with: httplib's server, whose parsing and routing it keeps,
// with each connection served by a loop of our own so that a client cannot hold a serving thread
// or memory for as long as it likes:
// - reading one request, headers and body together, ends at a fixed time after it began (for the
//   first request of a connection, after the connection was taken up), however slowly the bytes
//   trickle in; the headers may take at most a fixed number of bytes;
// - a request whose body was not read to its end (refused before it, or too long) closes its
//   connection after the answer, so the rest of that body is never read as a next request; the
//   answer is sent first and the unread input drained briefly, so the client still receives it;
// - the serving pool is large enough that clients held up to that bound leave room for others.
//
// Thread-safety: like httplib::Server. The note_* functions and read_body() are called from the
// pre-routing handler or a request handler, on the thread that serves that request.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace corvanel::backend {

struct ReadLimits {
  // From the start of a request (the connection's start for its first one) to the last byte of
  // its body.
  std::chrono::milliseconds request_time{10000};
  std::size_t header_bytes = 64 * 1024;
  std::size_t threads = 64;
};

class GuardedServer : public httplib::Server {
 public:
  explicit GuardedServer(ReadLimits limits);

  // Binds `host`:`port` (0: any free port) and listens with the deepest queue the system allows.
  // Returns the bound port, or -1.
  int bind_listening(const std::string& host, std::uint16_t port);

 private:
  bool process_and_close_socket(socket_t sock) override;

  ReadLimits limits_;
};

// Whether a body follows the request's headers (a Transfer-Encoding, or a Content-Length that is
// not 0).
bool has_body(const httplib::Request& request);

// Tells the connection loop that the headers of the request now served are complete and whether
// a body follows them. Call once per request, from the pre-routing handler.
void note_headers_read(bool body_follows);

// A refusal of the body's framing before any of it is read: 415 for a Content-Encoding (the
// service reads only plain JSON, and a compressed body may grow a thousandfold in memory) or a
// multipart body, 501 for a transfer coding other than chunked, 400 for an unreadable
// Content-Length, 413 for a Content-Length above `limit`. Empty when the body may be read.
struct BodyRefusal {
  int status;
  std::string detail;
};
std::optional<BodyRefusal> refuse_body_framing(const httplib::Request& request, std::size_t limit);

// Reads the whole body through `reader`, keeping at most `limit` bytes however it is framed:
// 413 when it is longer (reading stops there), 400 when it did not arrive in time, the client
// went away or its chunks are malformed.
std::expected<std::string, BodyRefusal> read_body(const httplib::ContentReader& reader,
                                                  std::size_t limit);

}  // namespace corvanel::backend
