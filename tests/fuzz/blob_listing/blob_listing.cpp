// The blob service's listing parsers over any document: a listing (whose content types are absent
// rather than empty) or a reason, never a crash, a sanitizer report or a hang.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "storage/storage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = corvanel::fuzz::as_text(data, size);
  if (auto blobs = corvanel::storage::parse_blob_listing(input)) {
    for (const auto& blob : blobs->blobs) {
      if (blob.content_type) {
        corvanel::fuzz::check(!blob.content_type->empty(), "an empty content type is absent",
                              input);
      }
    }
  } else {
    corvanel::fuzz::check(!blobs.error().empty(), "a refused blob listing names its reason", input);
  }
  if (auto containers = corvanel::storage::parse_container_listing(input); !containers) {
    corvanel::fuzz::check(!containers.error().empty(),
                          "a refused container listing names its reason", input);
  }
  return 0;
}
