/*
 * Sends page calls through a Router whose access check sits in front of a Plugins object, and
 * compares each reply. The fixture resolves the authority, builds the plugin bodies on it and
 * hands those to the router's check; call() packs its four texts into an Invocation and returns
 * the Reply. One fixture serves the whole table, so a listener registered by one row is still
 * counted at the end.
 */
#include <gtest/gtest.h>

#include "corvanel/access_data.h"
#include "framework/framework.h"

namespace corvanel::framework {
namespace {

struct Outcome {
  bool answered = false;
  Reply reply;
};

class PluginAccess : public testing::Test {
 protected:
  PluginAccess() {
    auto authority =
        access::Authority::resolve(access::data::kCapabilityJson, access::data::kPermissionsJson);
    bodies_ = std::make_shared<plugins::Plugins>(
        plugins::Dependencies{std::make_shared<const access::Authority>(std::move(*authority)),
                              AppDirs{},
                              {},
                              [](std::string_view, std::uint64_t, const plugins::Json&) {},
                              nullptr});
    router_ = std::make_unique<Router>(
        [this](Invocation&, Responder&) {
          // Counts the calls that reach this handler; the test expects none, whether the plugin
          // call was refused or granted.
          ++own_commands_;
          return false;
        },
        make_plugin_access_check(bodies_, "corvanel://app", std::make_shared<InlineWorkQueue>()));
  }

  Reply call(std::string command, std::string window, std::string origin, std::string payload) {
    Invocation invocation;
    invocation.command = std::move(command);
    invocation.window_label = std::move(window);
    invocation.origin = std::move(origin);
    invocation.payload_text = std::move(payload);
    // Shared with the responder's callback, so a reply that came after call() returned would still
    // write to live memory.
    auto outcome = std::make_shared<Outcome>();
    router_->on_page_call(std::move(invocation), Responder([outcome](Reply r) {
                            outcome->answered = true;
                            outcome->reply = std::move(r);
                          }));
    // Nothing here waits, so the reply has to arrive before on_page_call returns.
    EXPECT_TRUE(outcome->answered);
    return outcome->reply;
  }

  std::shared_ptr<plugins::Plugins> bodies_;
  std::unique_ptr<Router> router_;
  int own_commands_ = 0;
};

TEST_F(PluginAccess, RefusesBeforeAnyBodyAndAnswersGrantedCalls) {
  const std::string listen = R"({"event":"oauth-callback","target":{"kind":"Any"},"handler":1})";
  struct Case {
    const char* command;
    const char* window;
    const char* origin;
    std::string payload;
    bool ok;
    std::string text;
  };
  const Case cases[] = {
      {"plugin:event|listen", "login", "corvanel://app", listen, false,
       "Command plugin:event|listen not allowed by ACL"},
      {"plugin:event|listen", "main", "http://127.0.0.2:8000", listen, false,
       "Command plugin:event|listen not allowed by ACL"},
      {"plugin:process|exit", "main", "corvanel://app", "{}", false,
       "Command plugin:process|exit not allowed by ACL"},
      {"plugin:http|fetch", "main", "corvanel://app", R"({"clientConfig":{"url":"https://a.b/"}})",
       false, "url not allowed on the configured scope: https://a.b/"},
      {"plugin:event|listen", "main", "corvanel://app", listen, true, "1"},
      {"plugin:event|listen", "main", "corvanel://app", "not json", false, "missing event name"},
  };
  for (const Case& c : cases) {
    Reply r = call(c.command, c.window, c.origin, c.payload);
    EXPECT_EQ(r.ok, c.ok) << c.command << " " << c.window << " " << c.origin;
    EXPECT_EQ(r.text, c.text) << c.command << " " << c.window << " " << c.origin;
  }
  // Listen is called four times, but two calls are refused by the access check and one lacks an
  // event name, which leaves one registration.
  EXPECT_EQ(bodies_->events().listener_count("oauth-callback"), 1u);
  EXPECT_EQ(own_commands_, 0);
}

}  // namespace
}  // namespace corvanel::framework
