// The capture component against fixture pages on 127.0.0.2: sizes and colours of the PNG, the
// failure texts, the handlers for dialogs, authentication, printing and downloads, the checks on
// what an extraction script returns, and both ways into the blocking entry points.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "capture/capture.h"
#include "gui/capture/capture_env.h"
#include "gui/capture/capture_support.h"
#include "gui/capture/fixture_server.h"
#include "gui/main_loop.h"

namespace corvanel::capture_test {
namespace {

namespace fs = std::filesystem;

// Top 200 px red, then the body's blue to the bottom of whatever viewport.
constexpr const char* kShortPage =
    "<!DOCTYPE html><html><body style='margin:0;background:#0000ff'>"
    "<div style='height:200px;background:#ff0000'></div></body></html>";

std::string tall_page(int height) {
  return "<!DOCTYPE html><html><body style='margin:0;background:#ffffff'>"
         "<div style='height:" +
         std::to_string(height - 100) +
         "px;background:#ff0000'></div>"
         "<div style='height:100px;background:#0000ff'></div></body></html>";
}

// Each page runs its script while loading and leaves what the page saw in data-result.
std::string dialog_page(const std::string& script) {
  return "<!DOCTYPE html><html><body><p>dialogs</p><script>" + script + "</script></body></html>";
}

constexpr const char* kResultScript =
    "JSON.stringify({result: document.body.dataset.result === undefined ? 'missing' : "
    "document.body.dataset.result})";

class CaptureComponentTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new FixtureServer("127.0.0.2");
    auto& s = server_->server();
    s.Get("/short", [](const httplib::Request&, httplib::Response& r) {
      r.set_content(kShortPage, "text/html");
    });
    s.Get("/tall", [](const httplib::Request& q, httplib::Response& r) {
      r.set_content(tall_page(std::stoi(q.get_param_value("h"))), "text/html");
    });
    s.Get("/alert", [](const httplib::Request&, httplib::Response& r) {
      r.set_content(dialog_page("alert('hello'); document.body.dataset.result = 'after-alert';"),
                    "text/html");
    });
    s.Get("/confirm", [](const httplib::Request&, httplib::Response& r) {
      r.set_content(dialog_page("document.body.dataset.result = String(confirm('sure?'));"),
                    "text/html");
    });
    s.Get("/prompt", [](const httplib::Request&, httplib::Response& r) {
      r.set_content(dialog_page("document.body.dataset.result = String(prompt('name?', 'dflt'));"),
                    "text/html");
    });
    s.Get("/print", [](const httplib::Request&, httplib::Response& r) {
      r.set_content(dialog_page("window.print(); document.body.dataset.result = 'after-print';"),
                    "text/html");
    });
    s.Get("/beforeunload", [](const httplib::Request&, httplib::Response& r) {
      r.set_content(dialog_page("window.onbeforeunload = (e) => { e.preventDefault(); "
                                "return 'stay?'; };"
                                "setTimeout(() => { location.href = '/arrived'; }, 100);"),
                    "text/html");
    });
    s.Get("/arrived", [](const httplib::Request&, httplib::Response& r) {
      r.set_content(dialog_page("document.body.dataset.result = 'arrived';"), "text/html");
    });
    s.Get("/basic-auth", [](const httplib::Request&, httplib::Response& r) {
      r.status = 401;
      r.set_header("WWW-Authenticate", "Basic realm=\"fixture\"");
      r.set_content("<html><body style='margin:0;background:#00ff00'>denied</body></html>",
                    "text/html");
    });
    s.Get("/attachment", [](const httplib::Request&, httplib::Response& r) {
      r.set_header("Content-Disposition", "attachment; filename=\"report-attachment.html\"");
      r.set_content("<html><body>file</body></html>", "text/html");
    });
    s.Get("/binary", [](const httplib::Request&, httplib::Response& r) {
      r.set_content(std::string(2048, '\x01'), "application/octet-stream");
    });
    s.Get("/hang", [](const httplib::Request&, httplib::Response& r) {
      for (int i = 0; i < 100 && !stopping_; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      r.set_content("late", "text/plain");
    });
    s.Get("/plain", [](const httplib::Request&, httplib::Response& r) {
      r.set_content("<html><body>plain</body></html>", "text/html");
    });
    server_->start();
  }
  static void TearDownTestSuite() {
    stopping_ = true;
    delete server_;
    server_ = nullptr;
  }

