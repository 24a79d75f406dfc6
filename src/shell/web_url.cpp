/*
 * Parses a text as a URL and returns the parser's serialised form, or nothing when parsing fails.
 */
#include "shell/internal/web_url.h"

#include "url/url.h"

namespace corvanel::shell::detail {

std::optional<std::string> normalised_url(std::string_view text) {
  const std::optional<url::Url> parsed = url::parse_url(text);
  if (!parsed) return std::nullopt;
  return parsed->href();
}

}  // namespace corvanel::shell::detail
