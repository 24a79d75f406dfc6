// The callback relay over a host that records what the relay asks of the windowing layer.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "oauth/oauth.h"
#include "shell/shell.h"
#include "support/case_name.h"

namespace corvanel::shell {
namespace {

// Turns each request into one line of text, so a single comparison covers both the content and the
// order of emits and focus calls. The field main is what main_exists answers, and steps change it
// while a case is running.
class RecordingHost : public RelayHost {
 public:
  bool main = true;
  std::vector<std::string> log;

  bool main_exists() override { return main; }
  // The payload is logged as it arrives, already in JSON form, so expected lines include its
  // quotes and escapes: a quote in an argument shows up as a backslash and a quote.
  void emit_global(std::string_view event, std::string json_payload) override {
    log.push_back("emit " + std::string(event) + " " + json_payload);
  }
  void focus_main() override { log.push_back("focus"); }
};

// Two ways for a callback to arrive, one step that empties the remembered callback, and two that
// take the main window away or bring it back. Only the first two use the arguments of a Step.
enum class Kind { kOpened, kLaunch, kClear, kMainGone, kMainBack };

struct Step {
  Kind kind;
  std::vector<std::string> args = {};
};

struct RelayCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::string> log;
};

constexpr const char* kExe = "/usr/bin/corvanel";
constexpr const char* kCbA = "dovirovaziv://auth/callback?code=a&state=s";
constexpr const char* kCbB = "dovirovaziv://auth/callback?code=b&state=s";

Step launch(std::vector<std::string> args) {
  return {Kind::kLaunch, std::move(args)};
}
Step opened(std::vector<std::string> urls) {
  return {Kind::kOpened, std::move(urls)};
}

// A text equal to the last one marked gives focus alone; a different one gives an emit and then
// focus. One text is remembered, so A, B, A emits three times. A launch uses its first argument
// with the exact prefix, counting the program path. An opened list uses its first URL, but one
// unreadable entry drops the whole list. Opened URLs are normalised before they are compared:
// "code=a b" becomes "code=a%20b", which counts as new after a launch with the raw text.
const RelayCase kCases[] = {
    {"same URL twice by launch",
     {launch({kExe, kCbA}), launch({kExe, kCbA})},
     {R"(emit oauth-callback "dovirovaziv://auth/callback?code=a&state=s")", "focus", "focus"}},
    {"same URL twice as opened URL",
     {opened({kCbA}), opened({kCbA})},
     {R"(emit oauth-callback "dovirovaziv://auth/callback?code=a&state=s")", "focus", "focus"}},
    {"opened then launched with the same text",
     {opened({kCbA}), launch({kExe, kCbA})},
     {R"(emit oauth-callback "dovirovaziv://auth/callback?code=a&state=s")", "focus", "focus"}},
    {"relayed again after clearing",
     {launch({kExe, kCbA}), {Kind::kClear}, opened({kCbA})},
     {R"(emit oauth-callback "dovirovaziv://auth/callback?code=a&state=s")", "focus",
      R"(emit oauth-callback "dovirovaziv://auth/callback?code=a&state=s")", "focus"}},
    {"A, B, A gives three events",
     {launch({kExe, kCbA}), launch({kExe, kCbB}), launch({kExe, kCbA})},
     {R"(emit oauth-callback "dovirovaziv://auth/callback?code=a&state=s")", "focus",
      R"(emit oauth-callback "dovirovaziv://auth/callback?code=b&state=s")", "focus",
      R"(emit oauth-callback "dovirovaziv://auth/callback?code=a&state=s")", "focus"}},
    {"first of two callback arguments",
     {launch({kExe, kCbA, kCbB}), launch({kExe, kCbB})},
     {R"(emit oauth-callback "dovirovaziv://auth/callback?code=a&state=s")", "focus",
      R"(emit oauth-callback "dovirovaziv://auth/callback?code=b&state=s")", "focus"}},
    {"program path itself may be the callback",
     {launch({kCbA, kCbB})},
     {R"(emit oauth-callback "dovirovaziv://auth/callback?code=a&state=s")", "focus"}},
    {"the bare prefix is relayed",
     {launch({kExe, "--x", "dovirovaziv://"})},
     {R"(emit oauth-callback "dovirovaziv://")", "focus"}},
    {"argument text is relayed unchanged",
     {launch({kExe, "dovirovaziv://auth/callback?code=a b&state=\"q\\"})},
     {R"(emit oauth-callback "dovirovaziv://auth/callback?code=a b&state=\"q\\")", "focus"}},
    {"no qualifying argument: no event and no focus",
     {launch({kExe, kCbA}),
      launch({kExe, "DOVIROVAZIV://auth/callback?code=a&state=s", "dovirovaziv:/", "x"}),
      launch({}), launch({kExe, " dovirovaziv://auth/callback"})},
     {R"(emit oauth-callback "dovirovaziv://auth/callback?code=a&state=s")", "focus"}},
    {"normalised opened form differs from the raw argument",
     {launch({kExe, "dovirovaziv://auth/callback?code=a b"}),
      opened({"dovirovaziv://auth/callback?code=a b"}),
      opened({"dovirovaziv://auth/callback?code=a%20b"})},
     {R"(emit oauth-callback "dovirovaziv://auth/callback?code=a b")", "focus",
      R"(emit oauth-callback "dovirovaziv://auth/callback?code=a%20b")", "focus", "focus"}},
    {"opened URLs are normalised and not checked for the scheme",
     {opened({"HTTPS://Example.COM"})},
     {R"(emit oauth-callback "https://example.com/")", "focus"}},
    {"only the first opened URL",
     {opened({kCbA, kCbB})},
     {R"(emit oauth-callback "dovirovaziv://auth/callback?code=a&state=s")", "focus"}},
    {"empty or unreadable opened lists do nothing",
     {opened({}), opened({kCbA, "not a url"}), opened({"not a url", kCbA}), opened({""})},
     {}},
    {"no main window: marked, not emitted, not replayed",
     {{Kind::kMainGone},
      launch({kExe, kCbA}),
      {Kind::kMainBack},
      launch({kExe, kCbA}),
      opened({kCbA})},
     {"focus", "focus"}},
    {"no main window: a repeat does not ask for focus",
     {launch({kExe, kCbA}), {Kind::kMainGone}, launch({kExe, kCbA})},
     {R"(emit oauth-callback "dovirovaziv://auth/callback?code=a&state=s")", "focus"}},
};

class RelayTable : public testing::TestWithParam<RelayCase> {
 protected:
  // The remembered callback lives in oauth and not in the Relay, so it outlasts a case. Left in
  // place, it would turn the first emit of the next case into a bare focus.
  void SetUp() override { oauth::clear_last_callback(); }
};

// Plays the steps of one row against a fresh host and relay, then compares the whole log, so an
// extra, missing or misplaced request fails the row.
TEST_P(RelayTable, RecordsEmitsAndFocus) {
  RecordingHost host;
  Relay relay(host, "oauth-callback", "dovirovaziv");
  for (const Step& step : GetParam().steps) {
    switch (step.kind) {
      case Kind::kOpened:
        relay.on_urls_opened(step.args);
        break;
      case Kind::kLaunch:
        relay.on_second_instance(step.args, "/tmp");
        break;
      case Kind::kClear:
        oauth::clear_last_callback();
        break;
      case Kind::kMainGone:
        // Takes effect for later steps because main_exists reads the field when it is called.
        host.main = false;
        break;
      case Kind::kMainBack:
        host.main = true;
        break;
    }
  }
  EXPECT_EQ(host.log, GetParam().log);
}

INSTANTIATE_TEST_SUITE_P(Cases, RelayTable, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<RelayCase>& info) {
                           // googletest accepts only letters, digits and underscores in these
                           // names, while the row names hold spaces and punctuation.
                           return test_support::case_name(info.param.name);
                         });

// The event and scheme are the ones handed in, not built-in names.
TEST(Relay, UsesTheEventAndSchemeItIsGiven) {
  // This test does not use the RelayTable fixture, so it has to clear the shared callback itself,
  // here and again at the end.
  oauth::clear_last_callback();
  RecordingHost host;
  Relay relay(host, "sign-in", "other");
  EXPECT_EQ(relay.callback_prefix(), "other://");
  EXPECT_EQ(relay.event_name(), "sign-in");
  relay.on_second_instance({kExe, kCbA}, "/");
  EXPECT_TRUE(host.log.empty());
  relay.on_second_instance({kExe, "other://cb?code=1"}, "/");
  EXPECT_EQ(host.log, (std::vector<std::string>{R"(emit sign-in "other://cb?code=1")", "focus"}));
  oauth::clear_last_callback();
}

TEST(CallbackSlot, ComparesBytesExactly) {
  oauth::clear_last_callback();
  // After clearing, even an empty text does not count as emitted, so a cleared slot differs from
  // one that holds "".
  EXPECT_FALSE(oauth::is_callback_already_emitted(""));
  oauth::mark_callback_as_emitted("dovirovaziv://a");
  EXPECT_TRUE(oauth::is_callback_already_emitted("dovirovaziv://a"));
  EXPECT_FALSE(oauth::is_callback_already_emitted("dovirovaziv://A"));
  EXPECT_FALSE(oauth::is_callback_already_emitted("dovirovaziv://a/"));
  // Marking replaces the earlier text and does not add to it, so "a" is no longer known on the
  // next line.
  oauth::mark_callback_as_emitted("dovirovaziv://b");
  EXPECT_FALSE(oauth::is_callback_already_emitted("dovirovaziv://a"));
  oauth::clear_last_callback();
  EXPECT_FALSE(oauth::is_callback_already_emitted("dovirovaziv://b"));
}

}  // namespace
}  // namespace corvanel::shell
