/*
 * Checks the access rules from both ends: which commands the built-in capability grants to which
 * window, and which file paths the scopes attached to those grants let through. The tests share
 * one Authority, resolved once from the embedded capability and permission data; the tests for
 * configuration errors resolve small JSON texts of their own instead. Command checks and glob
 * matching need no files, while the path tests build a folder tree with symbolic links for each
 * test, because the verdict depends on where a link leads.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "access/access.h"
#include "corvanel/access_data.h"
#include "support/temp_dir.h"

namespace corvanel::access {
namespace {

namespace fs = std::filesystem;

// Every plug-in command the capability of the window "main" grants, in name order.
const std::vector<std::string> kGolden = {
    "plugin:app|bundle_type",
    "plugin:app|framework_version",
    "plugin:app|identifier",
    "plugin:app|name",
    "plugin:app|version",
    "plugin:dialog|ask",
    "plugin:dialog|confirm",
    "plugin:dialog|message",
    "plugin:dialog|open",
    "plugin:dialog|save",
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:fs|exists",
    "plugin:fs|mkdir",
    "plugin:fs|open",
    "plugin:fs|read_file",
    "plugin:fs|write",
    "plugin:fs|write_file",
    "plugin:http|fetch",
    "plugin:http|fetch_cancel",
    "plugin:http|fetch_read_body",
    "plugin:http|fetch_send",
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|new",
    "plugin:image|rgba",
    "plugin:image|size",
    "plugin:menu|append",
    "plugin:menu|create_default",
    "plugin:menu|get",
    "plugin:menu|insert",
    "plugin:menu|is_checked",
    "plugin:menu|is_enabled",
    "plugin:menu|items",
    "plugin:menu|new",
    "plugin:menu|popup",
    "plugin:menu|prepend",
    "plugin:menu|remove",
    "plugin:menu|remove_at",
    "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp",
    "plugin:menu|set_checked",
    "plugin:menu|set_enabled",
    "plugin:menu|set_icon",
    "plugin:menu|set_text",
    "plugin:menu|text",
    "plugin:notification|batch",
    "plugin:notification|cancel",
    "plugin:notification|check_permissions",
    "plugin:notification|create_channel",
    "plugin:notification|delete_channel",
    "plugin:notification|get_active",
    "plugin:notification|get_pending",
    "plugin:notification|is_permission_granted",
    "plugin:notification|list_channels",
    "plugin:notification|notify",
    "plugin:notification|permission_state",
    "plugin:notification|register_action_types",
    "plugin:notification|register_listener",
    "plugin:notification|remove_active",
    "plugin:notification|request_permission",
    "plugin:notification|show",
    "plugin:path|basename",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|is_absolute",
    "plugin:path|join",
    "plugin:path|normalize",
    "plugin:path|resolve",
    "plugin:path|resolve_directory",
    "plugin:process|restart",
    "plugin:resources|close",
    "plugin:shell|open",
    "plugin:tray|get_by_id",
    "plugin:tray|new",
    "plugin:tray|remove_by_id",
    "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template",
    "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_title",
    "plugin:tray|set_tooltip",
    "plugin:tray|set_visible",
    "plugin:updater|check",
    "plugin:updater|download",
    "plugin:updater|download_and_install",
    "plugin:updater|install",
    "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    "plugin:window|available_monitors",
    "plugin:window|current_monitor",
    "plugin:window|cursor_position",
    "plugin:window|get_all_windows",
    "plugin:window|inner_position",
    "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top",
    "plugin:window|is_closable",
    "plugin:window|is_decorated",
    "plugin:window|is_enabled",
    "plugin:window|is_focused",
    "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable",
    "plugin:window|is_maximized",
    "plugin:window|is_minimizable",
    "plugin:window|is_minimized",
    "plugin:window|is_resizable",
    "plugin:window|is_visible",
    "plugin:window|monitor_from_point",
    "plugin:window|outer_position",
    "plugin:window|outer_size",
    "plugin:window|primary_monitor",
    "plugin:window|scale_factor",
    "plugin:window|theme",
    "plugin:window|title",
};

// Resolves the embedded data on first use and hands the same object to every later caller. A
// failure is thrown, since GoogleTest's ASSERT macros work only in functions returning void; the
// test that asked then fails with the resolver's message.
const Authority& authority() {
  static const Authority a = [] {
    auto r = Authority::resolve(data::kCapabilityJson, data::kPermissionsJson);
    if (!r) throw std::runtime_error(r.error());
    return *r;
  }();
  return a;
}

// Compares the whole table, so a command that is granted by accident fails the test just as a lost
// one does. The comparison is ordered: allowed() has to iterate by name, as kGolden is sorted.
TEST(AccessResolve, AllowedTableEqualsTheGoldenList) {
  std::vector<std::string> names;
  for (const auto& [name, grants] : authority().allowed()) names.push_back(name);
  EXPECT_EQ(names, kGolden);
  // A change to the granted commands needs both this number and kGolden updated.
  EXPECT_EQ(names.size(), 123u);
  EXPECT_TRUE(authority().denied().empty());
}

// Pins the shape of each grant, not just its name: a second grant, another window or a scope on a
// command outside the table below would fail here.
TEST(AccessResolve, EachCommandHasOneLocalMainGrantAndFsCommandsTheirScope) {
  // Scope ids by command. Opening and writing share id 2 with write_file, so a file is opened
  // under the write rules and not under the wider read rules of id 1.
  const std::map<std::string, std::uint64_t> fs_scopes = {
      {"plugin:fs|read_file", 1}, {"plugin:fs|write_file", 2}, {"plugin:fs|open", 2},
      {"plugin:fs|write", 2},     {"plugin:fs|exists", 3},     {"plugin:fs|mkdir", 4}};
  for (const auto& [name, grants] : authority().allowed()) {
    // Stops the test before grants[0] is read from an empty list.
    ASSERT_EQ(grants.size(), 1u) << name;
    EXPECT_TRUE(grants[0].local_only) << name;
    EXPECT_EQ(grants[0].windows, std::vector<std::string>{"main"}) << name;
    auto it = fs_scopes.find(name);
    if (it == fs_scopes.end()) {
      EXPECT_FALSE(grants[0].scope_id.has_value()) << name;
    } else {
      // An absent scope id compares unequal to any number, so an fs command that lost its scope
      // fails here too.
      EXPECT_EQ(grants[0].scope_id, it->second) << name;
    }
  }
}

// Fixes the patterns behind ids 1 to 4, which the path tests below pass as bare numbers. If the
// capability's entries are reordered, those numbers have to follow.
TEST(AccessResolve, ScopesInCapabilityOrder) {
  using V = std::vector<std::string>;
  const auto& s = authority().scopes();
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s.at(1).allow, (V{"$APPLOCALDATA/the_corvanel/**", "$APPCACHE/**", "$RESOURCE/**"}));
  EXPECT_EQ(s.at(2).allow, (V{"$APPLOCALDATA/the_corvanel/**", "$APPCACHE/**"}));
  EXPECT_EQ(s.at(3).allow, (V{"$APPLOCALDATA/**", "$APPCACHE/**"}));
  // Scopes 2 and 4 hold equal patterns yet keep separate ids: equal scopes are not merged.
  EXPECT_EQ(s.at(4).allow, s.at(2).allow);
  // With no deny patterns in the shipped scopes, the path tests below exercise the allow lists
  // alone.
  for (const auto& [id, scope] : s) EXPECT_TRUE(scope.deny.empty()) << id;
}

// Each faulty capability must be refused with its exact message, and resolve() must return the
// error instead of a partly filled Authority.
TEST(AccessResolve, ConfigurationErrors) {
  // Holds just enough for the cases: a set whose only member is itself, which must be reported and
  // not expanded for ever, and one real permission to hang bad path patterns on.
  const std::string catalogue =
      R"({"sets":{"a:loop":["a:loop"]},"permissions":{"fs:allow-exists":["exists"]}})";
  // Each pair is a capability and its expected error. "fs:allow-remove" is neither a set nor a
  // permission in the catalogue; the last case shows that an empty "windows" list is refused with
  // the message about needed lists.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"identifier":"c","windows":["main"],"local":true,"permissions":["fs:allow-remove"]})",
       "capability c: unknown permission 'fs:allow-remove'"},
      {R"({"identifier":"c","windows":["main"],"local":true,"permissions":["a:loop"]})",
       "permission set 'a:loop' includes itself"},
      {R"({"identifier":"c","windows":["main"],"local":true,"permissions":[{"identifier":"fs:allow-exists","allow":[{"path":"$HOME/**"}]}]})",
       "'fs:allow-exists': unknown path variable: $HOME"},
      {R"({"identifier":"c","windows":["main"],"local":true,"permissions":[{"identifier":"fs:allow-exists","allow":[{"path":"rel/**"}]}]})",
       "'fs:allow-exists': path pattern must be absolute or begin with a variable: rel/**"},
      {R"({"identifier":"c","windows":["main"],"local":false,"permissions":[]})",
       "capability c: only local pages can be granted"},
      {R"({"identifier":"c","windows":[],"local":true,"permissions":[]})",
       "capability: needs \"windows\" and \"permissions\" lists"},
  };
  for (const auto& [capability, error] : cases) {
    auto r = Authority::resolve(capability, catalogue);
    // Ends the test here if a faulty capability was accepted, because error() may only be read
    // when there is no value.
    ASSERT_FALSE(r.has_value()) << capability;
    EXPECT_EQ(r.error(), error);
  }
  // Broken JSON and a "local" that is a string, not a boolean, must fail as well; their wording is
  // left open.
  EXPECT_FALSE(Authority::resolve("{", catalogue).has_value());
  EXPECT_FALSE(
      Authority::resolve(R"({"windows":["main"],"local":"yes","permissions":[]})", catalogue)
          .has_value());
}

// A call passes only when command, window and page origin all fit, so the refused cases mostly
// change one of these and keep the others valid.
TEST(AccessCheck, PassesAndRefusals) {
  struct Case {
    const char* name;
    const char* window;
    bool local;
    bool pass;
  };
  // The first five rows pass. Then come real-looking commands that are not granted, followed by
  // the granted "plugin:event|listen" from wrong windows: "main2" and "Main" show that the name
  // must match whole and in case. The same command from a page that is not local is refused too,
  // and the last two rows are names without a command part.
  const Case cases[] = {
      {"plugin:updater|check", "main", true, true},
      {"plugin:updater|download_and_install", "main", true, true},
      {"plugin:process|restart", "main", true, true},
      {"plugin:event|listen", "main", true, true},
      {"plugin:http|fetch", "main", true, true},
      {"plugin:process|exit", "main", true, false},
      {"plugin:shell|execute", "main", true, false},
      {"plugin:app|app_hide", "main", true, false},
      {"plugin:window|close", "main", true, false},
      {"plugin:deep-link|get_current", "main", true, false},
      {"plugin:fs|remove", "main", true, false},
      {"plugin:event|listen", "login", true, false},
      {"plugin:event|listen", "main2", true, false},
      {"plugin:event|listen", "Main", true, false},
      {"plugin:event|listen", "", true, false},
      {"plugin:event|listen", "main", false, false},
      {"plugin:foo", "main", true, false},
      {"plugin:", "main", true, false},
  };
  for (const Case& c : cases) {
    auto r = authority().check(c.name, c.window, c.local);
    EXPECT_EQ(r.has_value(), c.pass) << c.name << " from " << c.window;
    // Reads the error only if there is one; a wrongly passed call has already been reported by the
    // line above.
    if (!c.pass && !r) {
      // The message names the command but not the reason, so a wrong window and an unknown command
      // read alike.
      EXPECT_EQ(r.error(), std::string("Command ") + c.name + " not allowed by ACL");
    }
  }
}

TEST(AccessGlob, SegmentRules) {
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"/a/**", "/a", false},          {"/a/**", "/a/b", true},
      {"/a/**", "/a/b/c", true},       {"/a/**", "/ab/c", false},
      {"/a/*", "/a/b", true},          {"/a/*", "/a/b/c", false},
      {"/a/**/z", "/a/z", true},       {"/a/**/z", "/a/b/c/z", true},
      {"/a/?", "/a/bc", false},        {"/a/[bc]", "/a/c", true},
      {"/a/[!bc]", "/a/c", false},     {"/a\\[1\\]/x", "/a[1]/x", true},
      {"/a\\[1\\]/x", "/a1/x", false}, {"/a\\*/x", "/ab/x", false},
      {"/a/b*", "/a/bcd", true},
  };
  for (const auto& [pattern, path, want] : cases) {
    EXPECT_EQ(glob_match(pattern, path), want) << pattern << " vs " << path;
  }
}

