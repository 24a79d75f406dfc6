// A page of the running application starts a sign-in through the real bridge: the command table,
// the worker, the identity subsystem and the Secret Service (a private gnome-keyring on the test's
// own bus) answer with an AuthUrlResponse for the deployment's tenant.
#include <gio/gio.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "corvanel/settings_data.h"
#include "e2e/running_app.h"
#include "oauth/oauth.h"
#include "settings/settings.h"

namespace corvanel::e2e {
namespace {

// gnome-keyring for the sandbox's folders, unlocked with a throw-away password, on the session
// bus of scripts/with-display (it ends with that bus).
bool start_keyring(const Sandbox& sandbox) {
  GSubprocessLauncher* launcher = sandbox.launcher();
  const std::string home = sandbox.root() + "/home";
  const std::string runtime = sandbox.root() + "/run";
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(runtime);
  // Sets the mode to exactly 0700 whatever the umask left, since a runtime directory must be open
  // to its owner alone.
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  g_subprocess_launcher_setenv(launcher, "HOME", home.c_str(), TRUE);
  g_subprocess_launcher_setenv(launcher, "XDG_RUNTIME_DIR", runtime.c_str(), TRUE);
  // The stdin pipe carries the unlock password to the daemon; without it the write below has
  // nowhere to go.
  g_subprocess_launcher_set_flags(launcher,
                                  static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE |
                                                                G_SUBPROCESS_FLAGS_STDOUT_SILENCE |
                                                                G_SUBPROCESS_FLAGS_STDERR_SILENCE));
  GSubprocess* daemon = g_subprocess_launcher_spawn(launcher, nullptr, "gnome-keyring-daemon",
                                                    "--unlock", "--components=secrets", nullptr);
  g_object_unref(launcher);
  if (daemon == nullptr) return false;
  // The first call writes the password, closes the pipe so that the daemon sees the end of it, and
  // waits for the launched process to exit; the second holds only for exit status 0. This ends
  // because the daemon moves to the background, so success here leaves it running.
  const bool ok =
      g_subprocess_communicate_utf8(daemon, "corvanel-test", nullptr, nullptr, nullptr, nullptr) &&
      g_subprocess_wait_check(daemon, nullptr, nullptr);
  g_object_unref(daemon);
  return ok;
}

TEST(SignInThroughTheBridge, StartAnswersAnAuthorizationUrlOfTheConfiguredTenant) {
  Sandbox sandbox;
  ASSERT_FALSE(sandbox.root().empty());
  ASSERT_TRUE(start_keyring(sandbox));
  // Both folders repeat the paths that start_keyring built, so the application and the daemon
  // share one home and one runtime directory; change them together.
  RunningApp app(sandbox, {{"CORVANEL_E2E_MODE", "signin"},
                           {"HOME", sandbox.root() + "/home"},
                           {"XDG_RUNTIME_DIR", sandbox.root() + "/run"}});
  ASSERT_TRUE(app.started());
  const ProbeAnswer answer = await_probe_answer(sandbox, app);
  const Json& report = answer.report;
  EXPECT_EQ(answer.exit_status, 0) << answer.err;
  ASSERT_TRUE(answer.answered) << report.dump();
  // The fields are read by key further down, so anything but an object ends the test here with the
  // whole report printed.
  ASSERT_TRUE(report["result"].is_object()) << report.dump();

  // The expected address comes from the embedded deployment settings, so the test holds for
  // whichever tenant they name.
  const auto deployment = *settings::parse_deployment(settings::data::kDeployJson);
  const auto endpoint = oauth::tenant_endpoint(
      oauth::TenantSettings{deployment.identity_host_pattern}, deployment.identity_tenant_subdomain,
      deployment.identity_tenant_id, "/oauth2/v2.0/authorize");
  ASSERT_TRUE(endpoint) << endpoint.error();
  const Json& result = report["result"];
  // JSON arrays compare in order: "state" before "url" would fail.
  EXPECT_EQ(report["keys"], Json::array({"url", "state"}));
  const std::string url = result["url"];
  const std::string state = result["state"];
  // The prefix fixes the order and the escaping of the parameters, so the scope's underscore must
  // arrive as %5F, and it ties the returned state to the one in the URL. It stops at the
  // challenge, whose value is not compared.
  EXPECT_TRUE(url.starts_with(
      *endpoint + "?client_id=" + oauth::encode_query_value(deployment.identity_client_id) +
      "&response_type=code&redirect_uri=dovirovaziv%3A%2F%2Fauth%2Fcallback"
      "&scope=openid%20profile%20email%20offline%5Faccess&state=" +
      oauth::encode_query_value(state) + "&code_challenge="))
      << url;
  EXPECT_TRUE(url.ends_with("&code_challenge_method=S256")) << url;
  EXPECT_EQ(state.size(), 32u);
}

}  // namespace
}  // namespace corvanel::e2e
