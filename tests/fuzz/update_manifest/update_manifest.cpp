// The update server's manifest over any text: a manifest or a reason, never a crash or an
// exception; an accepted manifest's version compares with the running one and its signature text
// goes on to the signature reader, as the updater does with them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "updater/updater.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace updater = corvanel::updater;
  const std::string_view input = corvanel::fuzz::as_text(data, size);
  auto manifest = updater::parse_manifest(input);
  if (!manifest) {
    corvanel::fuzz::check(!manifest.error().empty(), "a refused manifest names its reason", input);
    return 0;
  }
  (void)updater::compare_versions(manifest->version, "0.1.0");
  if (auto signature = updater::parse_signature(manifest->signature)) {
    (void)updater::trusted_version(signature->trusted_comment);
  }
  return 0;
}
