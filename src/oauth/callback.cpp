// Reading the tenant's redirect back into the application.
#include "oauth/oauth.h"
#include "url/url.h"

#include <map>

namespace corvanel::oauth {
namespace {

// application/x-www-form-urlencoded: "+" is a space, escapes decoded, invalid UTF-8 replaced,
// a repeated name keeps its last value.
std::map<std::string, std::string> parse_query(std::string_view query) {
  std::map<std::string, std::string> pairs;
  auto decode = [](std::string_view text) {
    // Plus signs are replaced before the escapes are decoded; in the other order an escaped plus,
    // "%2B", would end up as a space.
    std::string plus(text);
    for (char& c : plus) {
      if (c == '+') c = ' ';
    }
    return url::to_valid_utf8(url::percent_decode(plus));
  };
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    // On the last pair amp is npos, so substr takes the whole rest and the next line empties the
    // query, which ends the loop.
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    const std::size_t eq = pair.find('=');
    // Only the first "=" splits, so "a=b=c" gives "a" the value "b=c". A name without "=" is
    // stored with an empty value and still counts as present.
    pairs[decode(pair.substr(0, eq))] =
        eq == std::string_view::npos ? std::string() : decode(pair.substr(eq + 1));
  }
  return pairs;
}

}  // namespace

std::expected<CallbackParams, std::string> parse_callback_url(std::string_view callback_url) {
  const auto parsed = url::parse_url(callback_url);
  if (!parsed) return std::unexpected("Invalid callback URL");
  const auto pairs = parse_query(parsed->query.value_or(""));
  // An error wins over a code in the same URL, and its mere presence is enough, even with an empty
  // value.
  if (const auto error = pairs.find("error"); error != pairs.end()) {
    const auto description = pairs.find("error_description");
    return std::unexpected("OAuth error: " + error->second + " - " +
                           (description == pairs.end() ? "No description" : description->second));
  }
  const auto code = pairs.find("code");
  if (code == pairs.end()) return std::unexpected("Missing authorization code");
  const auto state = pairs.find("state");
  if (state == pairs.end()) return std::unexpected("Missing state parameter");
  // The state is only extracted here; comparing it with the pending sign-in happens in
  // Identity::get_oauth_session.
  return CallbackParams{code->second, state->second};
}

}  // namespace corvanel::oauth

namespace corvanel::oauth {

// Returns nullopt both for a URL that does not parse and for an absent name; a name present
// without a value gives an empty string.
std::optional<std::string> callback_query_value(std::string_view callback_url,
                                                std::string_view name) {
  const auto parsed = url::parse_url(callback_url);
  if (!parsed) return std::nullopt;
  const auto pairs = parse_query(parsed->query.value_or(""));
  const auto it = pairs.find(std::string(name));
  if (it == pairs.end()) return std::nullopt;
  return it->second;
}

}  // namespace corvanel::oauth
