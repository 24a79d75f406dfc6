// The capture component on a display at scale 2 (GDK_SCALE=2, set by the test's CTest entry):
// views are bounded by what X can hold in device pixels (32767), so a page taller than half
// that is captured in slices and a width beyond it is refused before any window exists. The
// process survives every case and captures again afterwards.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <string>

#include "capture/capture.h"
#include "gui/capture/capture_env.h"
#include "gui/capture/capture_support.h"
#include "gui/capture/fixture_server.h"

namespace corvanel::capture_test {
namespace {

namespace fs = std::filesystem;

constexpr int kBand = 500;
constexpr int kWidth = 600;

// The colour of the band that holds row `y`; neighbouring bands always differ.
struct Rgb {
  int r, g, b;
};
Rgb band_colour(int y) {
  const int i = y / kBand;
  return {(i * 37 + 40) % 256, (i * 73 + 90) % 256, (i * 151 + 10) % 256};
}

// A page of `height` px made of bands of kBand px, each its own colour.
std::string banded_page(int height) {
  std::string bands;
  for (int top = 0; top < height; top += kBand) {
    const Rgb c = band_colour(top);
    bands += "<div style='height:" + std::to_string(std::min(kBand, height - top)) +
             "px;background:rgb(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," +
             std::to_string(c.b) + ")'></div>";
  }
  return "<!DOCTYPE html><html><body style='margin:0;background:#ffffff'>" + bands +
         "</body></html>";
}

int shown_toplevels() {
  GList* toplevels = gtk_window_list_toplevels();
  const int count = static_cast<int>(g_list_length(toplevels));
  g_list_free(toplevels);
  return count;
}

class CaptureScaleTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new FixtureServer("127.0.0.2");
    server_->server().Get("/bands", [](const httplib::Request& q, httplib::Response& r) {
      r.set_content(banded_page(std::stoi(q.get_param_value("h"))), "text/html");
    });
    server_->start();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    GdkScreen* screen = gdk_screen_get_default();
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(gdk_window_get_scale_factor(gdk_screen_get_root_window(screen)), 2)
        << "run with GDK_SCALE=2";
  }

  static FixtureServer* server_;
};

FixtureServer* CaptureScaleTest::server_ = nullptr;

// Taller than a view may be at scale 2 (16383 px): captured in slices, one PNG pixel per layout
// pixel, each band where the page has it (also at and around the seams), capped at 32000.
TEST_F(CaptureScaleTest, TallPagesAreCapturedInSlicesAtOnePixelPerLayoutPixel) {
  const struct {
    int page_height;
    int image_height;
  } kCases[] = {{17000, 17000}, {40000, 32000}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.page_height);
    const fs::path out = scratch_folder("scaled") / "page.png";
    const Outcome outcome =
        capture_url(server_->url("/bands?h=" + std::to_string(c.page_height)), out, kWidth, 600);
    ASSERT_TRUE(outcome.ok) << outcome.error.value_or("");
    const auto image = read_png(out);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, kWidth);
    ASSERT_EQ(image->height, c.image_height);
    int mismatches = 0;
    for (int top = 0; top < image->height; top += kBand) {
      for (const int y : {top + 3, top + kBand / 2, top + kBand - 4}) {
        if (y >= image->height) continue;
        const Rgb want = band_colour(y);
        for (const int x : {3, kWidth / 2, kWidth - 4}) {
          const auto got = image->at(x, y);
          if (!looks_like(got, want.r, want.g, want.b) && ++mismatches <= 5) {
            ADD_FAILURE() << "at " << x << "," << y << ": " << got.r << "," << got.g << "," << got.b
                          << " instead of " << want.r << "," << want.g << "," << want.b;
          }
        }
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
}

// A width the display cannot hold is refused at once, before any window is made, in both
// modes; the process goes on and the next capture works.
TEST_F(CaptureScaleTest, WidthsBeyondTheDisplayAreRefusedBeforeAnyWindow) {
  const int windows_before = shown_toplevels();
  const struct {
    int width;
    const char* error;
  } kCases[] = {
      {33000, "Width 33000px is wider than this display can render (at most 16383px)"},
      {16384, "Width 16384px is wider than this display can render (at most 16383px)"},
  };
  for (const auto& c : kCases) {
    for (const bool extraction : {false, true}) {
      SCOPED_TRACE(std::to_string(c.width) + (extraction ? " (extraction)" : " (capture)"));
      const fs::path out = scratch_folder("wide") / "out";
      const std::string url = server_->url("/bands?h=1000");
      const Outcome outcome = extraction ? extract(url, "JSON.stringify([1])", out, c.width, 600)
                                         : capture_url(url, out, c.width, 600);
      EXPECT_FALSE(outcome.ok);
      EXPECT_EQ(outcome.error.value_or(""), c.error);
      EXPECT_FALSE(fs::exists(out));
      EXPECT_EQ(shown_toplevels(), windows_before);
    }
  }
  const fs::path out = scratch_folder("after") / "page.png";
  const Outcome outcome = capture_url(server_->url("/bands?h=1000"), out, 16383, 600);
  ASSERT_TRUE(outcome.ok) << outcome.error.value_or("");
  const auto image = read_png(out);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width, 16383);
  EXPECT_EQ(image->height, 1000);
}

}  // namespace
}  // namespace corvanel::capture_test
