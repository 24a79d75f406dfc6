#include <cstddef>
#include <cstdint>

#include "http/http.h"

// Generated at build time from the pristine Mozilla set of the ca-certificates package.
extern const std::uint8_t corvanel_public_roots[];
extern const std::size_t corvanel_public_roots_size;

namespace corvanel::http {

std::string_view built_in_roots_pem() {
  return {reinterpret_cast<const char*>(corvanel_public_roots), corvanel_public_roots_size};
}

}  // namespace corvanel::http
