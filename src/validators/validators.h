// The five shared input rules that guard text from the pages before a command touches the file
// system or the network. Each returns nothing when the text is accepted, or the English error text
// the command hands on word for word.
//
// The URL rules parse by the WHATWG URL Standard (url/url.h) and judge the parsed host: lower
// case, IDNA-encoded, without port, IPv6 in brackets. A caller that goes on to make a request must
// send the href() of the Url that the check_* variant returns, never the text it was given, so
// that the request goes to the host that was checked.
//
// The *_with / rules-taking forms take the allowed hosts as an argument (tests use their own); the
// others use the compiled-in deployment settings.
//
// Pure functions: any thread, concurrently.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "settings/settings.h"
#include "url/url.h"

namespace corvanel::validators {

// Refuses ".." anywhere ("Path traversal not allowed"), then NUL ("Invalid path: contains null
// bytes"). Empty and absolute paths pass.
std::optional<std::string> validate_safe_path(std::string_view path);

// One file name: the path rule first, then only letters and digits of any script (Unicode
// Alphabetic, or category Nd/Nl/No), space, '-', '.' and '_' ("Filename contains invalid
// characters"), and no leading dot except the single dot ("Hidden files not allowed").
std::optional<std::string> validate_filename(std::string_view name);

// Storage URL rule: https on the blob, gateway or tenant suffix, or the login host. The local
// profile's plain_http_storage_origin (scheme, host and port) is accepted over http as well.
std::expected<url::Url, std::string> check_azure_url(std::string_view text,
                                                     const settings::UrlRules& rules);
std::optional<std::string> validate_azure_url(std::string_view text,
                                              const settings::UrlRules& rules);

// Backend URL rule: https on the gateway suffix, or any scheme on "localhost" / "127.0.0.1".
std::expected<url::Url, std::string> check_backend_url(std::string_view text,
                                                       const settings::UrlRules& rules);
std::optional<std::string> validate_backend_url(std::string_view text,
                                                const settings::UrlRules& rules);

// Capture URL rule: http or https, and a host that is not internal by a plain prefix test
// ("localhost", "127.0.0.1", "192.168.", "10.", "172.16."). It is a coarse filter, not a network
// boundary: [::1], 0.0.0.0, 169.254.x.x, 172.17-31.x.x and names that resolve to private
// addresses pass.
std::expected<url::Url, std::string> check_capture_url(std::string_view text);
std::optional<std::string> validate_capture_url(std::string_view text);

// A letter or digit of any script: Unicode Alphabetic, or a decimal, letter or other number.
bool is_letter_or_digit(char32_t c);

}  // namespace corvanel::validators
