// A loopback HTTP/1.1 server that keeps every request's raw bytes and answers with raw bytes the
// test writes itself, so repeated headers, non-ASCII header values, odd charsets and exact
// multipart bodies can be produced and checked. One connection at a time, closed after each
// answer; requests must carry Content-Length when they have a body.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvanel::test_support {

// Answers loopback connections in turn on one background thread: it reads a request off the socket
// into a RawRequest, stores a copy under a mutex, then calls the test's handler and sends the
// returned string byte for byte. The test thread asks the server object for its port and for
// snapshots of the stored requests. No framing is added to an answer, so a handler builds the
// whole text itself or through raw_response.
struct RawRequest {
  std::string head;  // request line and header lines, up to and without the blank line
  std::string body;

  std::string request_line() const { return head.substr(0, head.find("\r\n")); }
  // The value of the first header called `name` (case-insensitive), or absent.
  std::optional<std::string> header(std::string_view name) const {
    // `at` rests on the line break before the header to examine, so the request line is skipped.
    // The last line has no break after it: `end` is npos, which takes the rest and ends the loop.
    std::size_t at = head.find("\r\n");
    while (at != std::string::npos && at + 2 < head.size()) {
      const std::size_t start = at + 2;
      const std::size_t end = head.find("\r\n", start);
      const std::string line = head.substr(start, end == std::string::npos ? end : end - start);
      const std::size_t colon = line.find(':');
      // The length check comes first and keeps std::equal inside `line`; a line with no colon
      // fails it too.
      if (colon == name.size() &&
          std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) ==
                   std::tolower(static_cast<unsigned char>(b));
          })) {
        // A header with nothing but blanks after the colon yields an empty string, which differs
        // from an absent header.
        const std::size_t value = line.find_first_not_of(" \t", colon + 1);
        return value == std::string::npos ? std::string() : line.substr(value);
      }
      at = end;
    }
    return std::nullopt;
  }
};

class RawHttpServer {
 public:
  using Handler = std::function<std::string(const RawRequest&)>;

  explicit RawHttpServer(Handler handler) : handler_(std::move(handler)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, and getsockname below reads the choice back. If a
    // step fails, port() stays 0 and no thread starts.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;
  ~RawHttpServer() {
    // The flag must be set before the join, or serve() would loop on; the listener closes last
    // because the thread polls it until then.
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
  }

  int port() const { return port_; }
  std::string origin(std::string_view host = "127.0.0.1") const {
    return "http://" + std::string(host) + ":" + std::to_string(port_);
  }
  std::vector<RawRequest> requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    while (!stopping_) {
      pollfd waiting{listener_, POLLIN, 0};
      // The 50 ms limit makes an idle loop look at `stopping_` again, which bounds the
      // destructor's wait.
      if (::poll(&waiting, 1, 50) <= 0) continue;
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      RawRequest request;
      if (read_request(connection, request)) {
        {
          // Recording comes before answering, so a client that has its answer finds its request in
          // requests(). The lock ends before the handler runs, so the handler may call requests()
          // itself.
          const std::lock_guard lock(mutex_);
          requests_.push_back(request);
        }
        const std::string answer = handler_(request);
        write_all(connection, answer);
      }
      ::close(connection);
    }
  }

  bool read_request(int connection, RawRequest& request) {
    std::string data;
    std::size_t head_end = std::string::npos;
    // Searching the whole of `data` finds a blank line split between two reads.
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
      if (!read_some(connection, data)) return false;
    }
    request.head = data.substr(0, head_end);
    const std::size_t length = std::stoul(request.header("Content-Length").value_or("0"));
    request.body = data.substr(head_end + 4);
    while (request.body.size() < length) {
      if (!read_some(connection, request.body)) return false;
    }
    return true;
  }

  bool read_some(int connection, std::string& into) {
    pollfd readable{connection, POLLIN, 0};
    // The five seconds apply to each read, not to the request. On a timeout, an error or an early
    // close, serve() drops the connection without recording or answering.
    if (::poll(&readable, 1, 5'000) <= 0) return false;
    char buffer[16384];
    const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    into.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  static void write_all(int connection, std::string_view data) {
    while (!data.empty()) {
      // send may take just part of the data. MSG_NOSIGNAL turns a vanished peer into an error
      // return instead of a SIGPIPE that would end the test process.
      const ssize_t sent = ::send(connection, data.data(), data.size(), MSG_NOSIGNAL);
      if (sent <= 0) return;
      data.remove_prefix(static_cast<std::size_t>(sent));
    }
  }

  Handler handler_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<RawRequest> requests_;
};

// A whole response: status line with `reason`, the header lines, Content-Length and the body.
inline std::string raw_response(int status, std::string_view reason,
                                const std::vector<std::string>& header_lines,
                                std::string_view body) {
  std::string text = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  for (const std::string& line : header_lines) text += line + "\r\n";
  text += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  text += body;
  return text;
}

}  // namespace corvanel::test_support
