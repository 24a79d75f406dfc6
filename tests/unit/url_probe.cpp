// Reads one URL per line on standard input and prints one JSON line per input:
//   {"input": ..., "href": ..., "hostname": ..., "protocol": ...}  or  {"input": ..., "failure":
//   true}
// With --json every input line is a JSON string literal, so inputs may hold tabs, newlines and
// other characters a plain line cannot. Any corpus can be checked against another URL parser
// this way.
#include <iostream>
#include <string>

#include "base/base.h"
#include "url/url.h"

namespace {

corvanel::OrderedJson describe(const std::string& input) {
  corvanel::OrderedJson out;
  out["input"] = input;
  const auto url = corvanel::url::parse_url(input);
  if (!url) {
    out["failure"] = true;
    return out;
  }
  out["href"] = url->href();
  out["hostname"] = url->hostname();
  out["protocol"] = url->protocol();
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const bool json_lines = argc > 1 && std::string(argv[1]) == "--json";
  std::string line;
  while (std::getline(std::cin, line)) {
    std::string input = line;
    if (json_lines) {
      const auto parsed = corvanel::Json::parse(line, nullptr, false);
      if (!parsed.is_string()) {
        std::cerr << "url_probe: not a JSON string: " << line << '\n';
        return 2;
      }
      input = parsed.get<std::string>();
    }
    std::cout << corvanel::dump_json(describe(input)) << '\n';
  }
  return 0;
}
