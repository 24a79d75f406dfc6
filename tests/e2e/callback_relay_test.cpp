// Callback URLs from the desktop to a page: the running application (app::run with a page that
// listens to "oauth-callback" through the bridge and the access check), `gio open` with the
// scheme handler that the application registered in its own XDG folders, and the real
// `corvanel` started by the desktop as the later launch that hands the URL over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/running_app.h"

namespace corvanel::e2e {
namespace {

class CallbackRelay : public testing::Test {
 protected:
  // Opens `url` the way a browser hands it to the desktop; true when `gio open` succeeded.
  bool gio_open(const std::string& url) {
    // The later launch needs the session bus only, never the display.
    GSubprocessLauncher* l = sandbox_.launcher({{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
    const bool ok = run_to_success(l, {"gio", "open", url});
    g_object_unref(l);
    return ok;
  }

  std::vector<Json> received() const { return sandbox_.report().value("received", Json::array()); }

  std::vector<Json> later_launches() const {
    std::vector<Json> launches;
    for (const auto& event : sandbox_.events()) {
      if (event.value("event", "") == "second-instance") launches.push_back(event);
    }
    return launches;
  }

  Sandbox sandbox_;
};

TEST_F(CallbackRelay, EachNewCallbackUrlReachesTheListeningPageOnce) {
  ASSERT_FALSE(sandbox_.root().empty());
  RunningApp app(sandbox_, {{"CORVANEL_E2E_MODE", "listener"}});
  ASSERT_TRUE(app.started());
  ASSERT_TRUE(app.wait_for([&] {
    const Json report = sandbox_.report();
    return report.value("listening", Json()).is_number() ||
           !report.value("error", Json()).is_null();
  })) << sandbox_.report().dump();
  const Json listener_id = sandbox_.report()["listening"];
  ASSERT_TRUE(listener_id.is_number()) << sandbox_.report().dump();

  const std::string first = "dovirovaziv://auth/callback?code=x&state=y";
  const std::string second = "dovirovaziv://auth/callback?code=z&state=w";
  const auto message = [&](const std::string& url) {
    return Json{{"event", "oauth-callback"}, {"id", listener_id}, {"payload", url}};
  };

  ASSERT_TRUE(gio_open(first));
  ASSERT_TRUE(app.wait_for([&] { return !received().empty(); })) << sandbox_.report().dump();
  EXPECT_EQ(received(), std::vector<Json>{message(first)});

  // The desktop started the real program, which handed the URL over unchanged.
  auto launches = later_launches();
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0]["argv"], Json::array({kRealApp, first}));

  // The same URL again: handed over, not delivered. Events reach the page in the order they are
  // emitted, so once a different URL has arrived, a repeat would have arrived before it.
  ASSERT_TRUE(gio_open(first));
  ASSERT_TRUE(app.wait_for([&] { return later_launches().size() == 2; }));
  ASSERT_TRUE(gio_open(second));
  ASSERT_TRUE(app.wait_for([&] { return received().size() >= 2; })) << sandbox_.report().dump();
  EXPECT_EQ(received(), (std::vector<Json>{message(first), message(second)}));
  EXPECT_EQ(later_launches().size(), 3u);

  std::string err;
  EXPECT_EQ(app.quit(&err), 0) << err;
}

}  // namespace
}  // namespace corvanel::e2e
