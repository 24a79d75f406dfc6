// An HTTP server for fixture pages on a loopback address and a port chosen at run time.
#pragma once

#include <httplib.h>

#include <string>
#include <thread>

namespace corvanel::capture_test {

class FixtureServer {
 public:
  // Binds `host` on a free port; add routes through server(), then start().
  explicit FixtureServer(const std::string& host) : host_(host) {
    port_ = server_.bind_to_any_port(host_);
  }
  ~FixtureServer() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  FixtureServer(const FixtureServer&) = delete;
  FixtureServer& operator=(const FixtureServer&) = delete;

  httplib::Server& server() { return server_; }
  void start() {
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  int port() const { return port_; }
  std::string url(const std::string& path) const {
    return "http://" + host_ + ":" + std::to_string(port_) + path;
  }

 private:
  std::string host_;
  httplib::Server server_;
  int port_ = -1;
  std::thread thread_;
};

// A port on `host` that nothing listens on: bound, read back and closed again.
int closed_port(const std::string& host);

}  // namespace corvanel::capture_test