  static FixtureServer* server_;
  static std::atomic<bool> stopping_;
};

FixtureServer* CaptureComponentTest::server_ = nullptr;
std::atomic<bool> CaptureComponentTest::stopping_{false};

// A short page fills the least height; the body's colour reaches the bottom. The same capture
// made from a worker thread while the main thread runs the loop gives the same image, the
// missing folders of the output path are created and the file is private.
TEST_F(CaptureComponentTest, ShortPageFillsTheLeastHeightFromBothThreads) {
  const fs::path folder = scratch_folder("short");
  const fs::path on_main = folder / "a" / "b" / "main.png";
  const Outcome main_outcome = capture_url(server_->url("/short"), on_main, 800, 2000);
  ASSERT_TRUE(main_outcome.ok) << main_outcome.error.value_or("");
  EXPECT_FALSE(main_outcome.error.has_value());

  const fs::path on_worker = folder / "worker.png";
  std::atomic<bool> done{false};
  Outcome worker_outcome;
  std::thread worker([&] {
    worker_outcome = capture_url(server_->url("/short"), on_worker, 800, 2000);
    done = true;
  });
  ASSERT_TRUE(gui_test::spin_until([&] { return done.load(); }));
  worker.join();
  ASSERT_TRUE(worker_outcome.ok) << worker_outcome.error.value_or("");

  for (const fs::path& path : {on_main, on_worker}) {
    SCOPED_TRACE(path.string());
    const auto image = read_png(path);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 800);
    EXPECT_EQ(image->height, 2000);
    EXPECT_TRUE(looks_like(image->at(10, 10), 255, 0, 0));
    EXPECT_TRUE(looks_like(image->at(790, 190), 255, 0, 0));
    EXPECT_TRUE(looks_like(image->at(10, 210), 0, 0, 255));
    EXPECT_TRUE(looks_like(image->at(400, 1990), 0, 0, 255));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
}

// Pages taller than the viewport come out whole, up to the 32000-px cap.
TEST_F(CaptureComponentTest, TallPagesAreCapturedWholeUpToTheCap) {
  const struct {
    int page_height;
    int expected_height;
    bool bottom_is_blue;
  } kCases[] = {{5000, 5000, true}, {40000, 32000, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.page_height);
    const fs::path out = scratch_folder("tall") / "tall.png";
    const Outcome outcome =
        capture_url(server_->url("/tall?h=" + std::to_string(c.page_height)), out, 800, 600);
    ASSERT_TRUE(outcome.ok) << outcome.error.value_or("");
    const auto image = read_png(out);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 800);
    EXPECT_EQ(image->height, c.expected_height);
    EXPECT_TRUE(looks_like(image->at(10, 10), 255, 0, 0));
    const auto bottom = image->at(400, image->height - 10);
    if (c.bottom_is_blue) {
      EXPECT_TRUE(looks_like(bottom, 0, 0, 255)) << bottom.r << "," << bottom.g << "," << bottom.b;
    } else {
      EXPECT_TRUE(looks_like(bottom, 255, 0, 0)) << bottom.r << "," << bottom.g << "," << bottom.b;
    }
  }
}

constexpr const char* kRestrictedPort =
    "Provisional navigation failed: Not allowed to use restricted network port";