// Gives each test a fresh tree with the three application folders, a folder outside them and links
// in both directions.
class AccessScopes : public testing::Test {
 protected:
  void SetUp() override {
    root_ = test_support::make_temp_dir("access_scopes");
    ASSERT_FALSE(root_.empty());
    // The name is made of glob characters on purpose. Put into a pattern unescaped, "h[1]*?" would
    // also match a folder such as "h1ab", and a scope would reach beyond the home.
    home_ = root_ / "h[1]*?";
    dirs_.local_data = home_ / "data/com.corvanel.desktop";
    dirs_.cache = home_ / "cache/com.corvanel.desktop";
    dirs_.resources = home_ / "res";
    // "the_corvanelX" differs from the allowed folder by one trailing letter, which catches a
    // check that compares plain string prefixes.
    for (const auto& d : {dirs_.local_data / "the_corvanel", dirs_.local_data / "the_corvanelX",
                          dirs_.cache / "sub", dirs_.resources, root_ / "outside"}) {
      fs::create_directories(d);
    }
    std::ofstream(dirs_.resources / "a") << "resource";
    // Links come after the folders because their parent, the cache folder, must exist. "escape"
    // leads out of the cache, "dangling" points to an outside file that is never created, and
    // "inside" stays within the cache.
    fs::create_symlink(root_ / "outside", dirs_.cache / "escape");
    fs::create_symlink(root_ / "outside/new", dirs_.cache / "dangling");
    fs::create_symlink(dirs_.cache / "sub", dirs_.cache / "inside");
  }
  // Removes the links themselves, not what they point to.
  void TearDown() override { fs::remove_all(root_); }

