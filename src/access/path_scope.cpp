/*
 * Decides whether a path falls inside a scope of allow and deny glob patterns, and yields its
 * resolved form when it does. check_path normalizes the path, follows the links in the part that
 * exists, then expands the patterns one by one and compares each with the result as text.
 * glob_match splits both sides at slashes, match_from walks the segments and segment_match
 * compares one pair of them. Folders behind variables are resolved too, so that a link in their
 * path does not keep a pattern from matching.
 */
#include <fmt/format.h>

#include <system_error>

#include "access/access.h"

namespace corvanel::access {
namespace {

namespace fs = std::filesystem;

// Empty segments are kept: "/a" gives "" and "a", so the leading slash takes part in the match.
// The views point into `s`, which must outlive them.
std::vector<std::string_view> segments(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = s.find('/', start);
    out.push_back(s.substr(start, slash - start));
    if (slash == std::string_view::npos) return out;
    start = slash + 1;
  }
}

// "[…]" at p[i]; sets `end` past the class. A malformed class matches the "[" literally.
bool class_match(std::string_view p, std::size_t i, char c, std::size_t& end) {
  std::size_t j = i + 1;
  const bool negate = j < p.size() && (p[j] == '!' || p[j] == '^');
  if (negate) ++j;
  bool matched = false;
  // A "]" in first place is an ordinary member: "[]a]" matches "]" or "a".
  for (bool first = true; j < p.size() && (first || p[j] != ']'); first = false) {
    char lo = p[j] == '\\' && j + 1 < p.size() ? p[++j] : p[j];
    char hi = lo;
    // "[a-c]" gives lo "a" and hi "c", so "b" matches; in "[a-]" the dash comes just before the
    // closing bracket and stands for itself.
    if (j + 2 < p.size() && p[j + 1] == '-' && p[j + 2] != ']') {
      j += 2;
      hi = p[j] == '\\' && j + 1 < p.size() ? p[++j] : p[j];
    }
    if (lo <= c && c <= hi) matched = true;
    ++j;
  }
  if (j >= p.size()) {
    end = i + 1;
    return c == '[';
  }
  end = j + 1;
  return matched != negate;
}

// Only the latest star is remembered: on a mismatch it takes one more byte and matching restarts
// just after it. For "*.txt" on "a.b.txt" the first dot matches, "b" fails against "t", and the
// star grows until it holds "a.b".
bool segment_match(std::string_view p, std::string_view s) {
  std::size_t pi = 0, si = 0, star_p = std::string_view::npos, star_s = 0;
  while (si < s.size()) {
    std::size_t next = pi + 1;
    bool ok = false;
    if (pi < p.size()) {
      switch (p[pi]) {
        case '*':
          star_p = pi++;
          star_s = si;
          continue;
        case '?':
          ok = true;
          break;
        case '[':
          ok = class_match(p, pi, s[si], next);
          break;
        case '\\':
          ok = pi + 1 < p.size() && p[pi + 1] == s[si];
          next = pi + 2;
          break;
        default:
          ok = p[pi] == s[si];
      }
    }
    if (ok) {
      pi = next;
      ++si;
    } else if (star_p != std::string_view::npos) {
      pi = star_p + 1;
      si = ++star_s;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

bool match_from(const std::vector<std::string_view>& pat, std::size_t pi,
                const std::vector<std::string_view>& seg, std::size_t si) {
  if (pi == pat.size()) return si == seg.size();
  if (pat[pi] == "**") {
    if (pi + 1 == pat.size()) return si < seg.size();
    for (std::size_t k = si; k <= seg.size(); ++k) {
      if (match_from(pat, pi + 1, seg, k)) return true;
    }
    return false;
  }
  if (si == seg.size() || !segment_match(pat[pi], seg[si])) return false;
  return match_from(pat, pi + 1, seg, si + 1);
}

// Makes a folder name match only itself: "a[1]" becomes "a\[1\]". Escaping braces is harmless,
// since segment_match takes any escaped byte literally.
std::string escape_glob(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '{' || c == '}' || c == '\\') {
      out.push_back('\\');
    }
    out.push_back(c);
  }
  return out;
}

fs::path canonical_as_far_as_exists(const fs::path& dir) {
  std::error_code ec;
  fs::path out = fs::weakly_canonical(dir, ec);
  return ec ? dir.lexically_normal() : out;
}

// Canonical form of an absolute, lexically normal path: the deepest ancestor that exists (a
// symbolic link counts, dangling or not) is resolved and the rest appended. A dangling link has
// no canonical form, so it yields nothing and the path is refused.
std::optional<fs::path> resolve_existing(const fs::path& path) {
  fs::path existing = path;
  fs::path rest;
  std::error_code ec;
  // symlink_status looks at the link itself, so a dangling link ends the walk and then fails in
  // canonical, instead of passing as a name that does not exist yet.
  while (fs::symlink_status(existing, ec).type() == fs::file_type::not_found) {
    // The root is its own parent, so the walk would never end without this stop.
    if (existing == existing.root_path()) break;
    // Joining with an empty path would add a trailing slash, hence the two cases here and at the
    // return.
    rest = rest.empty() ? existing.filename() : existing.filename() / rest;
    existing = existing.parent_path();
  }
  fs::path canonical = fs::canonical(existing, ec);
  if (ec) return std::nullopt;
  return rest.empty() ? canonical : canonical / rest;
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view path) {
  return match_from(segments(pattern), 0, segments(path), 0);
}

std::expected<std::string, std::string> expand_pattern(std::string_view pattern,
                                                       const AppDirs& dirs) {
  if (pattern.starts_with('/')) return std::string(pattern);
  if (!pattern.starts_with('$')) {
    return std::unexpected(
        fmt::format("path pattern must be absolute or begin with a variable: {}", pattern));
  }
  const std::size_t end = pattern.find('/');
  // For "$APPCACHE/x" the slash is at 9, so 8 characters after the dollar sign are the name;
  // without a slash the name runs to the end.
  const std::string_view var = pattern.substr(1, end == std::string_view::npos ? end : end - 1);
  const fs::path* dir = var == "APPLOCALDATA" ? &dirs.local_data
                        : var == "APPCACHE"   ? &dirs.cache
                        : var == "RESOURCE"   ? &dirs.resources
                                              : nullptr;
  if (dir == nullptr) return std::unexpected(fmt::format("unknown path variable: ${}", var));
  // An empty folder would turn "$APPCACHE/**" into "/**", and a relative one would be resolved
  // against the working directory: either way the scope would cover what it never named.
  if (dir->empty() || !dir->is_absolute()) {
    return std::unexpected(fmt::format("path variable ${} has no absolute folder", var));
  }
  std::string out = escape_glob(canonical_as_far_as_exists(*dir).string());
  if (end != std::string_view::npos) out.append(pattern.substr(end));
  return out;
}

std::expected<fs::path, std::string> check_path(const PathScope& scope, const AppDirs& dirs,
                                                std::string_view path) {
  const auto forbidden = [&] { return std::unexpected(fmt::format("forbidden path: {}", path)); };
  if (!path.starts_with('/') || path.find('\0') != std::string_view::npos) return forbidden();
  fs::path normal = fs::path(path).lexically_normal();
  // "/a/b/" has an empty last component; dropping it lets patterns see "/a/b".
  if (!normal.has_filename() && normal != normal.root_path()) normal = normal.parent_path();
  auto resolved = resolve_existing(normal);
  if (!resolved) return forbidden();
  const std::string text = resolved->string();
  // A pattern that cannot be expanded allows nothing, and denies everything: an unknown deny
  // must never let a path through.
  const auto covered = [&](const std::vector<std::string>& patterns, bool unexpandable) {
    for (const std::string& p : patterns) {
      auto expanded = expand_pattern(p, dirs);
      if (expanded ? glob_match(*expanded, text) : unexpandable) return true;
    }
    return false;
  };
  // Deny is tested first and wins over any allow; a path that no pattern covers is refused.
  if (covered(scope.deny, true) || !covered(scope.allow, false)) return forbidden();
  return *resolved;
}

}  // namespace corvanel::access
