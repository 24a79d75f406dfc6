// The page server over any raw request path: every path ends in a served entry of the page set
// (status 200, the key of an entry, its content type), never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "pageset/pageset.h"
#include "support/page_policy.h"

namespace corvanel::pageset {
const RawPageSet& fixture_page_set();  // generated from tests/fixtures/pageset
}

namespace {

using corvanel::fuzz::check;
namespace pageset = corvanel::pageset;

std::shared_ptr<const pageset::PageSet> fixture() {
  auto set = pageset::load_page_set(pageset::fixture_page_set());
  if (!set) corvanel::fuzz::fail("the fixture page set loads", "", set.error());
  return *set;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto pages = fixture();
  static const pageset::PageServer server(pages, corvanel::test_support::fixture_page_policy());
  const std::string_view input = corvanel::fuzz::as_text(data, size);

  const std::string_view key = pages->resolve(input);
  check(pages->find(key) != nullptr, "a path resolves to a key of the set", input,
        std::string(key));
  const pageset::Response response = server.serve(input);
  check(response.status == 200, "a path is served", input,
        std::to_string(response.status) + " " + response.body);
  check(response.key == key, "the served entry is the resolved one", input, response.key);
  const pageset::RawEntry* entry = pages->find(response.key);
  check(entry != nullptr, "the served key is an entry", input, response.key);
  check(response.content_type == pageset::content_type_for(response.key),
        "the content type is the entry's", input, response.content_type);
  check((entry->page >= 0) == response.content_security_policy.has_value(),
        "only pages carry a policy", input, response.key);
  return 0;
}