  bool allowed(std::uint64_t scope, const std::string& path) {
    return check_path(*authority().scope(scope), dirs_, path).has_value();
  }

  fs::path root_, home_;
  AppDirs dirs_;
};

// Runs raw paths through the real scopes. Most of the allowed files do not exist, since a path
// about to be created must be judged as well.
TEST_F(AccessScopes, PathsInsideAndOutside) {
  const std::string data = dirs_.local_data.string(), cache = dirs_.cache.string();
  const std::string res = dirs_.resources.string();
  // The number is the scope id. As an example, cache + "/sub/../../x" climbs from "sub" to the
  // cache folder and then above it, so it is refused, while "/sub/../b" ends at "b" inside the
  // cache and passes.
  const std::tuple<std::uint64_t, std::string, bool> cases[] = {
      {1, res + "/a", true},     // read_file may read resources
      {2, res + "/a", false},    // write_file may not
      {3, data + "/x/y", true},  // exists anywhere in local data
      {4, data + "/x", false},   // mkdir only below the_corvanel
      {4, data + "/the_corvanel/a", true},
      {4, data + "/the_corvanel", false},  // a folder is not covered by its own "/**"
      {4, data + "/the_corvanel/", false},
      {2, data + "/the_corvanelX/a", false},  // shares only a prefix
      {2, cache + "/../x", false},
      {2, cache + "/sub/../../x", false},
      {2, cache + "/sub/../b", true},
      {2, cache + "//sub///c", true},
      {2, cache + "/escape/f", false},  // symbolic link to a folder outside
      {2, cache + "/escape", false},
      {2, cache + "/dangling", false},  // link to a file that does not exist yet
      {2, cache + "/inside/f", true},   // link that stays inside
      {3, cache + "/x", true},
      {2, "relative/path", false},
      {2, "", false},
      {2, (home_.parent_path() / "h1ab/cache/com.corvanel.desktop/x").string(), false},
  };
  // Makes the folder of the last case real, so that its path differs from an allowed one only by
  // the name that an unescaped pattern would match.
  fs::create_directories(home_.parent_path() / "h1ab/cache/com.corvanel.desktop");
  for (const auto& [scope, path, want] : cases) {
    auto r = check_path(*authority().scope(scope), dirs_, path);
    EXPECT_EQ(r.has_value(), want) << "scope " << scope << ": " << path;
    if (!want && !r) {
      // The error repeats the path as the caller gave it, not a cleaned or resolved form.
      EXPECT_EQ(r.error(), "forbidden path: " + path);
    }
  }
}

