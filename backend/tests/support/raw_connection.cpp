/*
 * Speaks bare TCP to a loopback port over one blocking socket that is opened in the constructor
 * and closed in the destructor. Reads are bounded by a deadline: poll waits for the time left
 * before each recv, so a silent peer cannot hang a test. Bytes taken by one read call are gone for
 * the next.
 */
#include "support/raw_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace corvanel::backend::test_support {
namespace {

using Clock = std::chrono::steady_clock;

// Whether `text` holds a whole response: the header block and as many body bytes as its
// Content-Length says.
bool is_complete(const std::string& text) {
  const auto end = text.find("\r\n\r\n");
  if (end == std::string::npos) return false;
  const std::string head = text.substr(0, end);
  std::size_t length = 0;
  // Starting at the first line break skips the status line; each further break begins a header.
  for (std::size_t at = head.find("\r\n"); at != std::string::npos;
       at = head.find("\r\n", at + 2)) {
    // For the last header the inner find gives npos, and the huge count is cut to the rest of the
    // text.
    std::string line = head.substr(at + 2, head.find("\r\n", at + 2) - at - 2);
    for (std::size_t i = 0; i < line.size() && line[i] != ':'; ++i) {
      line[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(line[i])));
    }
    // The prefix is 15 characters long, and stoull skips the space after the colon. Without this
    // header the length stays 0, so the end of the headers completes the response.
    if (line.starts_with("content-length:")) length = std::stoull(line.substr(15));
  }
  // With the blank line at 40 and a length of 10, the text is complete from 40 + 4 + 10 = 54
  // bytes.
  return text.size() >= end + 4 + length;
}

}  // namespace

RawConnection::RawConnection(std::uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (fd_ >= 0) ::close(fd_);
    throw std::runtime_error("cannot connect to port " + std::to_string(port));
  }
}

RawConnection::~RawConnection() {
  ::close(fd_);
}

bool RawConnection::send_all(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would end
    // the test program.
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    // A send may take only part of the bytes, so the rest goes round again.
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

std::string RawConnection::read_response(std::chrono::milliseconds timeout) {
  const auto until = Clock::now() + timeout;
  std::string text;
  char buffer[4096];
  while (!is_complete(text)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    pollfd entry{fd_, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) break;
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

std::optional<std::chrono::milliseconds> RawConnection::wait_closed(
    std::chrono::milliseconds timeout) {
  const auto start = Clock::now();
  const auto until = start + timeout;
  char buffer[4096];
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    pollfd entry{fd_, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
      return std::nullopt;
    }
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    // Both an orderly close (0) and a reset (negative) count as closed; data that arrives earlier
    // is read and thrown away.
    if (n <= 0) {
      return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    }
  }
}

}  // namespace corvanel::backend::test_support
