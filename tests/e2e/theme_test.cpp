// The theme of the embedded export before its first paint, in the running application: the
// classes of <html> at the first animation frame and when parsing ends, read by a probe in a
// script world of its own (see e2e_app_main.cpp).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "e2e/running_app.h"

namespace corvanel::e2e {
namespace {

bool has_class(const Json& classes, const std::string& name) {
  if (!classes.is_string()) return false;
  std::istringstream words(classes.get<std::string>());
  for (std::string word; words >> word;) {
    if (word == name) return true;
  }
  return false;
}

class ThemeBeforeFirstPaint : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(sandbox_.root().empty()); }

  // One run of the application with `gtk_theme`; the probe's findings, after which the run ends.
  Json probe_run(const std::string& gtk_theme, const std::string& store_theme = "") {
    std::map<std::string, std::string> env{{"CORVANEL_E2E_MODE", "theme"},
                                           {"GTK_THEME", gtk_theme},
                                           {"CORVANEL_E2E_STORE_THEME", store_theme}};
    std::filesystem::remove(sandbox_.report_path());
    RunningApp app(sandbox_, env);
    EXPECT_TRUE(app.started());
    const bool probed = app.wait_for([&] {
      const Json report = sandbox_.report();
      return report.contains("probe") && (store_theme.empty() || report.contains("stored"));
    });
    EXPECT_TRUE(probed) << gtk_theme << ": " << sandbox_.report().dump();
    std::string err;
    EXPECT_EQ(app.quit(&err), 0) << err;
    const Json report = sandbox_.report();
    if (!store_theme.empty()) {
      EXPECT_EQ(report.value("stored", Json()), store_theme);
    }
    return report.value("probe", Json::object());
  }

  Sandbox sandbox_;
};

TEST_F(ThemeBeforeFirstPaint, FollowsTheDesktopThemeWithoutAStoredOne) {
  struct Case {
    const char* gtk_theme;
    bool dark;
  } cases[] = {{"Adwaita:dark", true}, {"Adwaita", false}};
  for (const Case& c : cases) {
    const Json probe = probe_run(c.gtk_theme);
    for (const char* moment : {"first_frame", "interactive"}) {
      const Json classes = probe.value(moment, Json());
      // The export's own classes show that the probe read the interface's document.
      EXPECT_TRUE(has_class(classes, "fv-inter")) << moment << ": " << probe.dump();
      EXPECT_EQ(has_class(classes, "dark"), c.dark)
          << c.gtk_theme << ", " << moment << ": " << probe.dump();
    }
  }
}

TEST_F(ThemeBeforeFirstPaint, AStoredDarkThemeOutlivesTheRun) {
  const Json first = probe_run("Adwaita", "dark");
  EXPECT_FALSE(has_class(first.value("first_frame", Json()), "dark")) << first.dump();

  const Json second = probe_run("Adwaita");
  for (const char* moment : {"first_frame", "interactive"}) {
    EXPECT_TRUE(has_class(second.value(moment, Json()), "dark")) << moment << ": " << second.dump();
  }
}

}  // namespace
}  // namespace corvanel::e2e
