// The display-free rules of the desktop layer: which navigations the main view allows, how the
// page scheme cuts paths, how the desktop entry quotes the executable, which start-up arguments
// are the app's URLs.
#include <glib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/config.h"
#include "framework/downloads.h"
#include "framework/framework.h"
#include "framework/linux/desktop_entry.h"
#include "framework/linux/navigation.h"
#include "framework/linux/page_scheme.h"

namespace corvanel::framework::gtk {
namespace {

constexpr const char* kOrigin = "corvanel://app";

TEST(DownloadName, KeepsOnlyTheLastSegmentWithoutLeadingDots) {
  // Both kinds of slash separate segments, whatever the platform. Leading dots are then removed,
  // so .bashrc is saved as bashrc, and a name with nothing left, such as "..." or "dir/", becomes
  // "download".
  struct Case {
    const char* suggested;
    const char* saved;
  } cases[] = {
      {"comparison_home_1700000000000.pdf", "comparison_home_1700000000000.pdf"},
      {"../../etc/passwd", "passwd"},
      {"/tmp/x/report.pdf", "report.pdf"},
      {"..\\..\\win.pdf", "win.pdf"},
      {".bashrc", "bashrc"},
      {"...", "download"},
      {"dir/", "download"},
      {"", "download"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(safe_download_name(c.suggested), c.saved) << c.suggested;
  }
}

TEST(NavigationRule, KeepsTheViewOnTheAppOrigin) {
  using V = NavigationVerdict;
  struct Case {
    const char* uri;
    bool link_clicked;
    V expected;
  } cases[] = {
      {"corvanel://app/index.html", false, V::kAllow},
      {"corvanel://app/profile/", false, V::kAllow},
      {"corvanel://app", false, V::kRefuse},
      {"corvanel://apple/index.html", false, V::kRefuse},
      {"corvanel://app.evil/index.html", false, V::kRefuse},
      {"corvanel://app@evil/index.html", false, V::kRefuse},
      {"corvanel://app:8080/index.html", false, V::kRefuse},
      {"corvanel://other/index.html", true, V::kRefuse},
      {"about:blank", false, V::kAllow},
      {"about:srcdoc", false, V::kAllow},
      {"blob:corvanel://app/5b7c", false, V::kAllow},
      {"blob:https://example.test/5b7c", true, V::kRefuse},
      {"https://example.test/help", true, V::kOpenExternally},
      {"HTTP://example.test/", true, V::kOpenExternally},
      {"https://example.test/help", false, V::kRefuse},
      {"file:///home/user/dropped.html", true, V::kRefuse},
      {"file:///home/user/dropped.html", false, V::kRefuse},
      {"javascript:alert(1)", true, V::kRefuse},
      {"data:text/html,<p>x</p>", true, V::kRefuse},
      {"dovirovaziv://auth/callback?code=1", true, V::kRefuse},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(judge_navigation(c.uri, kOrigin, c.link_clicked), c.expected)
        << c.uri << " link=" << c.link_clicked;
  }
}

TEST(PageScheme, PassesThePathStillEncoded) {
  // Query and fragment are cut off, but escapes stay: /%2e%2e/secret is not turned into a parent
  // directory here, so whoever uses the path sees it as it was sent. The bare origin reads as "/",
  // although the navigation rule above refuses it. A foreign address gives no path at all.
  struct Case {
    const char* uri;
    std::optional<std::string> path;
  } cases[] = {
      {"corvanel://app/index.html", "/index.html"},
      {"corvanel://app/a%20b/c.js?v=1#top", "/a%20b/c.js"},
      {"corvanel://app/%2e%2e/secret", "/%2e%2e/secret"},
      {"corvanel://app", "/"},
      {"corvanel://app/", "/"},
      {"corvanel://apple/index.html", std::nullopt},
      {"corvanel://other/index.html", std::nullopt},
      {"https://app/index.html", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(raw_path_of(c.uri, kOrigin), c.path) << c.uri;
}

TEST(DesktopEntry, QuotesTheExecutableByTheDesktopEntryRules) {
  // Quotes are added when the path holds a reserved character such as a space or an apostrophe.
  // Inside them the dollar sign, backtick, double quote and backslash get a backslash in front. A
  // percent sign is doubled with or without quotes, because a single one starts a field code. A
  // line break or an empty path cannot be written and gives no value.
  struct Case {
    const char* argument;
    std::optional<std::string> quoted;
  } cases[] = {
      {"/opt/corvanel/corvanel", "/opt/corvanel/corvanel"},
      {"/home/a b/corvanel", "\"/home/a b/corvanel\""},
      {"/x/$HOME/`id`/\"q\"", "\"/x/\\$HOME/\\`id\\`/\\\"q\\\"\""},
      {"/x/back\\slash", "\"/x/back\\\\slash\""},
      {"/x/100%/app", "/x/100%%/app"},
      {"/x/50% off/app", "\"/x/50%% off/app\""},
      {"/x/it's", "\"/x/it's\""},
      {"/x/new\nline", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_exec_argument(c.argument), c.quoted) << c.argument;
}

// GLib's own reading of the Exec line must give back the path we wrote, whatever it holds.
TEST(DesktopEntry, GlibReadsBackTheExecutablePath) {
  // The second path holds a space and each of the characters that need special treatment in the
  // quoting table, all but the line break.
  for (const std::string exe : {"/opt/corvanel/corvanel", "/home/a b/x$y`z\"w\\v/it's 100%/app"}) {
    auto text = url_handler_entry_text({"com.example.test", "Test", exe, {"dovirovaziv"}});
    ASSERT_TRUE(text) << text.error();
    EXPECT_NE(text->find("MimeType=x-scheme-handler/dovirovaziv;"), std::string::npos);

    GKeyFile* file = g_key_file_new();
    ASSERT_TRUE(
        g_key_file_load_from_data(file, text->c_str(), text->size(), G_KEY_FILE_NONE, nullptr));
    // Reading the string undoes the key file's own escapes, a layer on top of the Exec quoting. A
    // dollar sign that Exec quoting writes with one backslash therefore needs two in the file.
    gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
    ASSERT_NE(exec, nullptr);
    // Field codes: %% is a literal percent sign, %u the URL (dropped here, as with no URL).
    std::string expanded;
    // Turns 100%%/app into 100%/app and drops %u. The extra step forward skips the second
    // character of a code, so the second percent sign of a pair is not taken for the start of a
    // new code.
    for (const char* p = exec; *p != '\0'; ++p) {
      if (*p == '%' && p[1] != '\0') {
        if (p[1] == '%') expanded += '%';
        ++p;
        continue;
      }
      expanded += *p;
    }
    gint argc = 0;
    gchar** argv = nullptr;
    ASSERT_TRUE(g_shell_parse_argv(expanded.c_str(), &argc, &argv, nullptr)) << exec;
    // One argument means that the space in the path did not split it and that the dropped URL left
    // nothing behind.
    ASSERT_EQ(argc, 1) << exec;
    EXPECT_EQ(std::string(argv[0]), exe);
    g_strfreev(argv);
    g_free(exec);
    g_key_file_unref(file);
  }
}

// Just enough of an App for a plugin to read its settings: the context is real and public, so a
// test can fill it before init, and the other methods do nothing.
class FakeApp final : public App {
 public:
  const config::Context& context() const override { return context_; }
  Plugin* find_plugin(std::string_view) const override { return nullptr; }
  bool has_window(std::string_view) const override { return false; }
  void emit_to_page(std::string, std::int64_t, std::string) override {}
  void quit() override {}
  config::Context context_;
};

TEST(DeepLink, TakesTheConfiguredSchemesAndPicksTheirUrls) {
  FakeApp app;
  // Differs from the plugin's scheme on purpose, to show that the plugin settings win when both
  // are there.
  app.context_.app.url_scheme = "unused";
  app.context_.app.plugins =
      OrderedJson::parse(R"({"deep-link":{"desktop":{"schemes":["dovirovaziv"]}}})");
  DeepLinkPlugin plugin;
  plugin.init(app);
  EXPECT_EQ(plugin.schemes(), std::vector<std::string>{"dovirovaziv"});
  // An argument counts when the scheme is followed by a colon, in either letter case. The longer
  // scheme and the bare word without a colon are left out; the matches keep their spelling and
  // order.
  EXPECT_EQ(plugin.scheme_urls({"--flag", "dovirovaziv://auth/callback?code=1", "DOVIROVAZIV:x",
                                "dovirovazivx://no", "https://example.test/", "dovirovaziv"}),
            (std::vector<std::string>{"dovirovaziv://auth/callback?code=1", "DOVIROVAZIV:x"}));

  std::vector<std::string> seen;
  plugin.on_urls_opened([&](App&, const std::vector<std::string>& urls) { seen = urls; });
  // The handler has to run before notify returns, as the result is read on the next line.
  plugin.notify(app, {"dovirovaziv://a"});
  EXPECT_EQ(seen, std::vector<std::string>{"dovirovaziv://a"});
}

TEST(DeepLink, FallsBackToTheAppSchemeWithoutPluginSettings) {
  FakeApp app;
  // The plugin settings stay at their default here, so this is the one source of a scheme.
  app.context_.app.url_scheme = "dovirovaziv";
  DeepLinkPlugin plugin;
  plugin.init(app);
  EXPECT_EQ(plugin.schemes(), std::vector<std::string>{"dovirovaziv"});
}

}  // namespace
}  // namespace corvanel::framework::gtk
