/*
 * Validates headers, finds them in a response, and maps methods to names and back. Both mapping
 * directions scan one table, and both lookups share one case-insensitive comparison. Lookups
 * return views into the response, valid only while its headers live unchanged.
 */
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "http/http.h"

namespace corvanel::http {
namespace {

// The unsigned parameter matters: std::isalnum is undefined for a negative char.
bool is_token_char(unsigned char c) {
  if (std::isalnum(c)) return true;
  constexpr std::string_view kMarks = "!#$%&'*+-.^_`|~";
  return c < 0x80 && kMarks.find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_value_byte(unsigned char c) {
  // Tab is the one control byte let through; 0x7F and the bytes of multi-byte UTF-8 characters
  // fail.
  return c == '\t' || (c >= 0x20 && c <= 0x7E);
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(
      a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// Every enumerator needs a row: one missing here would be named "GET" and could not be parsed.
constexpr std::pair<Method, std::string_view> kMethods[] = {
    {Method::kGet, "GET"},         {Method::kHead, "HEAD"},   {Method::kPost, "POST"},
    {Method::kPut, "PUT"},         {Method::kPatch, "PATCH"}, {Method::kDelete, "DELETE"},
    {Method::kOptions, "OPTIONS"},
};

}  // namespace

std::string_view method_name(Method method) {
  for (const auto& [value, name] : kMethods) {
    if (value == method) return name;
  }
  return "GET";
}

std::optional<Method> parse_method(std::string_view name) {
  for (const auto& [value, known] : kMethods) {
    if (known == name) return value;
  }
  return std::nullopt;
}

std::optional<std::string> check_header(const Header& header) {
  // all_of is true for an empty range, so an empty name needs its own test, while an empty value
  // passes.
  if (header.name.empty() ||
      !std::ranges::all_of(header.name, [](unsigned char c) { return is_token_char(c); })) {
    return "invalid HTTP header name";
  }
  if (!std::ranges::all_of(header.value, [](unsigned char c) { return is_value_byte(c); })) {
    return "invalid HTTP header value";
  }
  return std::nullopt;
}

std::optional<std::string_view> Response::first_header(std::string_view name) const {
  for (const Header& header : headers) {
    if (equals_ignoring_case(header.name, name)) return header.value;
  }
  return std::nullopt;
}

std::optional<std::string_view> Response::last_header(std::string_view name) const {
  // Of two lines "A: 1" and "a: 2", this returns "2" where first_header returns "1".
  for (auto it = headers.rbegin(); it != headers.rend(); ++it) {
    if (equals_ignoring_case(it->name, name)) return it->value;
  }
  return std::nullopt;
}

}  // namespace corvanel::http
