// What a backend response becomes: the BackendResponse JSON text.
#include <algorithm>
#include <array>
#include <exception>

#include <fmt/format.h>

#include "backend_api/backend_api.h"
#include "backend_api/internal/text.h"
#include "base/base.h"

namespace corvanel::backend_api {
namespace {

struct Phrase {
  int status;
  std::string_view text;
};

constexpr std::array<Phrase, 62> kPhrases{{
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
}};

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
  if (internal::json_nesting_depth(text) <= kMaxDepth) {
    Json parsed = Json::parse(text, nullptr, false);
    if (!parsed.is_discarded()) return parsed;
  }
  return Json(text);
}

}  // namespace

std::string reason_phrase(int status) {
  const auto found = std::ranges::find(kPhrases, status, &Phrase::status);
  return found == kPhrases.end() ? std::string("Unknown") : std::string(found->text);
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