// Failures before any page is shown, in both modes: the text, and no window left behind.
TEST_F(CaptureComponentTest, AddressesThatCannotLoadFailWithTheirTexts) {
  const std::string closed = "http://127.0.0.2:" + std::to_string(closed_port("127.0.0.2")) + "/";
  const struct {
    std::string url;
    std::string expected_prefix;
    bool exact;
    bool at_once = false;  // answered without loading anything
  } kCases[] = {
      {"not a url", "Invalid URL: not a url", true, true},
      {"", "Invalid URL: ", true, true},
      {closed, "Provisional navigation failed: ", false},
      // Ports WebKit refuses to load leave it on a blank page: never a capture of that page.
      {"http://127.0.0.2:1/", kRestrictedPort, true},
      {"http://127.0.0.2:6000/x", kRestrictedPort, true},
      {"http://127.0.0.2:10080/?q=1", kRestrictedPort, true},
  };
  for (const auto& c : kCases) {
    for (const bool extraction : {false, true}) {
      SCOPED_TRACE(c.url + (extraction ? " (extraction)" : " (capture)"));
      const fs::path out = scratch_folder("fail") / "out";
      const auto started = std::chrono::steady_clock::now();
      const Outcome outcome = extraction ? extract(c.url, "JSON.stringify([1])", out)
                                         : capture_url(c.url, out, 800, 600);
      EXPECT_FALSE(outcome.ok);
      ASSERT_TRUE(outcome.error.has_value());
      if (c.at_once) {
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
      }
      if (c.exact) {
        EXPECT_EQ(*outcome.error, c.expected_prefix);
      } else {
        EXPECT_EQ(outcome.error->rfind(c.expected_prefix, 0), 0u) << *outcome.error;
        EXPECT_GT(outcome.error->size(), c.expected_prefix.size());
      }
      EXPECT_FALSE(fs::exists(out));
    }
  }
  GList* toplevels = gtk_window_list_toplevels();
  int shown = 0;
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    if (gtk_widget_get_visible(GTK_WIDGET(item->data))) ++shown;
  }
  g_list_free(toplevels);
  EXPECT_EQ(shown, 0);
}

// A width X cannot hold (32767 device pixels at this display's scale 1) is refused before any
// window exists, in both modes.
TEST_F(CaptureComponentTest, AWidthBeyondTheDisplayIsRefusedAtOnce) {
  for (const bool extraction : {false, true}) {
    SCOPED_TRACE(extraction ? "extraction" : "capture");
    const fs::path out = scratch_folder("wide") / "out";
    const auto started = std::chrono::steady_clock::now();
    const Outcome outcome =
        extraction ? extract(server_->url("/short"), "JSON.stringify([1])", out, 33000, 600)
                   : capture_url(server_->url("/short"), out, 33000, 600);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error.value_or(""),
              "Width 33000px is wider than this display can render (at most 32767px)");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    EXPECT_FALSE(fs::exists(out));
  }
}

// A server that never answers ends the call at the (here shortened) load time-out.
TEST_F(CaptureComponentTest, AHangingPageTimesOut) {
  capture::CaptureOptions options;
  options.load_timeout = std::chrono::milliseconds(1000);
  WebViewCaptureHandle* handle = capture::create_capture(options);
  bool ok = true;
  const char* error = nullptr;
  const fs::path out = scratch_folder("hang") / "hang.png";
  const auto started = std::chrono::steady_clock::now();
  webview_capture_url(handle, server_->url("/hang").c_str(), out.c_str(), 800, 600, false, &ok,
                      &error);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_FALSE(ok);
  ASSERT_NE(error, nullptr);
  EXPECT_STREQ(error, "Provisional navigation failed: The request timed out.");
  EXPECT_LT(took, std::chrono::seconds(4));
  EXPECT_FALSE(fs::exists(out));
  webview_capture_destroy(handle);
}

