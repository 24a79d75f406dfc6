/*
 * Runs plugin commands by name against a Plugins object built over a temporary folder, and checks
 * answers, error texts and side effects. SetUp creates the folders first and then the object,
 * whose two callbacks append to delivered_ and launched_ so that tests can see what was sent to a
 * page or handed to the system. call() acts as the main web view unless a test passes another
 * caller. Refusals are paired with a look at the listener count, the folder or the launch list,
 * because an error text alone does not prove that nothing happened.
 */
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "corvanel/access_data.h"
#include "plugins/plugins.h"
#include "support/app_folders.h"
#include "support/temp_dir.h"

namespace corvanel::plugins {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

// One message as the delivery callback received it. The web view name is held as a string because
// the callback gets a string_view, which may not outlive the call.
struct Delivered {
  std::string webview;
  std::uint64_t callback;
  Json message;
};

// Resolved on the first call and then shared between tests, which works because the pointer is to
// a const object.
std::shared_ptr<const access::Authority> authority() {
  static auto a = std::make_shared<const access::Authority>(
      *access::Authority::resolve(access::data::kCapabilityJson, access::data::kPermissionsJson));
  return a;
}

const Caller kMain{"main", "main", true};

class PluginsTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = test_support::make_temp_dir("plugins");
    // An empty path means the folder could not be made. The fatal assertion leaves SetUp, and
    // googletest then skips the test body, which would otherwise use a null plugins_.
    ASSERT_FALSE(root_.empty());
    dirs_ = test_support::app_folders_under(root_);
    fs::create_directories(root_ / "outside");
    // Gives the bytes 97, 98, 99 that the file test reads back. The stream is a temporary, so the
    // file is flushed and closed when this statement ends.
    std::ofstream(dirs_.resources / "a.txt") << "abc";
    plugins_ = std::make_unique<Plugins>(Dependencies{
        authority(), dirs_, AppInfo{"com.corvanel.desktop", "Corvanel", "0.1.3", "1.0.0"},
        [this](std::string_view w, std::uint64_t cb, const Json& m) {
          delivered_.push_back({std::string(w), cb, m});
        },
        [this](const std::string& uri) -> std::expected<void, std::string> {
          // Records the target and reports success in place of starting a program, so the shell
          // test opens nothing on the machine it runs on.
          launched_.push_back(uri);
          return {};
        }});
  }
  void TearDown() override { fs::remove_all(root_); }

  Result call(std::string_view name, const Json& payload, const Caller& caller = kMain) {
    return plugins_->invoke(name, caller, payload);
  }

  fs::path root_;
  AppDirs dirs_;
  std::unique_ptr<Plugins> plugins_;
  std::vector<Delivered> delivered_;
  std::vector<std::string> launched_;
};

TEST_F(PluginsTest, AccessIsCheckedBeforeAnyBody) {
  auto r = call("plugin:event|listen", {{"event", "oauth-callback"}, {"handler", 1}},
                Caller{"login", "login", true});
  EXPECT_EQ(r.error(), "Command plugin:event|listen not allowed by ACL");
  EXPECT_EQ(call("plugin:process|exit", Json::object()).error(),
            "Command plugin:process|exit not allowed by ACL");
  // The path lies in the cache, where write_file is granted, so this refusal is about the command
  // and not about the path.
  EXPECT_EQ(call("plugin:fs|remove", {{"path", dirs_.cache.string()}}).error(),
            "Command plugin:fs|remove not allowed by ACL");
  // The refused listen must not have left a registration behind.
  EXPECT_EQ(plugins_->events().listener_count("oauth-callback"), 0u);
}

