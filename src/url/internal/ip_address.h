// IPv4 and IPv6 host forms of the URL Standard.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvanel::url::internal {

// True when the last label (ignoring one trailing dot) is all digits or a valid IPv4 number
// (0x..., octal), so the domain must be read as an IPv4 address.
bool ends_in_number(std::string_view domain);

// Parses 1 to 4 dot-separated decimal, octal (leading 0) or hex (0x) parts, the last one filling
// the remaining bytes (127.1, 0x7f.1, 2130706433). Returns dotted decimal, or absent on failure.
std::optional<std::string> parse_ipv4(std::string_view input);

// Parses the text between the brackets and returns the compressed form with brackets.
std::optional<std::string> parse_ipv6(std::string_view input);

}  // namespace corvanel::url::internal
