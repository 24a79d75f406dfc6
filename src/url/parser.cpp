// The basic URL parser of the URL Standard as a state machine over UTF-8 bytes, for absolute URLs
// (no base, no state override). Every delimiter is ASCII, so walking bytes instead of code points
// gives the same result; non-ASCII bytes are percent-encoded by every encode set.
#include <algorithm>
#include <cstdint>

#include "url/internal/host.h"
#include "url/internal/percent.h"
#include "url/url.h"

namespace corvanel::url {
namespace {

using internal::append_encoded;
using internal::EncodeSet;

// Lies outside 0..255, the range a byte has after the cast to unsigned char in run(), so end of
// input never compares equal to a real byte.
constexpr int kEof = -1;

enum class State {
  kSchemeStart,
  kScheme,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kPathOrAuthority,
  kAuthority,
  kHost,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

bool is_alpha(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(int c) {
  return c >= '0' && c <= '9';
}
char lower(int c) {
  return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
}

bool equals_ignore_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool is_single_dot(std::string_view s) {
  return s == "." || equals_ignore_case(s, "%2e");
}

bool is_double_dot(std::string_view s) {
  return s == ".." || equals_ignore_case(s, ".%2e") || equals_ignore_case(s, "%2e.") ||
         equals_ignore_case(s, "%2e%2e");
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

// Trims C0 controls and spaces at both ends, removes every tab and newline, and replaces
// ill-formed UTF-8 with U+FFFD.
std::string preprocess(std::string_view input) {
  // The casts matter where char is signed: bytes of 0x80 and above would be negative, pass the
  // test against 0x20 and be trimmed.
  std::size_t begin = 0, end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  std::string out;
  for (char c : to_valid_utf8(input.substr(begin, end - begin))) {
    // An ASCII byte never belongs to a sequence or to an ill-formed subpart, so dropping these
    // after the repair gives what dropping them during the decode gives.
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

// run() hands the byte at p_ to the handler of state_, which stores results in url_, collects
// unfinished text in buffer_ and picks the next state. A handler that returns false ends the whole
// parse. A handler that leaves its byte to the next state steps p_ back by one, which the loop's
// increment undoes. An object serves for one run(), since url_ is moved out and the flags are not
// reset.
class Parser {
 public:
  explicit Parser(std::string input) : in_(std::move(input)) {}

  std::optional<Url> run() {
    const auto n = static_cast<std::ptrdiff_t>(in_.size());
    for (p_ = 0;; ++p_) {
      const int c = p_ < n ? static_cast<unsigned char>(in_[p_]) : kEof;
      if (!step(c)) return std::nullopt;
      if (p_ >= n) break;
    }
    return std::move(url_);
  }

 private:
  bool step(int c) {
    switch (state_) {
      case State::kSchemeStart:
        return scheme_start(c);
      case State::kScheme:
        return scheme(c);
      case State::kSpecialAuthoritySlashes:
        return special_authority_slashes(c);
      case State::kSpecialAuthorityIgnoreSlashes:
        return special_authority_ignore_slashes(c);
      case State::kPathOrAuthority:
        return path_or_authority(c);
      case State::kAuthority:
        return authority(c);
      case State::kHost:
        return host(c);
      case State::kPort:
        return port(c);
      case State::kFile:
        return file(c);
      case State::kFileSlash:
        return file_slash(c);
      case State::kFileHost:
        return file_host(c);
      case State::kPathStart:
        return path_start(c);
      case State::kPath:
        return path(c);
      case State::kOpaquePath:
        return opaque_path(c);
      case State::kQuery:
        return query(c);
      case State::kFragment:
        return fragment(c);
    }
    return false;
  }

  bool remaining_starts_with(char c) const {
    const auto next = static_cast<std::size_t>(p_ + 1);
    return next < in_.size() && in_[next] == c;
  }

  bool is_slash(int c) const { return c == '/' || (special_ && c == '\\'); }
  bool ends_component(int c) const { return c == kEof || is_slash(c) || c == '?' || c == '#'; }

  bool scheme_start(int c) {
    if (!is_alpha(c)) return false;  // a relative reference, and there is no base
    buffer_.push_back(lower(c));
    state_ = State::kScheme;
    return true;
  }

  bool scheme(int c) {
    if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
      buffer_.push_back(lower(c));
      return true;
    }
    if (c != ':') return false;
    url_.scheme = std::move(buffer_);
    buffer_.clear();
    special_ = url_.is_special();
    if (url_.scheme == "file") {
      state_ = State::kFile;
    } else if (special_) {
      state_ = State::kSpecialAuthoritySlashes;
    } else if (remaining_starts_with('/')) {
      state_ = State::kPathOrAuthority;
      ++p_;
    } else {
      url_.opaque_path = true;
      url_.path.emplace_back();
      state_ = State::kOpaquePath;
    }
    return true;
  }

  bool special_authority_slashes(int c) {
    state_ = State::kSpecialAuthorityIgnoreSlashes;
    if (c == '/' && remaining_starts_with('/')) {
      ++p_;
    } else {
      --p_;
    }
    return true;
  }

  bool special_authority_ignore_slashes(int c) {
    if (c != '/' && c != '\\') {
      state_ = State::kAuthority;
      --p_;
    }
    return true;
  }

  bool path_or_authority(int c) {
    if (c == '/') {
      state_ = State::kAuthority;
    } else {
      state_ = State::kPath;
      --p_;
    }
    return true;
  }

  bool authority(int c);
  bool host(int c);
  bool port(int c);
  bool file(int c);
  bool file_slash(int c);
  bool file_host(int c);
  bool path_start(int c);
  bool path(int c);
  bool opaque_path(int c);
  bool query(int c);
  bool fragment(int c);
  void shorten_path();

  std::string in_;
  std::ptrdiff_t p_ = 0;
  State state_ = State::kSchemeStart;
  // Text of the component being read. It is carried over from kSchemeStart to kScheme (the first
  // letter) and from kFileHost to kPath (a drive letter); every other change of state must leave
  // it empty.
  std::string buffer_;
  bool special_ = false;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
  long port_value_ = 0;
  bool port_digits_ = false;
  Url url_;
};

bool Parser::authority(int c) {
  if (c == '@') {
    // Userinfo ends at the last '@': an earlier one becomes part of it.
    if (at_sign_seen_) buffer_.insert(0, "%40");
    at_sign_seen_ = true;
    for (char b : buffer_) {
      // Only the first ':' splits name from password; later ones are encoded into the password, as
      // the flag outlives this loop. For a:b@c@h the first '@' gives a and b, and the second
      // appends %40c to the password.
      if (b == ':' && !password_token_seen_) {
        password_token_seen_ = true;
        continue;
      }
      append_encoded(password_token_seen_ ? url_.password : url_.username,
                     static_cast<unsigned char>(b), EncodeSet::kUserinfo);
    }
    buffer_.clear();
    return true;
  }
  if (ends_component(c)) {
    if (at_sign_seen_ && buffer_.empty()) return false;
    p_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
    buffer_.clear();
    state_ = State::kHost;
    return true;
  }
  buffer_.push_back(static_cast<char>(c));
  return true;
}

bool Parser::host(int c) {
  // Inside brackets a ':' belongs to the IPv6 address. In [::1]:80 only the one after ']' starts
  // the port.
  if (c == ':' && !inside_brackets_) {
    if (buffer_.empty()) return false;
    url_.host = internal::parse_host(buffer_, !special_);
    if (!url_.host) return false;
    buffer_.clear();
    state_ = State::kPort;
    return true;
  }
  if (ends_component(c)) {
    --p_;
    if (special_ && buffer_.empty()) return false;
    url_.host = internal::parse_host(buffer_, !special_);
    if (!url_.host) return false;
    buffer_.clear();
    state_ = State::kPathStart;
    return true;
  }
  if (c == '[') inside_brackets_ = true;
  if (c == ']') inside_brackets_ = false;
  buffer_.push_back(static_cast<char>(c));
  return true;
}

bool Parser::port(int c) {
  if (is_digit(c)) {
    // Leading zeros are allowed; anything above 65535 fails, so cap to avoid overflow.
    port_value_ = std::min(port_value_ * 10 + (c - '0'), 65536L);
    port_digits_ = true;
    return true;
  }
  if (!ends_component(c)) return false;
  if (port_digits_) {
    if (port_value_ > 65535) return false;
    const auto value = static_cast<std::uint16_t>(port_value_);
    if (default_port(url_.scheme) == value) {
      url_.port.reset();
    } else {
      url_.port = value;
    }
  }
  state_ = State::kPathStart;
  --p_;
  return true;
}

bool Parser::file(int c) {
  url_.scheme = "file";
  // Present but empty, so href() writes the two slashes even for file:/x, where no host state
  // runs.
  url_.host = "";
  if (c == '/' || c == '\\') {
    state_ = State::kFileSlash;
  } else {
    state_ = State::kPath;
    --p_;
  }
  return true;
}

bool Parser::file_slash(int c) {
  if (c == '/' || c == '\\') {
    state_ = State::kFileHost;
  } else {
    state_ = State::kPath;
    --p_;
  }
  return true;
}

bool Parser::file_host(int c) {
  if (!ends_component(c)) {
    buffer_.push_back(static_cast<char>(c));
    return true;
  }
  --p_;
  if (is_windows_drive_letter(buffer_)) {
    // file://C:/x is a drive letter, not a host: the buffer becomes the first path segment.
    state_ = State::kPath;
    return true;
  }
  if (buffer_.empty()) {
    url_.host = "";
  } else {
    url_.host = internal::parse_host(buffer_, false);
    if (!url_.host) return false;
    if (*url_.host == "localhost") url_.host = "";
  }
  buffer_.clear();
  state_ = State::kPathStart;
  return true;
}

bool Parser::path_start(int c) {
  if (special_) {
    state_ = State::kPath;
    if (c != '/' && c != '\\') --p_;
  } else if (c == '?') {
    url_.query.emplace();
    state_ = State::kQuery;
  } else if (c == '#') {
    url_.fragment.emplace();
    state_ = State::kFragment;
  } else if (c != kEof) {
    state_ = State::kPath;
    if (c != '/') --p_;
  }
  return true;
}

void Parser::shorten_path() {
  if (url_.scheme == "file" && url_.path.size() == 1 &&
      is_normalized_drive_letter(url_.path.front())) {
    return;  // never climb above a drive letter
  }
  // Climbing above the root is no error: /../../x gives /x.
  if (!url_.path.empty()) url_.path.pop_back();
}

bool Parser::path(int c) {
  if (!ends_component(c)) {
    append_encoded(buffer_, static_cast<unsigned char>(c), EncodeSet::kPath);
    return true;
  }
  // A dot segment that ends the path leaves an empty segment, which becomes the trailing slash:
  // /a/b/.. gives /a/. When a slash follows, it leaves nothing, so /a/../b gives /b.
  if (is_double_dot(buffer_)) {
    shorten_path();
    if (!is_slash(c)) url_.path.emplace_back();
  } else if (is_single_dot(buffer_)) {
    if (!is_slash(c)) url_.path.emplace_back();
  } else {
    if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_)) {
      buffer_[1] = ':';
    }
    url_.path.push_back(buffer_);
  }
  buffer_.clear();
  if (c == '?') {
    url_.query.emplace();
    state_ = State::kQuery;
  } else if (c == '#') {
    url_.fragment.emplace();
    state_ = State::kFragment;
  }
  return true;
}

bool Parser::opaque_path(int c) {
  if (c == '?') {
    url_.query.emplace();
    state_ = State::kQuery;
  } else if (c == '#') {
    url_.fragment.emplace();
    state_ = State::kFragment;
  } else if (c != kEof) {
    append_encoded(url_.path.front(), static_cast<unsigned char>(c), EncodeSet::kC0Control);
  }
  return true;
}

bool Parser::query(int c) {
  if (c == '#') {
    url_.fragment.emplace();
    state_ = State::kFragment;
  } else if (c != kEof) {
    append_encoded(*url_.query, static_cast<unsigned char>(c),
                   special_ ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
  }
  return true;
}

bool Parser::fragment(int c) {
  if (c != kEof)
    append_encoded(*url_.fragment, static_cast<unsigned char>(c), EncodeSet::kFragment);
  return true;
}

}  // namespace

std::optional<Url> parse_url(std::string_view input) {
  // The UTF-8 walks use 32-bit positions, and U+FFFD replacement may triple the size; no real
  // URL comes near this.
  if (input.size() > INT32_MAX / 4) return std::nullopt;
  return Parser(preprocess(input)).run();
}

}  // namespace corvanel::url