TEST_F(PluginsTest, CommandsWithoutMeaningHereAnswerOneText) {
  int seen = 0;
  // Walks the commands the authority allows instead of a list kept here, so a newly granted
  // command with one of these prefixes shows up in the count.
  for (const auto& [name, grants] : authority()->allowed()) {
    for (const char* prefix :
         {"plugin:menu|", "plugin:tray|", "plugin:image|", "plugin:webview|"}) {
      if (!name.starts_with(prefix)) continue;
      EXPECT_EQ(call(name, Json::object()).error(), kNotSupported) << name;
      ++seen;
    }
  }
  // 42 in total. Without this check the test would also pass if no allowed name matched a prefix.
  EXPECT_EQ(seen, 22 + 11 + 5 + 4);
}

TEST_F(PluginsTest, EventsReachTheirListenersOnly) {
  auto id = call("plugin:event|listen", {{"event", "oauth-callback"}, {"handler", 7}});
  ASSERT_TRUE(id) << id.error();
  ASSERT_TRUE(call("plugin:event|listen", {{"event", "other"}, {"handler", 8}}));
  // Two listeners exist, but the one on "other" must not be counted or called.
  EXPECT_EQ(plugins_->events().emit_event("oauth-callback", "dovirovaziv://auth/callback?code=x"),
            1u);
  ASSERT_EQ(delivered_.size(), 1u);
  EXPECT_EQ(delivered_[0].webview, "main");
  EXPECT_EQ(delivered_[0].callback, 7u);
  // The message carries the id that listen returned, next to the event name and the payload; the
  // callback number travels separately.
  EXPECT_EQ(delivered_[0].message, (Json{{"event", "oauth-callback"},
                                         {"id", *id},
                                         {"payload", "dovirovaziv://auth/callback?code=x"}}));

  // Another web view cannot remove main's listener; main can.
  Json un{{"event", "oauth-callback"}, {"eventId", *id}};
  // The call reports success even though it removes nothing, so the listener count on the next
  // line is the real check.
  EXPECT_TRUE(plugins_->events().unlisten("capture", un));
  EXPECT_EQ(plugins_->events().listener_count("oauth-callback"), 1u);
  EXPECT_TRUE(call("plugin:event|unlisten", un));
  EXPECT_EQ(plugins_->events().listener_count("oauth-callback"), 0u);
  EXPECT_TRUE(call("plugin:event|unlisten", un));  // a second unlisten is harmless

  delivered_.clear();
  // Callback 8 listens to "other" in main, but the target label is "elsewhere". The call succeeds
  // with no receiver, so success does not mean that somebody got the event.
  ASSERT_TRUE(
      call("plugin:event|emit_to", {{"target", {{"kind", "Webview"}, {"label", "elsewhere"}}},
                                    {"event", "other"},
                                    {"payload", 1}}));
  EXPECT_TRUE(delivered_.empty());
  ASSERT_TRUE(call("plugin:event|emit", {{"event", "other"}, {"payload", 2}}));
  ASSERT_EQ(delivered_.size(), 1u);
  EXPECT_EQ(delivered_[0].message["payload"], 2);
  // Drops the remaining listener on "other" without needing its id.
  plugins_->events().forget_webview("main");
  EXPECT_EQ(plugins_->events().listener_count("other"), 0u);
}

TEST_F(PluginsTest, EventNamesAreChecked) {
  for (const char* good : {"oauth-callback", "corvanel://update/progress", "a_b:C-9"}) {
    EXPECT_TRUE(valid_event_name(good)) << good;
  }
  // Covers an empty name, a space, a dot, a letter outside ASCII, a line break and an angle
  // bracket. Each is tried on the checker itself and through listen, so the two cannot drift
  // apart.
  for (const char* bad : {"", "a b", "a.b", "évent", "a\nb", "x<y"}) {
    EXPECT_FALSE(valid_event_name(bad)) << bad;
    auto r = call("plugin:event|listen", {{"event", bad}, {"handler", 1}});
    EXPECT_EQ(r.error(), "only alphanumeric, '-', '/', ':', '_' permitted for event names") << bad;
  }
  EXPECT_EQ(call("plugin:event|listen", {{"event", "x"}}).error(), "missing handler callback id");
  // Sending under a bad name from the C++ side gives a count of 0 and not an error.
  EXPECT_EQ(plugins_->events().emit_event("a b", 1), 0u);
}

