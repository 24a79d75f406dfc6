// Small text helpers shared inside the backend request library.
#pragma once

#include <string>
#include <string_view>

namespace corvanel::backend_api::internal {

// `text` with A-Z turned to a-z; other bytes unchanged.
std::string ascii_lower(std::string_view text);

// `text` with a-z turned to A-Z; other bytes unchanged.
std::string ascii_upper(std::string_view text);

// The charset parameter of a Content-Type value, lower case and unquoted; empty when none.
std::string charset_of(std::string_view content_type);

}  // namespace corvanel::backend_api::internal
