// Shared pieces of the blob commands: name rules, URL building and the mapping of an exchange
// onto the commands' texts.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "http/http.h"
#include "storage/storage.h"
#include "url/url.h"

namespace corvanel::storage::internal {

inline constexpr std::string_view kApiVersion = "2025-11-05";
inline constexpr std::string_view kUnknownStatus = "<unknown status code>";
inline constexpr std::string_view kUnknownError = "Unknown error";

// The token with one leading "?" removed (the rule of the commands that send x-ms-version).
std::string strip_one_question_mark(std::string_view token);
// `blob` with that rule applied to its token.
BlobRef with_stripped_token(BlobRef blob);

// Control bytes, "?", "#", "%" and "\\" percent-encoded; everything else as given, so that the
// URL parser hands the name on unchanged.
std::string escape_name(std::string_view name);

// The endpoint of a checked account; the refusal text for a bad account name.
std::expected<std::string, std::string> endpoint(const Services& services,
                                                 std::string_view account);
// Refusal text for a container name outside the service's rule.
std::optional<std::string> check_container(std::string_view container);
// Whether the text holds a "\\" or a control byte, which the URL parser would not keep as given.
bool has_backslash_or_control(std::string_view text);
// Refusal text for a blob name (or folder path) that the request would not carry unchanged: a
// backslash or control character, invalid UTF-8, or a "." or ".." segment (also written %2e).
std::optional<std::string> check_blob_name(std::string_view blob);

// endpoint "/" container "/" blob, the name encoded as `encoding` says; account and names checked.
std::expected<std::string, std::string> blob_base(const Services& services, const BlobRef& blob,
                                                  NameEncoding encoding = NameEncoding::kPlain);
// endpoint "/" container; account and container checked.
std::expected<std::string, std::string> container_base(const Services& services,
                                                       std::string_view account,
                                                       std::string_view container);

// The text passed the storage URL rule; the Url to send, or the rule's text.
std::expected<url::Url, std::string> checked_url(const Services& services, std::string_view text);

// How one command words its failures. Forms hold "{}" placeholders.
struct Texts {
  std::string_view transport;       // "Network error: {}"
  std::string_view status;          // "HTTP {}: Failed to ... - {}" or "HTTP {}: Failed to ..."
  bool status_with_body = true;     // whether `status` has the body placeholder
  std::string_view body_read = {};  // "Failed to read blob data: {}"
};

// Sends the request; the 2xx response, or the command's error text.
std::expected<http::Response, std::string> exchange(const Services& services,
                                                    const http::Request& request,
                                                    const Texts& texts);

// A request with the version header of the token-stripping commands, or without it.
http::Request make_request(http::Method method, url::Url target, bool versioned);

Bytes to_bytes(const std::string& body);

}  // namespace corvanel::storage::internal
