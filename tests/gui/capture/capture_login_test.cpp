// The login window: its texts and geometry, the user's three ways out (capture, cancel, the
// title-bar close) with exactly one report each, a failed navigation inside it, and a site login
// that carries over to the next call and to a second process sharing the data folder.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "capture/linux/web_view_capture.h"
#include "gui/capture/capture_env.h"
#include "gui/capture/capture_support.h"
#include "gui/capture/fixture_server.h"
#include "gui/main_loop.h"

namespace corvanel::capture_test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTitle = "Please log in, then click the banner at the top";
constexpr const char* kWhoamiScript = "JSON.stringify({cookie: document.body.textContent})";

std::string html_escape(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '<')
      out += "&lt;";
    else if (c == '&')
      out += "&amp;";
    else
      out += c;
  }
  return out;
}

class CaptureLoginTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new FixtureServer("127.0.0.2");
    auto& s = server_->server();
    s.Get("/login", [](const httplib::Request& q, httplib::Response& r) {
      r.set_header("Set-Cookie", "corvanel_session=" + q.get_param_value("token") +
                                     "; Max-Age=3600; Path=/; HttpOnly");
      r.set_content("<html><body style='margin:0;background:#ffffff'>signed in</body></html>",
                    "text/html");
    });
    s.Get("/whoami", [](const httplib::Request& q, httplib::Response& r) {
      r.set_content("<html><body>" + html_escape(q.get_header_value("Cookie")) + "</body></html>",
                    "text/html");
    });
    s.Get("/page", [](const httplib::Request&, httplib::Response& r) {
      r.set_content("<html><body>page</body></html>", "text/html");
    });
    server_->start();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static FixtureServer* server_;
};

FixtureServer* CaptureLoginTest::server_ = nullptr;

WebKitWebView* login_view(GtkWindow* window) {
  GtkWidget* view =
      find_widget(GTK_WIDGET(window), [](GtkWidget* w) { return WEBKIT_IS_WEB_VIEW(w); });
  return view != nullptr ? WEBKIT_WEB_VIEW(view) : nullptr;
}

int g_pressed_view_height = 0;

// Presses `label` in the login window once its page has finished loading; notes the height of
// the view at that moment.
bool press_when_loaded(const char* label) {
  GtkWindow* window = find_window(kTitle);
  if (window == nullptr) return false;
  WebKitWebView* view = login_view(window);
  if (view == nullptr || webkit_web_view_is_loading(view) ||
      webkit_web_view_get_uri(view) == nullptr) {
    return false;
  }
  GtkWidget* button = find_button(GTK_WIDGET(window), label);
  if (button == nullptr) return false;
  g_pressed_view_height = gtk_widget_get_allocated_height(GTK_WIDGET(view));
  gtk_button_clicked(GTK_BUTTON(button));
  return true;
}

struct Geometry {
  int window_width = 0;
  GdkRectangle capture{}, cancel{}, label{};
  std::string label_text;
};

GdkRectangle place_in(GtkWidget* widget, GtkWidget* window) {
  GdkRectangle r{};
  gtk_widget_translate_coordinates(widget, window, 0, 0, &r.x, &r.y);
  r.width = gtk_widget_get_allocated_width(widget);
  r.height = gtk_widget_get_allocated_height(widget);
  return r;
}

std::optional<Geometry> measure(GtkWindow* window) {
  GtkWidget* root = GTK_WIDGET(window);
  GtkWidget* capture = find_button(root, "✓ Capture");
  GtkWidget* cancel = find_button(root, "Cancel");
  GtkWidget* label =
      find_widget(root, [](GtkWidget* w) { return GTK_IS_LABEL(w) && gtk_widget_get_hexpand(w); });
  if (capture == nullptr || cancel == nullptr || label == nullptr) return std::nullopt;
  if (gtk_widget_get_allocated_width(capture) <= 1) return std::nullopt;
  Geometry g;
  g.window_width = gtk_widget_get_allocated_width(root);
  g.capture = place_in(capture, root);
  g.cancel = place_in(cancel, root);
  g.label = place_in(label, root);
  g.label_text = gtk_label_get_text(GTK_LABEL(label));
  return g;
}

enum class Exit { kCancelButton, kTitleBarClose, kFailedNavigation };

