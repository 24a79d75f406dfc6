// The three URL rules over any text: a URL a rule accepts is sent as its href, so that href must
// pass the same rule again (and name the same host). The path and file-name rules run over the
// same text for crashes only.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "validators/validators.h"

namespace {

using corvanel::fuzz::check;
namespace validators = corvanel::validators;

const corvanel::settings::UrlRules kRules{".blob.test", ".gw.test", ".tenant.test", "login.test",
                                          "http://127.0.0.1:10000"};

template <class Rule>
void check_rule(std::string_view name, Rule rule, std::string_view input) {
  const auto first = rule(input);
  if (!first) return;
  const std::string href = first->href();
  const auto again = rule(href);
  check(again.has_value(), name, input,
        "accepted href refused on re-check: " + href + " -> " + (again ? "" : again.error()));
  check(again->href() == href && again->hostname() == first->hostname(), name, input,
        "re-check changed the URL: " + href + " -> " + again->href());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = corvanel::fuzz::as_text(data, size);
  check_rule(
      "storage rule",
      [](std::string_view text) { return validators::check_azure_url(text, kRules); }, input);
  check_rule(
      "backend rule",
      [](std::string_view text) { return validators::check_backend_url(text, kRules); }, input);
  check_rule("capture rule", validators::check_capture_url, input);
  (void)validators::validate_safe_path(input);
  (void)validators::validate_filename(input);
  return 0;
}
