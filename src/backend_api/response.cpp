// What a backend response becomes: the BackendResponse JSON text.
#include <algorithm>
#include <array>
#include <exception>

#include <fmt/format.h>

#include "backend_api/backend_api.h"
#include "backend_api/internal/text.h"
#include "base/base.h"
#include "http/http.h"

namespace corvanel::backend_api {
namespace {

// Tab and visible ASCII only: anything else (obs-text, controls) leaves the header out.
bool is_plain_value(std::string_view value) {
  return std::ranges::all_of(value, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte <= 0x7e);
  });
}

// The response's text as a JSON value when the whole of it is one, else as a JSON string. Text
// nested deeper than a JSON reader's usual limit stays a string: parsing and later destroying
// such a value recurses once per level and would exhaust the worker's stack.
Json body_value(const std::string& text) {
  constexpr int kMaxDepth = 128;
  if (json_nesting_depth(text) <= kMaxDepth) {
    Json parsed = Json::parse(text, nullptr, false);
    if (!parsed.is_discarded()) return parsed;
  }
  return Json(text);
}

}  // namespace

std::string reason_phrase(int status) {
  const std::string_view phrase = http::reason_phrase(status);
  return phrase.empty() ? std::string("Unknown") : std::string(phrase);
}

std::expected<std::string, std::string> backend_response(const RawResponse& response) {
  Json headers = Json::object();
  std::string_view content_type;
  for (const auto& [name, value] : response.headers) {
    const std::string lower = internal::ascii_lower(name);
    if (lower == "content-type") content_type = value;
    if (is_plain_value(value)) headers[lower] = value;
  }
  const Json record = {
      {"body", body_value(decode_body(response.body, content_type))},
      {"headers", std::move(headers)},
      {"status", response.status},
      {"statusText", reason_phrase(response.status)},
  };
  const bool success = response.status >= 200 && response.status <= 299;
  std::string text;
  try {
    text = dump_json(record);
  } catch (const std::exception& e) {
    if (success) return std::unexpected(fmt::format("Failed to serialize response: {}", e.what()));
    return std::unexpected(fmt::format("HTTP {}: Request failed", response.status));
  }
  if (!success) return std::unexpected(std::move(text));
  return text;
}

}  // namespace corvanel::backend_api
