// Texts quoted the way the capture commands and the audit log show addresses and paths.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel::capture {

// `text` in double quotes, with '"' and '\' escaped by a backslash and every control character
// written as an escape (\n, \t, \r, \0, others as \u{1b}); other characters stay as they are.
// Invalid UTF-8 is read as U+FFFD first. Any thread.
std::string quoted_form(std::string_view text);

// "[" then each name in quoted form separated by ", ", then "]". Any thread.
std::string quoted_form_list(const std::vector<std::string>& names);

// "Some(5)" or "None": how progress lines and audit entries show an optional size. Any thread.
std::string optional_number(std::optional<std::uint32_t> value);

}  // namespace corvanel::capture
