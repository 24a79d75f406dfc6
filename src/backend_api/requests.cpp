// The two backend request commands.
#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "backend_api/backend_api.h"
#include "backend_api/internal/text.h"
#include "validators/validators.h"

namespace corvanel::backend_api {
namespace {

constexpr std::array<std::string_view, 5> kMethods{"GET", "POST", "PUT", "PATCH", "DELETE"};

// RFC 9110 token characters.
bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").contains(c);
}

// Header text comes from the page: a CR or LF would start a header of its own (or end the head),
// so such a request is refused before it is sent. Neither the name nor the value is repeated in
// the error, since a value may be a bearer token and a bad name may hold one.
std::expected<void, std::string> check_headers(const Headers& headers) {
  for (const auto& [name, value] : headers) {
    if (name.empty() || !std::ranges::all_of(name, is_token_char)) {
      return std::unexpected(std::string("Network error: invalid header name"));
    }
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      return std::unexpected(fmt::format("Network error: invalid header value for {}", name));
    }
  }
  return {};
}

std::string error_text(const ExchangeError& error) {
  switch (error.step) {
    case ExchangeError::Step::kClient:
      return fmt::format("Failed to create HTTP client: {}", error.cause);
    case ExchangeError::Step::kRead:
      return fmt::format("Failed to read response: {}", error.cause);
    case ExchangeError::Step::kSend:
      break;
  }
  return fmt::format("Network error: {}", error.cause);
}

// The steps both commands share: the slot, then the URL rule. The slot stays taken even when the
// URL is refused.
std::expected<url::Url, std::string> admit(const Dependencies& deps, const std::string& url) {
  if (auto admitted = deps.tracker->rate_limit_check(kBackendOperation, deps.clock()); !admitted) {
    return std::unexpected(admitted.error());
  }
  return validators::check_backend_url(url, deps.url_rules);
}

std::expected<std::string, std::string> exchange(const Dependencies& deps,
                                                 OutgoingRequest request) {
  request.connect_timeout = deps.connect_timeout;
  request.total_timeout = deps.total_timeout;
  auto response = deps.exchange(request);
  if (!response) return std::unexpected(error_text(response.error()));
  return backend_response(*response);
}

}  // namespace

std::expected<std::string, std::string> backend_api_request(
    const Dependencies& deps, const std::string& method, const std::string& url,
    const Headers& headers, const std::optional<std::string>& body) {
  auto checked = admit(deps, url);
  if (!checked) return std::unexpected(checked.error());
  const std::string upper = internal::ascii_upper(method);
  if (std::ranges::find(kMethods, upper) == kMethods.end()) {
    return std::unexpected(fmt::format("Unsupported HTTP method: {}", method));
  }
  if (auto valid = check_headers(headers); !valid) return std::unexpected(valid.error());
  OutgoingRequest request;
  request.method = upper;
  request.url = std::move(*checked);
  request.headers.assign(headers.begin(), headers.end());
  request.body = body;
  return exchange(deps, std::move(request));
}

std::expected<std::string, std::string> backend_api_multipart_request(
    const Dependencies& deps, const std::string& url, const Headers& headers,
    const std::vector<std::uint8_t>& expected_image, const std::string& expected_filename,
    const std::vector<std::uint8_t>& delivered_image, const std::string& delivered_filename) {
  auto checked = admit(deps, url);
  if (!checked) return std::unexpected(checked.error());
  const std::string_view expected(reinterpret_cast<const char*>(expected_image.data()),
                                  expected_image.size());
  const std::string_view delivered(reinterpret_cast<const char*>(delivered_image.data()),
                                   delivered_image.size());
  const std::vector<FilePart> parts{
      {"expected", expected_filename, part_content_type(expected_filename), expected},
      {"delivered", delivered_filename, part_content_type(delivered_filename), delivered},
  };
  Headers kept;
  for (const auto& [name, value] : headers) {
    if (internal::ascii_lower(name) != "content-type") kept.emplace(name, value);
  }
  if (auto valid = check_headers(kept); !valid) return std::unexpected(valid.error());
  const std::string boundary = make_boundary({expected, delivered});
  OutgoingRequest request;
  request.method = "POST";
  request.url = std::move(*checked);
  request.headers.assign(kept.begin(), kept.end());
  request.headers.emplace_back("Content-Type",
                               fmt::format("multipart/form-data; boundary={}", boundary));
  request.body = encode_multipart(parts, boundary);
  return exchange(deps, std::move(request));
}

}  // namespace corvanel::backend_api
