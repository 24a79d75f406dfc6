// A stand-in for the update server, for the local stack and for tests: static files only.
//
//   corvanel-update-server --root DIR [--host 127.0.0.1] [--port 47140] [--chunk-delay-ms N]
//                          [--log FILE]
//
// GET /updates/<name> answers with DIR/<name> (the manifest latest.json and the packages it
// names); everything else is 404. With --chunk-delay-ms the packages are sent in 64 KiB pieces
// with a pause between them, so a download's progress can be watched on a fast loopback. Port 0
// picks a free port; the first line on stdout says which ("listening 127.0.0.1:<port>"). With
// --log, every request is appended to FILE as "<method> <path> <status>".
// devstack/update/publish.mjs fills DIR.
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace {

struct Options {
  std::string host = "127.0.0.1";
  int port = 47140;
  std::string root;
  int chunk_delay_ms = 0;
  std::string log_file;
};

constexpr std::size_t kChunk = 64 * 1024;

// A plain file name directly inside the root: no separators, no dot files.
bool plain_name(const std::string& name) {
  return !name.empty() && name.front() != '.' && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos;
}

void serve_slowly(const Options& options, const httplib::Request& request,
                  httplib::Response& response) {
  const std::string name = request.matches[1];
  const std::filesystem::path path = std::filesystem::path(options.root) / name;
  std::error_code ec;
  if (!plain_name(name) || !std::filesystem::is_regular_file(path, ec)) {
    response.status = 404;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  auto body = std::make_shared<std::string>(bytes.str());
  const bool manifest = name.ends_with(".json");
  const auto delay = std::chrono::milliseconds(manifest ? 0 : options.chunk_delay_ms);
  response.set_content_provider(
      body->size(), manifest ? "application/json" : "application/octet-stream",
      [body, delay](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        if (offset > 0) std::this_thread::sleep_for(delay);
        sink.write(body->data() + offset, std::min(length, kChunk));
        return true;
      });
}

bool parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return false;
    const std::string value = argv[++i];
    if (arg == "--host") {
      options.host = value;
    } else if (arg == "--port") {
      options.port = std::atoi(value.c_str());
    } else if (arg == "--root") {
      options.root = value;
    } else if (arg == "--log") {
      options.log_file = value;
    } else if (arg == "--chunk-delay-ms") {
      options.chunk_delay_ms = std::atoi(value.c_str());
    } else {
      return false;
    }
  }
  return !options.root.empty() && std::filesystem::is_directory(options.root);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) {
    std::cerr << "usage: corvanel-update-server --root DIR [--host 127.0.0.1] [--port 47140] "
                 "[--chunk-delay-ms N] [--log FILE]\n";
    return 2;
  }
  httplib::Server server;
  if (options.chunk_delay_ms > 0) {
    server.Get(R"(/updates/([^/]+))",
               [&options](const httplib::Request& request, httplib::Response& response) {
                 serve_slowly(options, request, response);
               });
  } else if (!server.set_mount_point("/updates", options.root)) {
    // The mount point refuses paths that leave the folder ("..") on its own.
    std::cerr << "update server: cannot serve " << options.root << "\n";
    return 1;
  }
  server.set_file_extension_and_mimetype_mapping("json", "application/json");
  std::mutex log_mutex;
  if (!options.log_file.empty()) {
    server.set_logger([&](const httplib::Request& request, const httplib::Response& response) {
      std::lock_guard lock(log_mutex);
      std::ofstream(options.log_file, std::ios::app)
          << request.method << " " << request.path << " " << response.status << "\n";
    });
  }
  int port = options.port;
  if (port == 0) {
    port = server.bind_to_any_port(options.host);
  } else if (!server.bind_to_port(options.host, port)) {
    port = -1;
  }
  if (port <= 0) {
    std::cerr << "update server: cannot listen on " << options.host << ":" << options.port << "\n";
    return 1;
  }
  std::cout << "listening " << options.host << ":" << port << std::endl;
  return server.listen_after_bind() ? 0 : 1;
}
