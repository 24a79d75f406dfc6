// Sends one GET with the given trust configuration and prints "<status> <body>", or the error
// text with exit status 1. Used by the trust test inside a private mount namespace.
#include <cstdio>
#include <string_view>

#include "http/http.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: http_probe system|built-in <url>\n");
    return 2;
  }
  using namespace corvanel;
  auto target = url::parse_url(argv[2]);
  if (!target) return 2;
  http::Request request;
  request.url = *target;
  request.trust =
      std::string_view(argv[1]) == "system" ? http::Trust::kSystem : http::Trust::kBuiltInRoots;
  auto response = http::make_client()->send(request);
  if (!response) {
    std::printf("%s\n", response.error().message.c_str());
    return 1;
  }
  std::printf("%d %s\n", response->status, response->body.c_str());
  return 0;
}
