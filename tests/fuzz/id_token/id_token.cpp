// The ID token's claims over any token text (header.payload.signature, base64url): claims or a
// reason, never a crash or an exception. The strict base64url decoder under it must undo its
// encoder exactly.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "oauth/oauth.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace oauth = corvanel::oauth;
  using corvanel::fuzz::check;
  const std::string_view input = corvanel::fuzz::as_text(data, size);
  if (auto claims = oauth::user_claims_from_id_token(input); !claims) {
    check(!claims.error().empty(), "a refused token names its reason", input);
  }
  if (auto decoded = oauth::base64url_decode(input)) {
    check(oauth::base64url_encode(*decoded) == input, "base64url decoding is exact", input);
  }
  auto round = oauth::base64url_decode(oauth::base64url_encode(input));
  check(round && *round == input, "base64url encoding reads back", input);
  return 0;
}
