// Serialisation and accessors of a parsed Url.
#include "url/url.h"

#include <array>

namespace corvanel::url {

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  struct Entry {
    std::string_view scheme;
    std::uint16_t port;
  };
  static constexpr std::array<Entry, 5> kDefaults{
      {{"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}, {"ftp", 21}}};
  for (const Entry& e : kDefaults) {
    if (e.scheme == scheme) return e.port;
  }
  return std::nullopt;
}

// file has no default port, so default_port() alone would miss it.
bool Url::is_special() const {
  return scheme == "file" || default_port(scheme).has_value();
}

std::string Url::protocol() const {
  return scheme + ":";
}

std::string Url::hostname() const {
  return host.value_or("");
}

std::string Url::host_with_port() const {
  std::string out = hostname();
  if (port) out += ":" + std::to_string(*port);
  return out;
}

std::string Url::pathname() const {
  if (opaque_path) return path.empty() ? std::string() : path.front();
  std::string out;
  // Each segment brings its own slash: one empty segment gives /, and no segments give an empty
  // string.
  for (const std::string& segment : path) out += "/" + segment;
  return out;
}

std::string Url::search() const {
  return query && !query->empty() ? "?" + *query : std::string();
}

std::string Url::hash() const {
  return fragment && !fragment->empty() ? "#" + *fragment : std::string();
}

std::string Url::origin() const {
  // The separate test for file is needed because is_special() includes it.
  if (scheme == "file" || !is_special()) return "null";
  return scheme + "://" + host_with_port();
}

std::string Url::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      // With a password but no user name the result is :p@, which authority() splits the same way
      // when it is parsed again.
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += host_with_port();
  } else if (!opaque_path && path.size() > 1 && path.front().empty()) {
    // Without this, a path beginning with an empty segment would read back as an authority.
    out += "/.";
  }
  out += pathname();
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

}  // namespace corvanel::url