// A folder that could not be determined must never widen a scope: with an empty folder
// "$APPCACHE/**" would read "/**", with a relative one it would follow the working directory.
TEST_F(AccessScopes, EmptyOrRelativeFoldersMatchNothing) {
  struct Case {
    const char* what;
    // A pointer to member picks which of the three folders the case replaces; the other two keep
    // their good values.
    fs::path AppDirs::*folder;
    fs::path value;
  };
  const Case cases[] = {
      {"empty cache", &AppDirs::cache, ""},
      {"relative cache", &AppDirs::cache, "cache/com.corvanel.desktop"},
      {"dot cache", &AppDirs::cache, "."},
      {"empty local data", &AppDirs::local_data, ""},
      {"relative local data", &AppDirs::local_data, "data"},
      {"empty resources", &AppDirs::resources, ""},
      {"relative resources", &AppDirs::resources, "res"},
  };
  const fs::path cwd = fs::current_path();
  // The relative values in the cases now resolve below root_, where the next lines create matching
  // folders. A check that followed the working directory would therefore find real folders and
  // wrongly allow the path.
  fs::current_path(root_);
  fs::create_directories(root_ / "cache/com.corvanel.desktop");
  fs::create_directories(root_ / "data");
  fs::create_directories(root_ / "res");
  for (const Case& c : cases) {
    // Works on a copy, so one case's bad folder does not carry over into the next.
    AppDirs dirs = dirs_;
    dirs.*c.folder = c.value;
    const std::string candidates[] = {
        "/etc/passwd",
        "/",
        (root_ / c.value / "f").string(),
        (root_ / c.value / "the_corvanel/f").string(),
        (fs::path(c.value) / "f").lexically_normal().string(),
    };
    for (std::uint64_t scope : {1, 2, 3, 4}) {
      for (const std::string& path : candidates) {
        // Only scopes built on the emptied variable are judged here; the others keep their folder.
        const PathScope& s = *authority().scope(scope);
        bool uses = false;
        for (const std::string& p : s.allow) {
          uses = uses || (c.folder == &AppDirs::cache && p.starts_with("$APPCACHE")) ||
                 (c.folder == &AppDirs::local_data && p.starts_with("$APPLOCALDATA")) ||
                 (c.folder == &AppDirs::resources && p.starts_with("$RESOURCE"));
        }
        if (!uses) continue;
        EXPECT_FALSE(check_path(s, dirs, path).has_value())
            << c.what << ", scope " << scope << ": " << path;
      }
    }
    // Also pins the reason: the variable itself is refused during expansion, for the empty, the
    // relative and the "." folder alike.
    if (c.folder == &AppDirs::cache) {
      EXPECT_EQ(expand_pattern("$APPCACHE/**", dirs).error(),
                "path variable $APPCACHE has no absolute folder")
          << c.what;
    }
  }
  // The working directory belongs to the whole process, so it is put back before TearDown removes
  // root_. The checks above are EXPECTs, which do not return early and so cannot skip this line.
  fs::current_path(cwd);
}

// A passed check returns the path with links and ".." resolved. Callers should open that one: the
// original text still contains a link, which could lead elsewhere by the time it is used.
TEST_F(AccessScopes, ResolvedPathIsTheOneToUse) {
  auto r = check_path(*authority().scope(2), dirs_, (dirs_.cache / "inside/../inside/f").string());
  ASSERT_TRUE(r) << r.error();
  // "inside" is a link to "sub", so the answer is "sub/f". The file does not exist, hence only the
  // folder goes through canonical() and "f" is appended.
  EXPECT_EQ(*r, fs::canonical(dirs_.cache / "sub") / "f");
}

}  // namespace
}  // namespace corvanel::access
