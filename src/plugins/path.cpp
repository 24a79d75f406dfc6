/*
 * Answers the path commands by working on the text of paths; only resolve and resolve_directory
 * also ask the system, for the current and the temporary directory. Arguments are taken out of the
 * JSON first, so a missing or mistyped one ends the call with an error text. Commands that build a
 * path return it through normal, while dirname, extname and basename work on what last_component
 * leaves and do not normalise it.
 */
#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "plugins/plugins.h"

namespace corvanel::plugins {
namespace {

namespace fs = std::filesystem;

std::expected<std::string, std::string> string_arg(const Json& payload, const char* key) {
  // The subscript on a const Json needs an existing key, so contains has to be asked first.
  if (!payload.is_object() || !payload.contains(key) || !payload[key].is_string()) {
    return std::unexpected(fmt::format("missing {}", key));
  }
  return payload[key].get<std::string>();
}

std::expected<std::vector<std::string>, std::string> paths_arg(const Json& payload) {
  if (!payload.is_object() || !payload.contains("paths") || !payload["paths"].is_array()) {
    return std::unexpected(std::string("missing paths"));
  }
  std::vector<std::string> out;
  for (const Json& p : payload["paths"]) {
    if (!p.is_string()) return std::unexpected(std::string("paths must be texts"));
    out.push_back(p.get<std::string>());
  }
  // An empty list is accepted: join then answers "." and resolve the current directory.
  return out;
}

// lexically_normal keeps a trailing separator, so "a/b/../c/" becomes "a/c/" and, after pop_back,
// "a/c". The size test keeps the root "/" whole.
std::string normal(const fs::path& p) {
  fs::path n = p.lexically_normal();
  if (n.empty()) return ".";
  std::string text = n.string();
  if (text.size() > 1 && text.ends_with('/')) text.pop_back();
  return text;
}

// The name of a trailing component, ignoring one trailing separator ("a/b/" → "b").
fs::path last_component(const std::string& path) {
  fs::path p(path);
  // A path that ends in a separator has an empty filename, and its parent_path is the same path
  // without that separator. The root is left alone so that dirname can refuse it.
  if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
  return p;
}

}  // namespace

Result path_command(std::string_view command, const AppDirs& dirs, const Json& payload) {
  if (command == "join" || command == "resolve") {
    auto parts = paths_arg(payload);
    if (!parts) return std::unexpected(parts.error());
    fs::path joined = command == "resolve" ? fs::current_path() : fs::path();
    // An absolute part replaces everything before it: "a", "/b", "c" join to "/b/c".
    for (const std::string& p : *parts) joined /= p;
    return normal(joined);
  }
  if (command == "resolve_directory") {
    auto name = string_arg(payload, "directory");
    if (!name) return std::unexpected(name.error());
    const std::map<std::string, fs::path, std::less<>> known = {
        {"AppLocalData", dirs.local_data},
        {"AppData", dirs.local_data},
        {"AppCache", dirs.cache},
        {"AppLog", dirs.log},
        {"Resource", dirs.resources},
        {"Home", dirs.home},
        {"Temp", fs::temp_directory_path()},
    };
    auto it = known.find(*name);
    if (it == known.end()) return std::unexpected(fmt::format("unknown base directory: {}", *name));
    // The sub path is optional: if it is absent or not a text, the error is dropped and the answer
    // is the base directory itself.
    auto sub = string_arg(payload, "path");
    return normal(sub ? it->second / *sub : it->second);
  }
  // Every command from here on needs a path, and this comes before the name is looked at, so an
  // unknown command without one is answered with "missing path".
  auto path = string_arg(payload, "path");
  if (!path) return std::unexpected(path.error());
  if (command == "is_absolute") return fs::path(*path).is_absolute();
  if (command == "normalize") return normal(*path);
  const fs::path last = last_component(*path);
  if (command == "dirname") {
    // A bare name such as "a" has no parent and the root is its own, so both are refused; "/a"
    // gives "/".
    if (!last.has_parent_path() || last == last.root_path()) {
      return std::unexpected(fmt::format("path has no parent: {}", *path));
    }
    return last.parent_path().string();
  }
  const std::string name = last.filename().string();
  if (command == "extname") {
    const std::string ext = last.extension().string();
    // extension() includes the dot: "a.tar.gz" gives ".gz" and the answer "gz". "a." gives only
    // the dot and ".profile" gives nothing, so both count as having no extension.
    if (ext.size() <= 1) return std::unexpected(fmt::format("path has no extension: {}", *path));
    return ext.substr(1);
  }
  if (command == "basename") {
    if (name.empty() || name == "." || name == "..") {
      return std::unexpected(fmt::format("path has no base name: {}", *path));
    }
    auto ext = string_arg(payload, "ext");
    if (ext && !ext->empty()) {
      const std::string suffix = ext->front() == '.' ? *ext : "." + *ext;
      // The suffix is cut only if something remains: "b.txt" with "txt" or ".txt" gives "b", but a
      // file named ".txt" keeps its name.
      if (name.size() > suffix.size() && name.ends_with(suffix)) {
        return name.substr(0, name.size() - suffix.size());
      }
    }
    return name;
  }
  return std::unexpected(fmt::format("Command plugin:path|{} is not available", command));
}

}  // namespace corvanel::plugins
