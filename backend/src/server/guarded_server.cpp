#include "server/guarded_server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "server/capped_text.h"

namespace corvanel::backend {
namespace {

using Clock = std::chrono::steady_clock;

// After an answer to a request whose body was left unread, the client may still be sending it;
// closing at once would reset the connection and could discard the answer on its way. Read and
// drop what still arrives for this long, or this much, first.
constexpr auto kLingerTime = std::chrono::milliseconds(1000);
constexpr std::size_t kLingerBytes = 4 << 20;

int poll_for(int fd, short events, Clock::duration wait) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wait).count();
  pollfd entry{fd, events, 0};
  while (true) {
    const int ready = ::poll(&entry, 1, static_cast<int>(std::max<long long>(ms, 0)));
    if (ready >= 0 || errno != EINTR) return ready;
  }
}

void address_of(int fd, bool peer, std::string& ip, int& port) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  const int got = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                       : ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  if (got != 0) return;
  std::array<char, NI_MAXHOST> host{};
  std::array<char, NI_MAXSERV> service{};
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host.data(), host.size(),
                    service.data(), service.size(), NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
    ip = host.data();
    port = std::atoi(service.data());
  }
}

// One connection's socket as httplib reads and writes it: buffered reads that end at the current
// request's deadline, and a cap on the header bytes until the headers are noted complete.
class ConnectionStream : public httplib::Stream {
 public:
  ConnectionStream(int fd, const ReadLimits& limits, Clock::duration read_timeout,
                   Clock::duration write_timeout)
      : fd_(fd), limits_(limits), read_timeout_(read_timeout), write_timeout_(write_timeout) {}

  // Starts a request whose reading must end by `deadline`.
  void begin_request(Clock::time_point deadline) {
    deadline_ = deadline;
    header_bytes_ = 0;
    headers_done_ = false;
    body_follows_ = false;
    body_done_ = false;
  }
  void headers_read(bool body_follows) {
    headers_done_ = true;
    body_follows_ = body_follows;
  }
  void body_read() { body_done_ = true; }
  // Whether the next bytes on the connection start a new request.
  bool headers_complete() const { return headers_done_; }
  bool request_consumed() const { return headers_done_ && (!body_follows_ || body_done_); }

  // Waits until `deadline` for input (buffered input counts).
  bool wait_for_input(Clock::time_point deadline) const {
    if (begin_ < end_) return true;
    return poll_for(fd_, POLLIN, deadline - Clock::now()) > 0;
  }

  bool is_readable() const override {
    if (begin_ < end_) return true;
    return poll_for(fd_, POLLIN, read_wait()) > 0;
  }
  bool is_writable() const override { return poll_for(fd_, POLLOUT, write_timeout_) > 0; }

