#include "url/url.h"

namespace corvanel::url {
namespace {

// The parser forgives leading and trailing spaces and drops tabs and line breaks; a desktop
// handler would not, so such text would open as something other than what was checked.
bool has_text_the_parser_forgives(std::string_view text) {
  if (text.empty()) return false;
  if (text.front() == ' ' || text.back() == ' ') return true;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

}  // namespace

bool is_link_to_open(std::string_view text, std::initializer_list<std::string_view> schemes) {
  if (has_text_the_parser_forgives(text)) return false;
  const std::optional<Url> parsed = parse_url(text);
  if (!parsed) return false;
  for (std::string_view scheme : schemes) {
    if (parsed->scheme == scheme) return true;
  }
  return false;
}

}  // namespace corvanel::url
