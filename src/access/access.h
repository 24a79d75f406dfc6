// The access authority: which plug-in commands ("plugin:" + module + "|" + command) a page may
// call, and the path scopes that bound the file-system commands.
//
// It is resolved once at start-up from two compiled-in files: the capability of the window
// "main" (config/capabilities/main.json) and a catalogue of the permission identifiers it grants
// (config/permissions.json). An identifier the catalogue does not know is a configuration error.
// The application's own commands (bare names) never reach this check.
//
// Authority is immutable after construction; check() may be called from any thread (the bridge
// calls it on the main thread before any plug-in code runs).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_dirs.h"

namespace corvanel::access {

struct Grant {
  bool local_only = true;            // execution context: pages of the embedded page set
  std::vector<std::string> windows;  // glob patterns matched against the calling window's label
  std::optional<std::uint64_t> scope_id;  // the fs commands' path scope, 1-based
};

// Allow and deny lists of path patterns with $APPLOCALDATA, $APPCACHE and $RESOURCE variables.
struct PathScope {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

using CommandTable = std::map<std::string, std::vector<Grant>, std::less<>>;

class Authority {
 public:
  // Resolves the capability through the catalogue. Fails with one line, e.g.
  // "capability main-window: unknown permission 'fs:allow-remove'".
  static std::expected<Authority, std::string> resolve(std::string_view capability_json,
                                                       std::string_view catalogue_json);

  // The grants of `name` that match the caller, or "Command {name} not allowed by ACL".
  std::expected<std::vector<Grant>, std::string> check(std::string_view name,
                                                       std::string_view window_label,
                                                       bool is_local_origin) const;

  const CommandTable& allowed() const { return allowed_; }
  const CommandTable& denied() const { return denied_; }
  const std::map<std::uint64_t, PathScope>& scopes() const { return scopes_; }
  const PathScope* scope(std::uint64_t id) const;

 private:
  static std::expected<Authority, std::string> resolve_checked(std::string_view capability_json,
                                                               std::string_view catalogue_json);
  CommandTable allowed_;
  CommandTable denied_;
  std::map<std::uint64_t, PathScope> scopes_;
};

// Authority::resolve, shared for the Context.
std::expected<std::shared_ptr<const Authority>, std::string> build_authority(
    std::string_view capability_json, std::string_view catalogue_json);

// ---- Path scopes -------------------------------------------------------------------------------

// Glob match over "/"-separated segments: "*" and "?" stay inside a segment, "[…]" is a class,
// "\" escapes, and "**" as a whole segment covers one or more segments when it ends the pattern
// (so "X/**" does not cover X itself) and zero or more elsewhere.
bool glob_match(std::string_view pattern, std::string_view path);

// Replaces the variables by the folders (each made canonical as far as it exists, with glob
// characters escaped so a home such as "/home/a[1]" matches literally). A variable whose folder
// is empty or relative fails, so such a scope matches nothing.
std::expected<std::string, std::string> expand_pattern(std::string_view pattern,
                                                       const AppDirs& dirs);

// Checks a path a page handed in against a scope. Relative paths are refused; the path is
// normalised lexically and its deepest existing ancestor resolved, so neither ".." nor a
// symbolic link can leave the scope. Returns the resolved path, which is the one to operate on,
// or "forbidden path: {path}".
std::expected<std::filesystem::path, std::string> check_path(const PathScope& scope,
                                                             const AppDirs& dirs,
                                                             std::string_view path);

}  // namespace corvanel::access