  ssize_t read(char* ptr, size_t size) override {
    if (!headers_done_ && header_bytes_ >= limits_.header_bytes) return -1;
    if (begin_ == end_ && !fill()) return -1;
    std::size_t n = std::min(size, end_ - begin_);
    if (!headers_done_) {
      n = std::min(n, limits_.header_bytes - header_bytes_);
      header_bytes_ += n;
    }
    std::memcpy(ptr, buffer_.data() + begin_, n);
    begin_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    while (true) {
      const ssize_t sent = ::send(fd_, ptr, size, MSG_NOSIGNAL);
      if (sent >= 0 || errno != EINTR) return sent;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    address_of(fd_, true, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    address_of(fd_, false, ip, port);
  }
  socket_t socket() const override { return fd_; }

 private:
  Clock::duration read_wait() const {
    return std::min<Clock::duration>(read_timeout_, deadline_ - Clock::now());
  }

  bool fill() {
    if (deadline_ <= Clock::now() || poll_for(fd_, POLLIN, read_wait()) <= 0) return false;
    ssize_t n;
    do {
      n = ::recv(fd_, buffer_.data(), buffer_.size(), 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    begin_ = 0;
    end_ = static_cast<std::size_t>(n);
    return true;
  }

  int fd_;
  const ReadLimits& limits_;
  Clock::duration read_timeout_;
  Clock::duration write_timeout_;
  std::array<char, 4096> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  Clock::time_point deadline_{};
  std::size_t header_bytes_ = 0;
  bool headers_done_ = false;
  bool body_follows_ = false;
  bool body_done_ = false;
};

// The stream of the request this thread serves, so that handlers can report on it.
thread_local ConnectionStream* t_stream = nullptr;

// Sends what remains to be sent, then reads and drops what the client still sends (bounded), so
// that closing does not reset the connection under the answer.
void close_after_draining(int fd) {
  ::shutdown(fd, SHUT_WR);
  const auto until = Clock::now() + kLingerTime;
  std::array<char, 16384> sink{};
  std::size_t drained = 0;
  while (drained < kLingerBytes && poll_for(fd, POLLIN, until - Clock::now()) > 0) {
    const ssize_t n = ::recv(fd, sink.data(), sink.size(), 0);
    if (n <= 0) break;
    drained += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

template <typename Rep, typename Period>
Clock::duration seconds_and_micros(Rep seconds, Period micros) {
  return std::chrono::seconds(seconds) + std::chrono::microseconds(micros);
}

}  // namespace

GuardedServer::GuardedServer(ReadLimits limits) : limits_(limits) {
  new_task_queue = [threads = limits_.threads] { return new httplib::ThreadPool(threads); };
}

int GuardedServer::bind_listening(const std::string& host, std::uint16_t port) {
  const int bound = port == 0 ? bind_to_any_port(host) : (bind_to_port(host, port) ? port : -1);
  // httplib listens with a backlog of 5: a burst of connections beyond it would wait for the
  // clients' SYN retries, a second or more. Listening again only widens the queue.
  if (bound > 0) ::listen(svr_sock_, SOMAXCONN);
  return bound;
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
  ConnectionStream stream(sock, limits_, seconds_and_micros(read_timeout_sec_, read_timeout_usec_),
                          seconds_and_micros(write_timeout_sec_, write_timeout_usec_));
  t_stream = &stream;
  // The first request's time runs from now: a connection that sends nothing is a slow client too.
  auto deadline = Clock::now() + limits_.request_time;
  // Set when an answer went out while part of its request is still unread.
  bool unread_input = false;
  for (std::size_t left = keep_alive_max_count_; left > 0 && is_running(); --left) {
    if (!stream.wait_for_input(deadline)) break;
    stream.begin_request(deadline);
    bool closed = false;
    bool answered = false;
    try {
      answered = process_request(stream, left == 1, closed, [](httplib::Request&) {});
    } catch (const std::exception& error) {
      // Handlers catch their own failures; whatever escapes still must not end the worker.
      std::fprintf(stderr, "backend: serving a connection failed: %s\n", error.what());
    }
    unread_input = answered && stream.headers_complete() && !stream.request_consumed();
    if (!answered || closed || !stream.request_consumed()) break;
    // Between requests the connection may idle for the keep-alive time; the next request's time
    // then runs from its first byte.
    if (!stream.wait_for_input(Clock::now() + std::chrono::seconds(keep_alive_timeout_sec_))) break;
    deadline = Clock::now() + limits_.request_time;
  }
  t_stream = nullptr;
  if (unread_input) {
    close_after_draining(sock);
  } else {
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
  }
  return true;
}

bool has_body(const httplib::Request& request) {
  if (request.has_header("Transfer-Encoding")) return true;
  const std::string length = request.get_header_value("Content-Length");
  return !length.empty() && length.find_first_not_of('0') != std::string::npos;
}

void note_headers_read(bool body_follows) {
  if (t_stream != nullptr) t_stream->headers_read(body_follows);
}

namespace {

bool is_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::optional<BodyRefusal> refuse_body_framing(const httplib::Request& request, std::size_t limit) {
  const std::string encoding = lower(request.get_header_value("Content-Encoding"));
  if (!encoding.empty() && encoding != "identity") {
    return BodyRefusal{415, "Compressed request bodies are not accepted; send plain JSON"};
  }
  if (lower(request.get_header_value("Content-Type")).starts_with("multipart/")) {
    return BodyRefusal{415, "Multipart request bodies are not accepted; send plain JSON"};
  }
  if (request.has_header("Transfer-Encoding")) {
    if (lower(request.get_header_value("Transfer-Encoding")) != "chunked") {
      return BodyRefusal{501, "Only the chunked transfer coding is accepted"};
    }
    return std::nullopt;
  }
  const std::string length = request.get_header_value("Content-Length");
  if (request.get_header_value_count("Content-Length") > 1 || !is_digits(length)) {
    return BodyRefusal{400, "The Content-Length is not a number"};
  }
  if (length.size() > 12 || std::stoull(length) > limit) {
    return BodyRefusal{413, "The request body is larger than the service accepts"};
  }
  return std::nullopt;
}

std::expected<std::string, BodyRefusal> read_body(const httplib::ContentReader& reader,
                                                  std::size_t limit) {
  CappedText body{limit, {}};
  const bool read =
      reader([&body](const char* data, std::size_t length) { return body.append(data, length); });
  if (body.too_long) {
    return std::unexpected(BodyRefusal{413, "The request body is larger than the service accepts"});
  }
  if (!read) {
    return std::unexpected(
        BodyRefusal{400, "The request body could not be read: incomplete, malformed or too slow"});
  }
  if (t_stream != nullptr) t_stream->body_read();
  return std::move(body.text);
}

}  // namespace corvanel::backend
