// The host parser of the URL Standard: IPv6 in brackets, opaque hosts of non-special schemes,
// and domains (percent-decoded, UTS #46 to ASCII) that may turn out to be IPv4 addresses.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvanel::url::internal {

// Returns the serialised host, or absent on failure. `input` is the raw host text as it appears
// in the URL (not empty unless `is_opaque`).
std::optional<std::string> parse_host(std::string_view input, bool is_opaque);

// UTS #46 ToASCII with the URL Standard's non-strict options; absent on failure.
std::optional<std::string> domain_to_ascii(std::string_view utf8_domain);

}  // namespace corvanel::url::internal
