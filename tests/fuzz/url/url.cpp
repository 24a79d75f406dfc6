// The URL parser over any text: besides no crash, no sanitizer report and no hang, every URL it
// accepts must serialise to an href that reads back to itself, whose scheme and host are the ones
// the Url reports, and a special URL other than file: must have a host.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "url/url.h"

namespace {

using corvanel::fuzz::check;

// The host and port text of an href's authority ("//" already removed), read by hand rather than
// by the parser under test: userinfo ends at the last '@', a bracketed host at its ']'.
struct Authority {
  std::string_view hostname;
  std::string_view port;  // digits, or empty
  bool well_formed = true;
};

Authority split_authority(std::string_view authority) {
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::size_t host_end = 0;
  if (authority.starts_with('[')) {
    host_end = authority.find(']');
    if (host_end == std::string_view::npos) return {authority, {}, false};
    ++host_end;
  } else {
    host_end = std::min(authority.find(':'), authority.size());
  }
  Authority out{authority.substr(0, host_end), {}};
  std::string_view rest = authority.substr(host_end);
  if (rest.empty()) return out;
  if (!rest.starts_with(':') || rest.size() == 1) out.well_formed = false;
  out.port = rest.substr(1);
  return out;
}

void check_parts(const corvanel::url::Url& url, std::string_view input) {
  const std::string href = url.href();
  const std::string protocol = url.protocol();
  check(protocol.size() > 1 && protocol.find(':') == protocol.size() - 1,
        "protocol is a scheme and one ':'", input, protocol);
  check(href.starts_with(protocol), "href starts with protocol", input, href);
  std::string_view after_scheme = std::string_view(href).substr(protocol.size());
  if (!url.host) {
    check(!after_scheme.starts_with("//"), "href without host has no authority", input, href);
    check(url.hostname().empty(), "hostname empty without host", input, href);
    return;
  }
  check(after_scheme.starts_with("//"), "href with host has an authority", input, href);
  std::string_view authority = after_scheme.substr(2);
  authority = authority.substr(0, std::min(authority.find_first_of("/?#"), authority.size()));
  const Authority parts = split_authority(authority);
  check(parts.well_formed, "href's authority is host[:port]", input, href);
  check(parts.hostname == url.hostname(), "hostname agrees with href", input,
        href + " vs " + url.hostname());
  if (url.port) {
    check(parts.port == std::to_string(*url.port), "port agrees with href", input, href);
  } else {
    check(parts.port.empty(), "no port in href when none is kept", input, href);
  }
  if (url.is_special() && url.scheme != "file") {
    check(!url.hostname().empty(), "special URL has a non-empty host", input, href);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = corvanel::fuzz::as_text(data, size);
  const auto url = corvanel::url::parse_url(input);
  if (!url) return 0;
  check_parts(*url, input);
  const std::string href = url->href();
  const auto again = corvanel::url::parse_url(href);
  check(again.has_value(), "href parses again", input, href);
  check(again->href() == href, "href is idempotent", input, href + " -> " + again->href());
  check(again->hostname() == url->hostname() && again->protocol() == url->protocol(),
        "re-parse keeps host and scheme", input, href);
  return 0;
}
