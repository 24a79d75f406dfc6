/*
 * Turns a capability document into a table from full command names to grants, and answers lookups
 * against that table. Resolution reads the catalogue first, then gives each permission entry its
 * own copy of a base grant, numbers a path scope if the entry lists paths, and lets the resolver
 * expand the identifier through nested sets down to commands. The first bad entry, pattern or
 * identifier ends it with an error, so a partly filled Authority is never handed out. Lookups
 * afterwards only read the finished table.
 */
#include <fmt/format.h>
#include <fnmatch.h>

#include <nlohmann/json.hpp>
#include <set>

#include "access/access.h"

namespace corvanel::access {
namespace {

using nlohmann::json;

// An id present in both maps is treated as a set, because Resolver::add searches the sets first.
struct Catalogue {
  std::map<std::string, std::vector<std::string>> sets;         // id → member ids
  std::map<std::string, std::vector<std::string>> permissions;  // id → command names
};

// "core:window:default" → "window"; "fs:allow-mkdir" → "fs".
std::expected<std::string, std::string> module_of(const std::string& id) {
  const auto first = id.find(':');
  if (first == std::string::npos || first == 0) {
    return std::unexpected(fmt::format("permission '{}' has no module prefix", id));
  }
  std::string module = id.substr(0, first);
  if (module != "core") return module;
  const auto second = id.find(':', first + 1);
  if (second == std::string::npos) {
    return std::unexpected(fmt::format("core permission '{}' names no module", id));
  }
  // For "core:window:default", first is 4 and second is 11, so the 6 characters from position 5
  // give "window".
  return id.substr(first + 1, second - first - 1);
}

std::expected<Catalogue, std::string> parse_catalogue(std::string_view text) {
  const json doc = json::parse(text, nullptr, false);
  if (!doc.is_object())
    return std::unexpected(std::string("permission catalogue: not a JSON object"));
  Catalogue c;
  try {
    // "sets" may be left out, but at() throws when "permissions" is missing, and get() throws when
    // a value is not a list of strings. Both end up in the catch below as an error value.
    c.sets = doc.value("sets", json::object()).get<decltype(c.sets)>();
    c.permissions = doc.at("permissions").get<decltype(c.permissions)>();
  } catch (const json::exception& e) {
    return std::unexpected(fmt::format("permission catalogue: {}", e.what()));
  }
  return c;
}

// Keeps a reference to the catalogue, which must outlive it. One instance serves all entries of a
// capability, and its grants pile up in the table passed to add.
class Resolver {
 public:
  Resolver(const Catalogue& catalogue, std::string capability)
      : catalogue_(catalogue), capability_(std::move(capability)) {}

  // Adds one grant per command that `id` stands for, expanding sets depth first.
  std::expected<void, std::string> add(const std::string& id, const Grant& grant,
                                       CommandTable& table) {
    if (auto set = catalogue_.sets.find(id); set != catalogue_.sets.end()) {
      // active_ holds only the sets on the current path. With A containing B and B containing A,
      // the second insert of A fails and stops the recursion. Because a finished set is erased,
      // two sets may share a member; its commands then get the grant once for each route.
      if (!active_.insert(id).second) {
        return std::unexpected(fmt::format("permission set '{}' includes itself", id));
      }
      for (const std::string& member : set->second) {
        if (auto ok = add(member, grant, table); !ok) return ok;
      }
      active_.erase(id);
      return {};
    }
    auto perm = catalogue_.permissions.find(id);
    if (perm == catalogue_.permissions.end()) {
      return std::unexpected(
          fmt::format("capability {}: unknown permission '{}'", capability_, id));
    }
    // Only ids that name commands reach this call, so a set's own id needs no module prefix.
    auto module = module_of(id);
    if (!module) return std::unexpected(module.error());
    for (const std::string& command : perm->second) {
      // "fs:allow-mkdir" with the command "mkdir" yields the key "plugin:fs|mkdir". Appending
      // keeps the grants of earlier entries for the same command, each with its own scope.
      table[fmt::format("plugin:{}|{}", *module, command)].push_back(grant);
    }
    return {};
  }