// The capture's view, once its page has loaded: the one web view of a shown toplevel.
WebKitWebView* loaded_capture_view() {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWidget* view = nullptr;
  for (GList* item = toplevels; item != nullptr && view == nullptr; item = item->next) {
    view = find_widget(GTK_WIDGET(item->data), [](GtkWidget* w) { return WEBKIT_IS_WEB_VIEW(w); });
  }
  g_list_free(toplevels);
  if (view == nullptr || webkit_web_view_is_loading(WEBKIT_WEB_VIEW(view))) return nullptr;
  return WEBKIT_WEB_VIEW(view);
}

// Object data is dropped when the object is finalized (weak references already fire when it is
// destroyed, which is not the point here).
constexpr const char* kFinalizedKey = "capture-test-finalized";
void note_finalized(gpointer flag) {
  *static_cast<bool*>(flag) = true;
}

// A web process that ends under a call fails it with that text. The call tears its view down
// from the view's own signal, and WebKit reads the view again once the handlers have returned:
// the view has to outlive that signal, and is still released after it.
TEST_F(CaptureComponentTest, AnEndedWebProcessFailsTheCallAndTheViewOutlivesItsSignal) {
  for (const bool extraction : {false, true}) {
    SCOPED_TRACE(extraction ? "extraction" : "capture");
    std::atomic<bool> loaded{false};
    capture::CaptureOptions options;
    options.on_phase = [&loaded](capture::Phase phase) {
      if (phase == capture::Phase::kLoaded) loaded = true;
    };
    WebViewCaptureHandle* handle = capture::create_capture(options);
    const fs::path out = scratch_folder("ended") / "out";
    std::atomic<bool> done{false};
    bool ok = true;
    std::string error;
    std::thread worker([&] {
      const char* text = nullptr;
      if (extraction) {
        webview_extract_properties(handle, server_->url("/short").c_str(), "'[1]'", out.c_str(),
                                   800, 600, false, &ok, &text);
      } else {
        webview_capture_url(handle, server_->url("/short").c_str(), out.c_str(), 800, 600, false,
                            &ok, &text);
      }
      error = text != nullptr ? text : "";
      done = true;
    });
    WebKitWebView* view = nullptr;
    // The chain waits two seconds after the load before it touches the page again.
    EXPECT_TRUE(gui_test::spin_until([&] {
      if (loaded) view = loaded_capture_view();
      return view != nullptr || done;
    }));
    EXPECT_NE(view, nullptr) << "the call ended before its page had loaded";
    bool finalized = false;
    if (view != nullptr) {
      g_object_set_data_full(G_OBJECT(view), kFinalizedKey, &finalized, note_finalized);
      webkit_web_view_terminate_web_process(view);
      EXPECT_FALSE(finalized) << "the view was freed inside its own signal";
    }
    EXPECT_TRUE(gui_test::spin_until([&] { return done && (view == nullptr || finalized); }));
    worker.join();
    if (view != nullptr && !finalized) g_object_steal_data(G_OBJECT(view), kFinalizedKey);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "Navigation failed: web process terminated");
    EXPECT_FALSE(fs::exists(out));
    webview_capture_destroy(handle);
  }
}