// Every way out of the login window but the capture button, in both modes: the failure text,
// exactly one report, and no window left. The first case also measures the banner.
TEST_F(CaptureLoginTest, LeavingTheLoginWindowReportsOnce) {
  const int closed = closed_port("127.0.0.2");
  const struct {
    bool extraction;
    Exit exit;
    const char* expected;
  } kCases[] = {
      {false, Exit::kCancelButton, "User cancelled authentication"},
      {true, Exit::kCancelButton, "User cancelled authentication"},
      {false, Exit::kTitleBarClose, "User cancelled authentication"},
      {true, Exit::kTitleBarClose, "User cancelled authentication"},
      {false, Exit::kFailedNavigation, "Provisional navigation failed: "},
  };
  std::optional<Geometry> geometry;
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.extraction ? "extraction " : "capture ") +
                 std::to_string(static_cast<int>(c.exit)));
    auto capture = std::make_shared<capture::gtk::WebViewCapture>(capture::CaptureOptions{});
    std::vector<std::string> reports;
    auto completion = [&reports](bool ok, const std::string& message) {
      reports.push_back(ok ? "ok" : message);
    };
    const fs::path out = scratch_folder("login") / "out";
    Poller poller([&] {
      GtkWindow* window = find_window(kTitle);
      if (window == nullptr) return false;
      WebKitWebView* view = login_view(window);
      if (view == nullptr || webkit_web_view_is_loading(view)) return false;
      if (!geometry) geometry = measure(window);
      switch (c.exit) {
        case Exit::kCancelButton:
          gtk_button_clicked(GTK_BUTTON(find_button(GTK_WIDGET(window), "Cancel")));
          break;
        case Exit::kTitleBarClose:
          gtk_window_close(window);
          break;
        case Exit::kFailedNavigation:
          webkit_web_view_load_uri(view,
                                   ("http://127.0.0.2:" + std::to_string(closed) + "/").c_str());
          break;
      }
      return true;
    });
    if (c.extraction) {
      capture->extract_properties(server_->url("/page"), std::string(kWhoamiScript), out, 800, 600,
                                  true, completion);
    } else {
      capture->capture_url(server_->url("/page"), out, 800, 600, true, completion);
    }
    ASSERT_TRUE(gui_test::spin_until([&] { return !reports.empty(); }));
    // Later chains or signals must not report again.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    gui_test::spin_until([until] { return std::chrono::steady_clock::now() >= until; });
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].rfind(c.expected, 0), 0u) << reports[0];
    EXPECT_EQ(find_window(kTitle), nullptr);
    EXPECT_FALSE(fs::exists(out));
  }

  // 800 wide fits the screen, so the window is 800 wide; the banner's parts sit where the
  // layout puts them relative to the right edge.
  ASSERT_TRUE(geometry.has_value());
  const int w = geometry->window_width;
  EXPECT_EQ(w, 800);
  EXPECT_EQ(geometry->capture.x, w - 120);
  EXPECT_EQ(geometry->cancel.x, w - 230);
  for (const GdkRectangle& button : {geometry->capture, geometry->cancel}) {
    EXPECT_EQ(button.y, 10);
    EXPECT_EQ(button.width, 100);
    EXPECT_EQ(button.height, 30);
  }
  EXPECT_EQ(geometry->label.x, 20);
  EXPECT_EQ(geometry->label.width, w - 270);
  EXPECT_EQ(geometry->label_text, "Log in to the website below, then click 'Capture'");
}

// A persistent cookie set while the login window shows the site is sent by the next call and by
// another process that uses the same data folder.
TEST_F(CaptureLoginTest, ASiteLoginCarriesOver) {
  const std::string token = std::to_string(std::random_device{}());
  const fs::path folder = scratch_folder("carry");

  Poller first([] { return press_when_loaded("✓ Capture"); });
  const Outcome captured =
      capture_url(server_->url("/login?token=" + token), folder / "login.png", 800, 600, true);
  ASSERT_TRUE(captured.ok) << captured.error.value_or("");
  const auto image = read_png(folder / "login.png");
  ASSERT_TRUE(image.has_value());
  // The page is laid out in the login window's area, so its measured height is at least that
  // view's height, which here exceeds the least height asked for.
  EXPECT_EQ(image->width, 800);
  EXPECT_GT(g_pressed_view_height, 600);
  EXPECT_EQ(image->height, g_pressed_view_height);
  EXPECT_EQ(find_window(kTitle), nullptr);

  Poller second([] { return press_when_loaded("✓ Capture"); });
  const Outcome extracted =
      extract(server_->url("/whoami"), kWhoamiScript, folder / "whoami.json", 800, 600, true);
  ASSERT_TRUE(extracted.ok) << extracted.error.value_or("");
  EXPECT_EQ(read_file(folder / "whoami.json"), "{\"cookie\":\"corvanel_session=" + token + "\"}");

  // The second process: this executable, running only the child test below.
  const std::string filter = "--gtest_filter=CaptureLoginTest.DISABLED_ChildSeesTheStoredCookie";
  std::vector<std::string> args = {self_executable().string(), filter,
                                   "--gtest_also_run_disabled_tests"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  gchar** env = g_get_environ();
  env = g_environ_setenv(env, "CORVANEL_TEST_CAPTURE_DATA", web_data_folder().c_str(), TRUE);
  env = g_environ_setenv(env, "CORVANEL_TEST_WHOAMI_URL", server_->url("/whoami").c_str(), TRUE);
  env = g_environ_setenv(env, "CORVANEL_TEST_EXPECTED_COOKIE",
                         ("corvanel_session=" + token).c_str(), TRUE);
  gchar* child_out = nullptr;
  gint status = -1;
  GError* error = nullptr;
  // The child needs this process's main loop only for nothing: the fixture server runs on its
  // own thread, so a blocking spawn is fine.
  const gboolean spawned = g_spawn_sync(nullptr, argv.data(), env, G_SPAWN_STDERR_TO_DEV_NULL,
                                        nullptr, nullptr, &child_out, nullptr, &status, &error);
  g_strfreev(env);
  ASSERT_TRUE(spawned) << (error != nullptr ? error->message : "");
  const std::string output = child_out != nullptr ? child_out : "";
  g_free(child_out);
  EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// Run only as the second process of the test above.
TEST_F(CaptureLoginTest, DISABLED_ChildSeesTheStoredCookie) {
  const char* url = std::getenv("CORVANEL_TEST_WHOAMI_URL");
  const char* expected = std::getenv("CORVANEL_TEST_EXPECTED_COOKIE");
  ASSERT_NE(url, nullptr);
  ASSERT_NE(expected, nullptr);
  const fs::path out = scratch_folder("child") / "whoami.json";
  const Outcome extracted = extract(url, kWhoamiScript, out);
  ASSERT_TRUE(extracted.ok) << extracted.error.value_or("");
  EXPECT_EQ(read_file(out), std::string("{\"cookie\":\"") + expected + "\"}");
}

}  // namespace
}  // namespace corvanel::capture_test
