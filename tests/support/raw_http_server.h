// A minimal HTTP/1.1 server on a free loopback port that records each request exactly as it came
// over the wire (request line and header lines in order) and answers every request with one
// scripted raw response. For tests that must see the bytes a client sends.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvanel::test_support {

// One request as received, cut in two at the blank line, which belongs to neither part.
struct RawRequest {
  std::string head;  // request line and header lines, each ending in "\r\n", without the blank line
  std::string body;
};

class RawHttpServer {
 public:
  // Port 0 in the zeroed address lets the kernel pick a free one. When a step of the setup fails,
  // port() stays 0 and no thread starts.
  explicit RawHttpServer(
      std::string response = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok")
      : response_(std::move(response)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    // Started in the body, not the initialiser list, because serve() uses members declared after
    // thread_, such as mutex_, which must exist first.
    thread_ = std::thread([this] { serve(); });
  }
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;
  ~RawHttpServer() {
    // The thread is joined before the listener closes, or serve() could poll a descriptor that is
    // already closed or reused.
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }

  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<RawRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    while (!stopping_) {
      pollfd ready{listener_, POLLIN, 0};
      // Wakes after at most 50 ms without a client to look at stopping_ again.
      if (::poll(&ready, 1, 50) <= 0) continue;
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      RawRequest request;
      // Stored before the answer goes out, so a client that has its response finds its request in
      // requests(). An incomplete request is answered but not recorded.
      if (read_request(connection, request)) {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
      }
      // MSG_NOSIGNAL keeps a client that has hung up from ending the test program with SIGPIPE.
      [[maybe_unused]] auto sent =
          ::send(connection, response_.data(), response_.size(), MSG_NOSIGNAL);
      ::close(connection);
    }
  }

  // Appends chunks until the head and `wanted` body bytes are there; false when the client closes
  // early or stays silent for 5 seconds.
  static bool read_request(int connection, RawRequest& out) {
    std::string data;
    char buffer[65536];
    std::size_t head_end = std::string::npos;
    std::size_t wanted = 0;
    for (;;) {
      if (head_end != std::string::npos && data.size() >= head_end + 4 + wanted) break;
      pollfd ready{connection, POLLIN, 0};
      if (::poll(&ready, 1, 5000) <= 0) return false;
      const auto got = ::recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) return false;
      data.append(buffer, static_cast<std::size_t>(got));
      if (head_end == std::string::npos) {
        head_end = data.find("\r\n\r\n");
        if (head_end == std::string::npos) continue;
        const std::string head = data.substr(0, head_end + 2);
        const auto at = head.find("\r\nContent-Length: ");
        // The searched text is 18 characters long, so parsing starts at the number. Without the
        // header `wanted` stays 0 and the body is empty.
        if (at != std::string::npos) wanted = std::strtoull(head.c_str() + at + 18, nullptr, 10);
      }
    }
    // For "GET / HTTP/1.1\r\n\r\n" head_end is 14: the head is the first 16 bytes, with its line
    // end, and the body would start at 18.
    out.head = data.substr(0, head_end + 2);
    out.body = data.substr(head_end + 4, wanted);
    return true;
  }

  std::string response_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<RawRequest> requests_;
};

}  // namespace corvanel::test_support
