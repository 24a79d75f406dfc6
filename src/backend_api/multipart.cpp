// multipart/form-data bodies for the image upload command.
#include <algorithm>
#include <array>
#include <random>

#include <fmt/format.h>

#include "backend_api/backend_api.h"

namespace corvanel::backend_api {
namespace {

struct SuffixType {
  std::string_view suffix;
  std::string_view type;
};

constexpr std::array<SuffixType, 6> kPartTypes{{
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".svg", "image/svg+xml"},
}};

// Form-data names are quoted strings; browsers escape the three bytes that would end the quote
// or the header line.
std::string quoted_field(std::string_view value) {
  std::string escaped;
  escaped.reserve(value.size());
  for (const char c : value) {
    switch (c) {
      case '"':
        escaped += "%22";
        break;
      case '\r':
        escaped += "%0D";
        break;
      case '\n':
        escaped += "%0A";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

}  // namespace

std::string part_content_type(std::string_view filename) {
  // Names shorter than four characters match no suffix, as ".png" itself is four.
  if (filename.size() >= 4) {
    for (const SuffixType& entry : kPartTypes) {
      if (filename.ends_with(entry.suffix)) return std::string(entry.type);
    }
  }
  return "application/octet-stream";
}

std::string encode_multipart(const std::vector<FilePart>& parts, std::string_view boundary) {
  std::string body;
  for (const FilePart& part : parts) {
    body += fmt::format(
        "--{}\r\nContent-Disposition: form-data; name=\"{}\"; filename=\"{}\"\r\n"
        "Content-Type: {}\r\n\r\n",
        boundary, quoted_field(part.name), quoted_field(part.filename), part.content_type);
    body += part.content;
    body += "\r\n";
  }
  body += fmt::format("--{}--\r\n", boundary);
  return body;
}

std::string make_boundary(const std::vector<std::string_view>& contents) {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  while (true) {
    const std::string boundary = fmt::format("corvanel-{:016x}{:016x}", generator(), generator());
    const bool unused = std::ranges::none_of(
        contents, [&](std::string_view content) { return content.contains(boundary); });
    if (unused) return boundary;
  }
}

}  // namespace corvanel::backend_api