 private:
  const Catalogue& catalogue_;
  std::string capability_;
  std::set<std::string> active_;
};

std::expected<std::vector<std::string>, std::string> patterns_of(const json& list,
                                                                 const std::string& id) {
  std::vector<std::string> out;
  if (!list.is_array()) return std::unexpected(fmt::format("'{}': scope is not a list", id));
  for (const json& item : list) {
    if (!item.is_object() || !item.contains("path") || !item["path"].is_string()) {
      return std::unexpected(fmt::format("'{}': scope entries are {{\"path\": …}} objects", id));
    }
    std::string pattern = item["path"].get<std::string>();
    // A trial run with absolute placeholder folders, so that a failure comes from the pattern and
    // not from a missing folder. The result is dropped: the stored pattern keeps its variables for
    // later expansion against the real folders.
    if (auto ok = expand_pattern(pattern, AppDirs{"/l", "/c", "/r"}); !ok) {
      return std::unexpected(fmt::format("'{}': {}", id, ok.error()));
    }
    out.push_back(std::move(pattern));
  }
  return out;
}

}  // namespace

std::expected<Authority, std::string> Authority::resolve(std::string_view capability_json,
                                                         std::string_view catalogue_json) {
  // Fields of the wrong type, such as a text value for "local", make json's value() throw inside
  // resolve_checked; this turns that into the error result callers expect.
  try {
    return resolve_checked(capability_json, catalogue_json);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(fmt::format("capability: {}", e.what()));
  }
}

std::expected<Authority, std::string> Authority::resolve_checked(std::string_view capability_json,
                                                                 std::string_view catalogue_json) {
  auto catalogue = parse_catalogue(catalogue_json);
  if (!catalogue) return std::unexpected(catalogue.error());
  const json cap = json::parse(capability_json, nullptr, false);
  // An empty "windows" list is refused, but an empty "permissions" list is accepted and gives an
  // authority that refuses every command.
  if (!cap.is_object() || !cap.contains("permissions") || !cap["permissions"].is_array() ||
      !cap.contains("windows") || !cap["windows"].is_array() || cap["windows"].empty()) {
    return std::unexpected(std::string("capability: needs \"windows\" and \"permissions\" lists"));
  }
  const std::string name = cap.value("identifier", std::string("(unnamed)"));
  // A missing "local" counts as false and is refused. Every grant is thus for local pages, which
  // is why check can test the origin once for all of them.
  if (!cap.value("local", false)) {
    return std::unexpected(fmt::format("capability {}: only local pages can be granted", name));
  }
  Grant base;
  for (const json& w : cap["windows"]) {
    if (!w.is_string() || w.get<std::string>().empty()) {
      return std::unexpected(fmt::format("capability {}: bad window pattern", name));
    }
    base.windows.push_back(w.get<std::string>());
  }

  Authority authority;
  Resolver resolver(*catalogue, name);
  std::uint64_t next_scope = 1;
  for (const json& entry : cap["permissions"]) {
    Grant grant = base;
    std::string id;
    if (entry.is_string()) {
      id = entry.get<std::string>();
    } else if (entry.is_object() && entry.contains("identifier") &&
               entry["identifier"].is_string()) {
      id = entry["identifier"].get<std::string>();
      // Either list alone is enough to create a scope; the other is then empty. An object with
      // neither behaves like a plain string entry and uses up no number: entries that are plain,
      // scoped, plain, scoped get none, 1, none, 2. All commands an entry expands to share its
      // scope id.
      if (entry.contains("allow") || entry.contains("deny")) {
        PathScope scope;
        auto allow = patterns_of(entry.value("allow", json::array()), id);
        auto deny = patterns_of(entry.value("deny", json::array()), id);
        if (!allow) return std::unexpected(allow.error());
        if (!deny) return std::unexpected(deny.error());
        scope.allow = std::move(*allow);
        scope.deny = std::move(*deny);
        grant.scope_id = next_scope;
        authority.scopes_[next_scope++] = std::move(scope);
      }
    } else {
      return std::unexpected(fmt::format("capability {}: bad permission entry", name));
    }
    if (auto ok = resolver.add(id, grant, authority.allowed_); !ok) {
      return std::unexpected(ok.error());
    }
  }
  return authority;
}

// An unknown command, a foreign origin and a window that matches no pattern all give the same
// message.
std::expected<std::vector<Grant>, std::string> Authority::check(std::string_view name,
                                                                std::string_view window_label,
                                                                bool is_local_origin) const {
  std::vector<Grant> kept;
  if (auto it = allowed_.find(name); it != allowed_.end() && is_local_origin) {
    // fnmatch needs null-terminated text, which a string_view does not promise.
    const std::string label(window_label);
    for (const Grant& grant : it->second) {
      for (const std::string& pattern : grant.windows) {
        if (fnmatch(pattern.c_str(), label.c_str(), 0) == 0) {
          kept.push_back(grant);
          // A grant whose patterns "main" and "m*" both match is kept once, while grants from
          // different entries are all returned, so the caller sees each scope.
          break;
        }
      }
    }
  }
  if (kept.empty()) return std::unexpected(fmt::format("Command {} not allowed by ACL", name));
  return kept;
}

// The pointer refers into this Authority and must not outlive it. Id 0 gives null, as numbering
// starts at 1.
const PathScope* Authority::scope(std::uint64_t id) const {
  auto it = scopes_.find(id);
  return it == scopes_.end() ? nullptr : &it->second;
}

std::expected<std::shared_ptr<const Authority>, std::string> build_authority(
    std::string_view capability_json, std::string_view catalogue_json) {
  auto authority = Authority::resolve(capability_json, catalogue_json);
  if (!authority) return std::unexpected(authority.error());
  return std::make_shared<const Authority>(std::move(*authority));
}

}  // namespace corvanel::access