// Pages that open dialogs, print or ask to stay run on: the chain completes and the page saw
// the answers an unattended view gives.
TEST_F(CaptureComponentTest, DialogsAndPrintingNeverBlockThePage) {
  const struct {
    const char* path;
    const char* result;
  } kCases[] = {
      {"/alert", "after-alert"}, {"/confirm", "true"},         {"/prompt", "null"},
      {"/print", "after-print"}, {"/beforeunload", "arrived"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    const fs::path out = scratch_folder("dialog") / "result.json";
    const Outcome outcome = extract(server_->url(c.path), kResultScript, out);
    ASSERT_TRUE(outcome.ok) << outcome.error.value_or("");
    EXPECT_EQ(read_file(out), std::string("{\"result\":\"") + c.result + "\"}");
  }
}

// A 401 with a challenge is shown as the page (no credentials dialog waits for anyone).
TEST_F(CaptureComponentTest, AnAuthenticationChallengeIsCapturedAsThePage) {
  const fs::path out = scratch_folder("auth") / "auth.png";
  const Outcome outcome = capture_url(server_->url("/basic-auth"), out, 800, 600);
  ASSERT_TRUE(outcome.ok) << outcome.error.value_or("");
  const auto image = read_png(out);
  ASSERT_TRUE(image.has_value());
  EXPECT_TRUE(looks_like(image->at(400, 300), 0, 255, 0));
}

// Responses WebKit would download are refused: the call fails and no file lands anywhere in
// the test's home (its Downloads folder included).
TEST_F(CaptureComponentTest, AttachmentsAreNeverDownloaded) {
  for (const char* path : {"/attachment", "/binary"}) {
    SCOPED_TRACE(path);
    const fs::path out = scratch_folder("download") / "download.png";
    const Outcome outcome = capture_url(server_->url(path), out, 800, 600);
    EXPECT_FALSE(outcome.ok);
    ASSERT_TRUE(outcome.error.has_value());
    EXPECT_EQ(outcome.error->rfind("Provisional navigation failed: ", 0), 0u) << *outcome.error;
    EXPECT_FALSE(fs::exists(out));
  }
  // Give a download that slipped through time to be written, then look for it.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  ASSERT_TRUE(gui_test::spin_until([until] { return std::chrono::steady_clock::now() >= until; }));
  const fs::path home = test_root() / "home";
  for (const auto& entry : fs::recursive_directory_iterator(home)) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(name.find("report-attachment"), std::string::npos) << entry.path();
    EXPECT_EQ(name.find("binary"), std::string::npos) << entry.path();
  }
  EXPECT_FALSE(fs::exists(home / "Downloads") && !fs::is_empty(home / "Downloads"));
}

// What an extraction script returns decides the outcome; a JSON object or array text is
// written byte for byte.
TEST_F(CaptureComponentTest, ExtractionScriptResultsAreChecked) {
  const struct {
    const char* script;
    bool ok;
    const char* error;  // exact text, or a prefix when it ends with "…"
    const char* bytes;
  } kCases[] = {
      {"42", false, "Extraction JS did not return a string", nullptr},
      {"({a: 1})", false, "Extraction JS did not return a string", nullptr},
      {"undefined", false, "Extraction JS did not return a string", nullptr},
      {"'x'", false, "Extraction produced invalid JSON", nullptr},
      {"'5'", false, "Extraction produced invalid JSON", nullptr},
      {"'\"text\"'", false, "Extraction produced invalid JSON", nullptr},
      {"'{\"a\": 1'", false, "Extraction produced invalid JSON", nullptr},
      {"'[1]'", true, nullptr, "[1]"},
      {"' {\"b\" : [1, 2] }'", true, nullptr, " {\"b\" : [1, 2] }"},
      {"throw new Error('boom')", false, "JS evaluation failed: …", nullptr},
      {nullptr, false, "No extraction JavaScript provided", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.script != nullptr ? c.script : "(null)");
    const fs::path out = scratch_folder("script") / "deep" / "out.json";
    const Outcome outcome = extract(server_->url("/plain"), c.script, out);
    EXPECT_EQ(outcome.ok, c.ok);
    if (c.ok) {
      EXPECT_FALSE(outcome.error.has_value());
      EXPECT_EQ(read_file(out), c.bytes);
      struct stat info {};
      ASSERT_EQ(::stat(out.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, 0600u);
      continue;
    }
    ASSERT_TRUE(outcome.error.has_value());
    const std::string expected = c.error;
    if (expected.ends_with("…")) {
      const std::string prefix = expected.substr(0, expected.size() - std::string("…").size());
      EXPECT_EQ(outcome.error->rfind(prefix, 0), 0u) << *outcome.error;
      EXPECT_NE(outcome.error->find("boom"), std::string::npos) << *outcome.error;
    } else {
      EXPECT_EQ(*outcome.error, expected);
    }
    EXPECT_FALSE(fs::exists(out));
  }
}

// Engine texts that quote the page's address (a script error names its document) report it
// without user-info and with the query values emptied.
TEST_F(CaptureComponentTest, FailureTextsShowThePageAddressMasked) {
  const std::string plain = server_->url("/plain");
  const std::string host = plain.substr(std::string("http://").size());
  const fs::path out = scratch_folder("masked") / "out.json";
  const Outcome outcome = extract("http://ann:pw-s3cret@" + host + "?token=SECRET123&x=1",
                                  "throw new Error('boom')", out);
  EXPECT_FALSE(outcome.ok);
  ASSERT_TRUE(outcome.error.has_value());
  EXPECT_TRUE(outcome.error->starts_with("JS evaluation failed: ")) << *outcome.error;
  EXPECT_NE(outcome.error->find("boom"), std::string::npos) << *outcome.error;
  EXPECT_EQ(outcome.error->find("SECRET123"), std::string::npos) << *outcome.error;
  EXPECT_EQ(outcome.error->find("s3cret"), std::string::npos) << *outcome.error;
}

// An answer with a NUL inside is refused whole: never cut at the NUL and written.
TEST_F(CaptureComponentTest, AnAnswerWithANulIsRefused) {
  for (const char* script : {"'[1]\\u0000garbage'", "'{\"a\":1}\\u0000'"}) {
    SCOPED_TRACE(script);
    const fs::path out = scratch_folder("nul") / "out.json";
    const Outcome outcome = extract(server_->url("/plain"), script, out);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error.value_or(""), "Extraction produced invalid JSON");
    EXPECT_FALSE(fs::exists(out));
  }
}