TEST_F(PluginsTest, FileCommandsStayInTheirScopes) {
  const std::string cache = dirs_.cache.string(), data = dirs_.local_data.string();
  const Json bytes = Json::array({104, 105});
  ASSERT_TRUE(call("plugin:fs|write_file", {{"path", cache + "/f"}, {"data", bytes}}));
  EXPECT_EQ(*call("plugin:fs|read_file", {{"path", cache + "/f"}}), bytes);
  EXPECT_EQ(*call("plugin:fs|read_file", {{"path", dirs_.resources.string() + "/a.txt"}}),
            Json::array({97, 98, 99}));
  // The same file was just read with success: the resources folder is readable but not writable.
  EXPECT_EQ(
      call("plugin:fs|write_file", {{"path", dirs_.resources.string() + "/a.txt"}, {"data", bytes}})
          .error(),
      "forbidden path: " + dirs_.resources.string() + "/a.txt");
  // A missing file inside the scope answers false, while a path outside it is an error, so a page
  // cannot learn whether /etc/passwd exists.
  EXPECT_EQ(*call("plugin:fs|exists", {{"path", data + "/x/y"}}), false);
  EXPECT_EQ(call("plugin:fs|exists", {{"path", "/etc/passwd"}}).error(),
            "forbidden path: /etc/passwd");
  // The folder the_corvanel itself is outside the mkdir scope, yet the next call may create
  // folders beneath it.
  EXPECT_EQ(call("plugin:fs|mkdir", {{"path", data + "/the_corvanel"}}).error(),
            "forbidden path: " + data + "/the_corvanel");
  ASSERT_TRUE(call("plugin:fs|mkdir",
                   {{"path", data + "/the_corvanel/a/b"}, {"options", {{"recursive", true}}}}));
  EXPECT_TRUE(fs::is_directory(dirs_.local_data / "the_corvanel/a/b"));
  EXPECT_EQ(*call("plugin:fs|exists", {{"path", data + "/the_corvanel/a"}}), true);
  // The folder exists by now and recursive is not set, so this fails after the scope check, with a
  // different text. Only part of the message is compared.
  EXPECT_THAT(call("plugin:fs|mkdir", {{"path", data + "/the_corvanel/a"}}).error(),
              HasSubstr("failed to create"));
  // A relative path is refused and not resolved against some current folder.
  EXPECT_EQ(call("plugin:fs|write_file", {{"path", "f"}, {"data", bytes}}).error(),
            "forbidden path: f");
  // 256 is one above the largest byte value; the write is refused and the number is not wrapped to
  // 0.
  EXPECT_EQ(call("plugin:fs|write_file", {{"path", cache + "/g"}, {"data", {1, 256}}}).error(),
            "data must be an array of bytes");
}

TEST_F(PluginsTest, SymbolicLinkOutOfTheCacheIsRefusedAndNothingIsWritten) {
  fs::create_symlink(root_ / "outside", dirs_.cache / "escape");
  // The target does not exist, so a check that merely asks whether the path exists would find
  // nothing, and the write would then create "planted" outside the cache.
  fs::create_symlink(root_ / "outside/planted", dirs_.cache / "dangling");
  for (const char* name : {"escape/x", "dangling"}) {
    const std::string path = (dirs_.cache / name).string();
    // The error quotes the path as it was asked for, not the place the link leads to.
    EXPECT_EQ(call("plugin:fs|write_file", {{"path", path}, {"data", {1}}}).error(),
              "forbidden path: " + path);
    EXPECT_EQ(
        call("plugin:fs|open", {{"path", path}, {"options", {{"write", true}, {"create", true}}}})
            .error(),
        "forbidden path: " + path);
  }
  // Covers both links and both commands: neither "x" nor "planted" may have been created.
  EXPECT_TRUE(fs::is_empty(root_ / "outside"));
}

