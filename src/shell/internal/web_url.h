// Internal: the question the relay asks of the WHATWG URL parser.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvanel::shell::detail {

// The serialised (href) form of `text`, or nothing when it is not a valid URL.
std::optional<std::string> normalised_url(std::string_view text);

}  // namespace corvanel::shell::detail
