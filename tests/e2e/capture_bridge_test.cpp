// A page of the running application captures a fixture page through the real bridge: the command
// table, a worker, the capture flow, the controller and the off-screen component answer with a
// CaptureResult whose two files are in the private capture folder.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/running_app.h"
#include "gui/capture/fixture_server.h"

namespace corvanel::e2e {
namespace {

namespace fs = std::filesystem;

// The call is lstat, so a symbolic link would be judged by its own mode, not its target's. A path
// that can't be read gives 0, which matches none of the modes expected below, so a missing file
// fails the check.
unsigned mode_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

TEST(CaptureThroughTheBridge, PageGetsTheResultAndBothFilesExist) {
  capture_test::FixtureServer server("127.0.0.2");
  server.server().Get("/plans", [](const httplib::Request&, httplib::Response& r) {
    r.set_content(
        "<!doctype html><html><body style='margin:0;background:#fff'>"
        "<h1 style='background:#0a8a3c;color:#fff;margin:0;height:150px'>Plans</h1>"
        "</body></html>",
        "text/html");
  });
  server.start();

  Sandbox sandbox;
  ASSERT_FALSE(sandbox.root().empty());
  // The captures are expected under XDG_RUNTIME_DIR, so a folder inside the sandbox keeps them
  // away from the user's own and removes them with the sandbox. The mode is set separately because
  // create_directories leaves it to the umask.
  const std::string runtime = sandbox.root() + "/run";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  const std::string url = server.url("/plans");
  RunningApp app(sandbox, {{"CORVANEL_E2E_MODE", "capture"},
                           {"CORVANEL_E2E_CAPTURE_URL", url},
                           {"XDG_RUNTIME_DIR", runtime}});
  ASSERT_TRUE(app.started());
  // The app has already been asked to quit when this returns, so the checks below also show that
  // both files outlive the process.
  const ProbeAnswer answer = await_probe_answer(sandbox, app);
  const Json& report = answer.report;
  EXPECT_EQ(answer.exit_status, 0) << answer.err;
  ASSERT_TRUE(answer.answered) << report.dump();
  ASSERT_TRUE(report["result"].is_object()) << report.dump();

  // Array comparison respects order, so this pins the order of the result's members as well as
  // their names.
  EXPECT_EQ(report["keys"], Json::array({"success", "snapshot_path", "properties_path", "url",
                                         "required_auth", "error"}));
  const Json& result = report["result"];
  EXPECT_EQ(result["success"], true);
  EXPECT_EQ(result["url"], url);
  EXPECT_EQ(result["required_auth"], false);
  EXPECT_TRUE(result["error"].is_null());
  const fs::path folder = fs::path(runtime) / "corvanel_snapshots";
  const fs::path png = result["snapshot_path"].get<std::string>();
  const fs::path json = result["properties_path"].get<std::string>();
  // The host loses its dots and the port follows it directly: with port 41234 the picture's name
  // ends in "_http12700241234plans.png".
  const std::string part = "_http127002" + std::to_string(server.port()) + "plans";
  EXPECT_EQ(png.parent_path(), folder);
  EXPECT_TRUE(png.filename().string().starts_with("snapshot_")) << png;
  EXPECT_TRUE(png.filename().string().ends_with(part + ".png")) << png;
  EXPECT_EQ(json, png.parent_path() / (png.stem().string() + ".json"));
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(png), 0600u);
  EXPECT_EQ(mode_of(json), 0600u);
  EXPECT_GT(fs::file_size(png), 0u);
  EXPECT_GT(fs::file_size(json), 0u);
}

}  // namespace
}  // namespace corvanel::e2e