TEST_F(PluginsTest, OpenWriteAndCloseResources) {
  const std::string path = (dirs_.cache / "log").string();
  auto rid =
      call("plugin:fs|open", {{"path", path}, {"options", {{"write", true}, {"create", true}}}});
  ASSERT_TRUE(rid) << rid.error();
  EXPECT_EQ(*call("plugin:fs|write", {{"rid", *rid}, {"data", {65, 66}}}), 2);
  // Continues where the first write ended, as the bytes 65, 66, 67 read back below show. The
  // answer is the count for this call, not the running total.
  EXPECT_EQ(*call("plugin:fs|write", {{"rid", *rid}, {"data", {67}}}), 1);
  ASSERT_TRUE(call("plugin:resources|close", {{"rid", *rid}}));
  EXPECT_EQ(*call("plugin:fs|read_file", {{"path", path}}), Json::array({65, 66, 67}));
  EXPECT_EQ(call("plugin:fs|write", {{"rid", *rid}, {"data", {1}}}).error(),
            fmt::format("resource id {} is invalid", rid->get<int>()));
  // 4294967296 is 2^32, so cutting the sum to 32 bits would give back the original id: 3 would
  // become 4294967299 and then 3 again. That resource is already closed, so it is the full number
  // in the message that shows the id was not cut.
  EXPECT_EQ(
      call("plugin:fs|write", {{"rid", 4294967296 + rid->get<std::uint64_t>()}, {"data", {1}}})
          .error(),
      fmt::format("resource id {} is invalid", 4294967296 + rid->get<std::uint64_t>()));
  // read_file may read this file, but open refuses it even with no write option given.
  EXPECT_EQ(call("plugin:fs|open", {{"path", (dirs_.resources / "a.txt").string()}}).error(),
            "forbidden path: " + (dirs_.resources / "a.txt").string());
}

TEST_F(PluginsTest, HttpRefusesEveryAddressAfterTheCheck) {
  EXPECT_EQ(call("plugin:http|fetch",
                 {{"clientConfig", {{"url", "https://example.com/"}, {"method", "GET"}}}})
                .error(),
            "url not allowed on the configured scope: https://example.com/");
  EXPECT_EQ(call("plugin:http|fetch", {{"clientConfig", {{"url", "http://127.0.0.1:1/"}}}}).error(),
            "url not allowed on the configured scope: http://127.0.0.1:1/");
  // Both fetches above were refused and left no request, so id 1 is unknown.
  EXPECT_EQ(call("plugin:http|fetch_send", {{"rid", 1}}).error(), "request id 1 is invalid");
}

TEST_F(PluginsTest, ShellOpensOnlyWebMailAndPhoneTargets) {
  // The refused rows include schemes with nothing after them, a host that starts with a dash, a
  // line break followed by an option, and an allowed scheme that appears later in the text and not
  // at its start.
  const std::pair<const char*, bool> cases[] = {
      {"https://example.com/a?b", true},
      {"http://x.y", true},
      {"mailto:someone@example.com", true},
      {"tel:123", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"https://", false},
      {"mailto:", false},
      {"/usr/bin/xterm", false},
      {"https://-evil", false},
      {"https://ok\n--help", false},
      {"x-scheme://https://a", false},
      {"smb://host/share", false},
  };
  for (const auto& [target, ok] : cases) {
    launched_.clear();
    auto r = call("plugin:shell|open", {{"path", target}});
    EXPECT_EQ(r.has_value(), ok) << target;
    // Shows that a refused target never reached the launcher and that an accepted one reached it
    // once.
    EXPECT_EQ(launched_.size(), ok ? 1u : 0u) << target;
    if (!ok && !r) {
      EXPECT_EQ(r.error(), std::string("target not allowed to be opened: ") + target);
    }
  }
  // The address alone would be accepted; naming a program is what gets the call refused.
  EXPECT_EQ(call("plugin:shell|open", {{"path", "https://a.b"}, {"with", "firefox"}}).error(),
            "opening with a chosen program is not allowed");
}

