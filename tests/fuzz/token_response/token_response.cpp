// The token endpoint's answers and the records kept beside the tokens, over any text: each
// reader gives its record or a reason, never a crash or an exception. A record read back from
// what its writer wrote must be the same record.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "oauth/oauth.h"

namespace {

using corvanel::fuzz::check;
namespace oauth = corvanel::oauth;

template <class T>
void check_refusal(const std::expected<T, std::string>& read, std::string_view what,
                   std::string_view input) {
  if (!read) check(!read.error().empty(), what, input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = corvanel::fuzz::as_text(data, size);
  check_refusal(oauth::read_token_response(input), "token response refusal has a reason", input);
  check_refusal(oauth::read_token_error_response(input), "token error refusal has a reason", input);
  check_refusal(oauth::parse_json_strict(input), "JSON refusal has a reason", input);

  if (auto session = oauth::read_oauth_session(input)) {
    const std::string text = oauth::write_oauth_session(*session);
    auto again = oauth::read_oauth_session(text);
    check(again && again->code_verifier == session->code_verifier &&
              again->code_challenge == session->code_challenge && again->state == session->state &&
              again->timestamp == session->timestamp,
          "a written session reads back", input, text);
  }
  if (auto metadata = oauth::read_token_metadata(input)) {
    const std::string text = oauth::write_token_metadata(*metadata);
    auto again = oauth::read_token_metadata(text);
    check(again && again->expires_at == metadata->expires_at &&
              again->token_type == metadata->token_type &&
              again->has_refresh_token == metadata->has_refresh_token,
          "written token metadata reads back", input, text);
  }
  return 0;
}
