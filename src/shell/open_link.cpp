#include "shell/shell.h"

#include "base/base.h"
#include "shell/internal/web_url.h"

namespace corvanel::shell {
namespace {

constexpr const char* kRefused = "Only http and https links can be opened";

// The parser forgives leading and trailing spaces and drops tabs and newlines; the handler
// would not, so such text is refused rather than opened as something other than was checked.
bool has_text_the_parser_forgives(std::string_view target) {
  if (target.empty()) return false;
  if (target.front() == ' ' || target.back() == ' ') return true;
  for (unsigned char c : target) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

bool is_web_link(std::string_view target) {
  if (has_text_the_parser_forgives(target)) return false;
  const std::optional<std::string> scheme = detail::url_scheme(target);
  return scheme && (*scheme == "http" || *scheme == "https");
}

}  // namespace

std::expected<void, std::string> shell_open(std::string_view url) {
  if (!is_web_link(url)) return std::unexpected(kRefused);
  return open_with_default_handler(url);
}

}  // namespace corvanel::shell