// The answers follow from the text of the path, so the files need not exist. For example
// "a//b/./../c/" loses the doubled slash and the dot, ".." cancels "b", and the trailing slash
// goes, which leaves "a/c".
TEST_F(PluginsTest, PathModuleIsLexical) {
  struct Case {
    const char* command;
    Json payload;
    Result want;
  };
  // Builds a failed Result. A plain text in the table would count as a successful answer, so
  // expected errors need this wrapper to be compared with the same ==.
  const auto err = [](const char* text) { return Result(std::unexpected(std::string(text))); };
  const Case cases[] = {
      {"basename", {{"path", "/a/b/report.pdf"}}, "report.pdf"},
      {"basename", {{"path", "/a/b/report.pdf"}, {"ext", "pdf"}}, "report"},
      {"basename", {{"path", "/a/b/"}}, "b"},
      {"basename", {{"path", "/"}}, err("path has no base name: /")},
      {"dirname", {{"path", "/a/b/c"}}, "/a/b"},
      {"dirname", {{"path", "/a/b/"}}, "/a"},
      {"dirname", {{"path", "/"}}, err("path has no parent: /")},
      {"extname", {{"path", "x.tar.gz"}}, "gz"},
      {"extname", {{"path", "README"}}, err("path has no extension: README")},
      {"is_absolute", {{"path", "/x"}}, true},
      {"is_absolute", {{"path", "x"}}, false},
      {"join", {{"paths", {"/a", "b/../c", "d"}}}, "/a/c/d"},
      {"normalize", {{"path", "a//b/./../c/"}}, "a/c"},
      {"normalize", {{"path", ""}}, "."},
      {"resolve_directory",
       {{"directory", "AppCache"}, {"path", "x"}},
       (dirs_.cache / "x").string()},
      {"resolve_directory", {{"directory", "Desktop"}}, err("unknown base directory: Desktop")},
      {"join", {{"paths", {1}}}, err("paths must be texts")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call(std::string("plugin:path|") + c.command, c.payload), c.want)
        << c.command << " " << c.payload.dump();
  }
}

TEST_F(PluginsTest, AppQueriesAndMissingBodies) {
  EXPECT_EQ(*call("plugin:app|identifier", Json::object()), "com.corvanel.desktop");
  EXPECT_EQ(*call("plugin:app|version", Json::object()), "0.1.3");
  EXPECT_EQ(*call("plugin:app|name", Json::object()), "Corvanel");
  // Access allows this command but no body is registered, so the text differs from the ACL
  // refusal.
  EXPECT_EQ(call("plugin:updater|check", Json::object()).error(),
            "Command plugin:updater|check is not available");
  // Registering a body is enough to make the command work; a null answer still counts as success.
  plugins_->add("plugin:updater|check",
                [](const Caller&, const Grants&, const Json&) -> Result { return nullptr; });
  EXPECT_TRUE(call("plugin:updater|check", Json::object()));

  // A body that answers later is reached through invoke_async.
  Done pending;
  // The body keeps its Done in pending and returns without answering, so the test decides when the
  // answer comes.
  plugins_->add_async("plugin:dialog|ask", [&pending](const Caller&, const Grants&, const Json&,
                                                      Done done) { pending = std::move(done); });
  EXPECT_EQ(call("plugin:dialog|ask", Json::object()).error(),
            "Command plugin:dialog|ask cannot answer at once");
  pending(true);  // the late answer of the synchronous attempt goes nowhere harmful
  std::optional<Result> answer;
  // Runs the body again, which replaces the Done in pending; the next pending(true) therefore
  // answers this call and not the earlier one.
  plugins_->invoke_async("plugin:dialog|ask", kMain, Json::object(), [&](Result r) { answer = r; });
  EXPECT_FALSE(answer.has_value());
  pending(true);
  ASSERT_TRUE(answer.has_value());
  // The first star opens the optional, the second the Result inside it.
  EXPECT_EQ(**answer, true);
}

}  // namespace
}  // namespace corvanel::plugins