// The error text belongs to its handle: a later failure elsewhere leaves it intact, and a
// success on the same handle hands out null.
TEST_F(CaptureComponentTest, ErrorTextsArePerHandleAndSuccessGivesNull) {
  WebViewCaptureHandle* first = webview_capture_create();
  WebViewCaptureHandle* second = webview_capture_create();
  bool ok = true;
  const char* first_error = nullptr;
  const char* second_error = nullptr;
  const fs::path out = scratch_folder("pointer") / "out.json";
  webview_extract_properties(first, "first", "'[1]'", out.c_str(), 800, 600, false, &ok,
                             &first_error);
  EXPECT_FALSE(ok);
  webview_extract_properties(second, "second", "'[1]'", out.c_str(), 800, 600, false, &ok,
                             &second_error);
  ASSERT_NE(first_error, nullptr);
  ASSERT_NE(second_error, nullptr);
  EXPECT_STREQ(first_error, "Invalid URL: first");
  EXPECT_STREQ(second_error, "Invalid URL: second");

  const char* after_success = "untouched";
  webview_extract_properties(first, server_->url("/plain").c_str(), "'[1]'", out.c_str(), 800, 600,
                             false, &ok, &after_success);
  EXPECT_TRUE(ok);
  EXPECT_EQ(after_success, nullptr);
  EXPECT_STREQ(second_error, "Invalid URL: second");
  webview_capture_destroy(first);
  webview_capture_destroy(second);
}

// The user agent is WebKitGTK's own, which already ends in the Safari token, once.
TEST_F(CaptureComponentTest, UserAgentEndsWithOneSafariToken) {
  const fs::path out = scratch_folder("ua") / "ua.json";
  const Outcome outcome =
      extract(server_->url("/plain"), "JSON.stringify([navigator.userAgent])", out);
  ASSERT_TRUE(outcome.ok) << outcome.error.value_or("");
  const std::string text = read_file(out);
  EXPECT_TRUE(text.ends_with("Safari/605.1.15\"]")) << text;
  EXPECT_EQ(text.find("Safari/"), text.rfind("Safari/")) << text;
}

}  // namespace
}  // namespace corvanel::capture_test
