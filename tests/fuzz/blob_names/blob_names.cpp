// The URL of a blob request over any container and blob name: for every name the storage commands
// accept, the request's parsed path is exactly the endpoint's path, the container and the name,
// unchanged (percent-decoded), on the endpoint's host, with the token as the whole query; both
// for the names the commands send as they are and for the copy command's encoding. A name that is
// refused holds what the rules refuse.
//
// Input: container, a NUL, then the blob name; without a NUL the whole input is the name in the
// container "box".
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "storage/storage.h"
#include "url/url.h"

namespace {

using corvanel::fuzz::check;
namespace storage = corvanel::storage;
namespace url = corvanel::url;

constexpr std::string_view kToken = "sv=1&sig=a%2Bb";

struct Endpoint {
  const char* pattern;
  const char* host;
  const char*
      path_prefix;  // the endpoint's own path: the path-style emulator puts the account there
};
constexpr Endpoint kEndpoints[] = {
    {"https://{account}.blob.core.windows.net", "acct.blob.core.windows.net", ""},
    {"http://127.0.0.1:10000/{account}", "127.0.0.1", "/acct"},
};

const storage::Services& services_for(const Endpoint& endpoint) {
  static const storage::Services kServices[] = {
      {nullptr,
       {".blob.core.windows.net", ".azure-api.net", ".ciamlogin.com", "login.microsoftonline.com",
        "http://127.0.0.1:10000"},
       kEndpoints[0].pattern},
      {nullptr,
       {".blob.core.windows.net", ".azure-api.net", ".ciamlogin.com", "login.microsoftonline.com",
        "http://127.0.0.1:10000"},
       kEndpoints[1].pattern},
  };
  return kServices[&endpoint - kEndpoints];
}

// Whether the name holds something the name rules refuse.
bool refusable(std::string_view name) {
  if (std::ranges::any_of(name, [](unsigned char c) { return c == '\\' || c < 0x20 || c == 0x7F; }))
    return true;
  if (url::to_valid_utf8(name) != name) return true;
  for (std::size_t start = 0;;) {
    const auto end = name.find('/', start);
    const std::string decoded = url::percent_decode(name.substr(start, end - start));
    if (decoded == "." || decoded == "..") return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

void check_request_path(const Endpoint& endpoint, std::string_view container, std::string_view name,
                        storage::NameEncoding encoding, std::string_view input) {
  const storage::BlobRef blob{"acct", std::string(container), std::string(name),
                              std::string(kToken)};
  const auto target = storage::blob_url(services_for(endpoint), blob, encoding);
  if (!target) {
    check(refusable(name) || container != "box", "a refused name breaks a rule", input,
          target.error());
    return;
  }
  const std::string expected =
      std::string(endpoint.path_prefix) + "/" + std::string(container) + "/" + std::string(name);
  const std::string decoded = url::percent_decode(target->pathname());
  check(decoded == expected, "the request path is the container and the name, unchanged", input,
        "href " + target->href());
  check(target->hostname() == endpoint.host, "the request stays on the endpoint's host", input,
        "href " + target->href());
  check(target->query == std::string(kToken) && !target->fragment,
        "the token is the whole query and nothing follows", input, "href " + target->href());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = corvanel::fuzz::as_text(data, size);
  std::string_view container = "box";
  std::string_view name = input;
  if (const auto nul = input.find('\0'); nul != std::string_view::npos) {
    container = input.substr(0, nul);
    name = input.substr(nul + 1);
  }
  for (const Endpoint& endpoint : kEndpoints) {
    for (const auto encoding : {storage::NameEncoding::kPlain, storage::NameEncoding::kCopy}) {
      check_request_path(endpoint, container, name, encoding, input);
    }
  }
  return 0;
}
