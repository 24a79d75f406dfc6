// A stand-in for the update server, for the local stack and for tests: static files only.
//
//   corvanel-update-server --root DIR [--host 127.0.0.1] [--port 47140]
//
// GET /updates/<name> answers with DIR/<name> (the manifest latest.json and the packages it
// names); everything else is 404. Port 0 picks a free port; the first line on stdout says which
// ("listening 127.0.0.1:<port>"). devstack/update/publish fills DIR.
#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

namespace {

struct Options {
  std::string host = "127.0.0.1";
  int port = 47140;
  std::string root;
};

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
    std::cerr << "usage: corvanel-update-server --root DIR [--host 127.0.0.1] [--port 47140]\n";
    return 2;
  }
  httplib::Server server;
  // The mount point refuses paths that leave the folder ("..") on its own.
  if (!server.set_mount_point("/updates", options.root)) {
    std::cerr << "update server: cannot serve " << options.root << "\n";
    return 1;
  }
  server.set_file_extension_and_mimetype_mapping("json", "application/json");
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
