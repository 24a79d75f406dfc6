// The minisign readers over any text: a signature file, a public-key setting, the trusted
// comment's version and the version comparison give a value or a reason, never a crash. A parsed
// signature is checked against a fixed key, which must refuse it (nobody holds that key's secret).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "updater/updater.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace updater = corvanel::updater;
  using corvanel::fuzz::check;
  const std::string_view input = corvanel::fuzz::as_text(data, size);
  if (auto signature = updater::parse_signature(input)) {
    const updater::PublicKey key{.key_id = signature->key_id, .key = {}};
    check(!updater::verify_bytes(key, *signature, "content"), "a forged signature is refused",
          input);
    (void)updater::trusted_version(signature->trusted_comment);
  }
  (void)updater::parse_public_key(input);
  (void)updater::trusted_version(input);
  const std::string_view half = input.substr(0, input.size() / 2);
  (void)updater::compare_versions(half, input.substr(half.size()));
  return 0;
}
