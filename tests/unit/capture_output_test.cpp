// The capture's output writers without a display: PNG encoding of premultiplied pixels, the
// JSON-container check and the private, atomic file write.
#include <gtest/gtest.h>
#include <spng.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <vector>

#include "capture/internal/png.h"
#include "capture/linux/output_files.h"
#include "support/temp_dir.h"

namespace corvanel::capture {
namespace {

namespace fs = std::filesystem;

// Packs one pixel with alpha in the top byte. Nothing is masked, so each argument must be at most
// 255, and the colours must already be multiplied by alpha: argb(51, 51, 0, 51) gives 0x33330033,
// half-filled channels scaled down to the alpha.
std::uint32_t argb(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return a << 24 | r << 16 | g << 8 | b;
}

// Decodes to RGBA8 and checks the header says 8-bit RGBA.
std::vector<std::uint8_t> decode(const PngBytes& png, int& width, int& height) {
  spng_ctx* ctx = spng_ctx_new(0);
  // The context reads straight from this buffer, so the PNG bytes must stay alive until the
  // context is freed below.
  spng_set_png_buffer(ctx, png.data.get(), png.size);
  spng_ihdr ihdr{};
  // These checks are EXPECT, not ASSERT, because a failing ASSERT returns without a value, which
  // does not compile in a function that returns a vector.
  EXPECT_EQ(spng_get_ihdr(ctx, &ihdr), 0);
  EXPECT_EQ(ihdr.bit_depth, 8);
  EXPECT_EQ(ihdr.color_type, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
  width = static_cast<int>(ihdr.width);
  height = static_cast<int>(ihdr.height);
  std::size_t size = 0;
  spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size);
  std::vector<std::uint8_t> out(size);
  EXPECT_EQ(spng_decode_image(ctx, out.data(), size, SPNG_FMT_RGBA8, 0), 0);
  spng_ctx_free(ctx);
  return out;
}

// Each case is one column, repeated over three rows, so a wrong conversion shows in a column and a
// wrong row step shows from the second row on. The expected colour is c * 255 / alpha, as 51 * 255
// / 51 = 255; alpha 0 would divide by zero and must give four zeros.
TEST(CapturePng, PremultipliedPixelsComeOutStraightRgba) {
  const struct {
    std::uint32_t pixel;
    std::uint8_t rgba[4];
  } kCases[] = {
      {argb(255, 255, 0, 0), {255, 0, 0, 255}},
      {argb(255, 1, 2, 3), {1, 2, 3, 255}},
      {argb(0, 0, 0, 0), {0, 0, 0, 0}},
      {argb(128, 64, 32, 0), {128, 64, 0, 128}},  // 64 * 255 / 128 rounds to 128
      {argb(51, 51, 0, 51), {255, 0, 255, 51}},
  };
  const int width = static_cast<int>(std::size(kCases));
  const int height = 3;
  // Five cases make 20 bytes of pixels and a stride of 32.
  const int stride = width * 4 + 12;  // rows padded as cairo may pad them
  // The filler is not zero, so padding taken for pixels would come out as a visible wrong colour.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(stride) * height, 0xee);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Copies the pixel in the machine's own byte order, which is how cairo lays out ARGB32.
      std::memcpy(&pixels[static_cast<std::size_t>(y) * stride + x * 4], &kCases[x].pixel, 4);
    }
  }
  const auto png = encode_png_argb32(pixels.data(), width, height, stride);
  ASSERT_TRUE(png.has_value());
  int w = 0, h = 0;
  const auto rgba = decode(*png, w, h);
  // The loops below index by the requested size, so a smaller image must stop the test here or
  // they would read past the decoded bytes.
  ASSERT_EQ(w, width);
  ASSERT_EQ(h, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      // Decoded rows have no padding: column 2 of row 1 starts at (1 * 5 + 2) * 4 = 28.
      const std::uint8_t* got = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      // Widened to int so that a failure prints numbers instead of characters.
      EXPECT_EQ(std::vector<int>(got, got + 4),
                std::vector<int>(kCases[x].rgba, kCases[x].rgba + 4));
    }
  }
}

TEST(CapturePng, ImpossibleSizesAreRefused) {
  std::vector<std::uint8_t> pixels(64, 0);
  EXPECT_FALSE(encode_png_argb32(pixels.data(), 0, 1, 4).has_value());
  EXPECT_FALSE(encode_png_argb32(pixels.data(), 1, 0, 4).has_value());
  // Four pixels need 16 bytes a row.
  EXPECT_FALSE(encode_png_argb32(pixels.data(), 4, 1, 8).has_value());  // stride too short
  EXPECT_FALSE(encode_png_argb32(nullptr, 1, 1, 4).has_value());
}

// Bare scalars are valid JSON and still refused. Leading white space is accepted, while cut-off
// text, anything after the closing bracket and a byte that is not UTF-8 are not.
TEST(CaptureJson, OnlyObjectsAndArraysAreProperties) {
  const struct {
    const char* text;
    bool accepted;
  } kCases[] = {
      {"{}", true},
      {"[1]", true},
      {" \n{\"a\": [1, 2]}", true},
      {"5", false},
      {"\"x\"", false},
      {"null", false},
      {"true", false},
      {"", false},
      {"{\"a\":", false},
      {"[1] trailing", false},
      {"x", false},
      {"\xff[]", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(gtk::is_json_container(c.text), c.accepted) << c.text;
  }
  // A NUL anywhere refuses the text, also where what comes before it is valid on its own.
  using namespace std::string_view_literals;
  // The sv suffix keeps the full length, where a plain C string would end at the first NUL. The
  // four lengths differ (4, 15, 7 and 3), so the size printed on failure tells which text it was.
  for (const std::string_view text :
       {"[1]\0"sv, "{\"a\":1}\0garbage"sv, "[\"a\0b\"]"sv, "\0[]"sv}) {
    EXPECT_FALSE(gtk::is_json_container(text)) << text.size();
  }
}

// A snapshot at device scale 2, filled with one colour per row band of `bands` layout pixels.
cairo_surface_t* scaled_snapshot(int width, int height, const std::vector<std::uint32_t>& colours,
                                 int band) {
  // Twice the layout size in device pixels; with the device scale set, the drawing below still
  // works in layout units.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width * 2, height * 2);
  cairo_surface_set_device_scale(surface, 2, 2);
  cairo_t* cr = cairo_create(surface);
  for (std::size_t i = 0; i < colours.size(); ++i) {
    const std::uint32_t c = colours[i];
    // Colours are 0xRRGGBB and drawn opaque; the top byte is ignored.
    cairo_set_source_rgb(cr, ((c >> 16) & 0xff) / 255.0, ((c >> 8) & 0xff) / 255.0,
                         (c & 0xff) / 255.0);
    // Band i starts at i * band, so two colours with a band of 50 fill rows 0 to 49 and 50 to 99.
    // The bands must add up to the height, or the rest stays transparent.
    cairo_rectangle(cr, 0, static_cast<double>(i) * band, width, band);
    cairo_fill(cr);
  }
  // This drops the context's reference to the surface; the one from its creation passes to the
  // caller, who must destroy it.
  cairo_destroy(cr);
  return surface;
}

// A tall page arrives as overlapping slices from a scale-2 display; the image keeps one pixel
// per layout pixel and each slice lands at its place, the last one overlapping the one before.
TEST(CapturePageImage, SlicesAtScaleTwoComposeOnePixelPerLayoutPixel) {
  auto image = gtk::PageImage::make(10, 250);
  ASSERT_TRUE(image.has_value()) << image.error();
  cairo_surface_t* first = scaled_snapshot(10, 100, {0xff0000, 0x00ff00}, 50);
  cairo_surface_t* second = scaled_snapshot(10, 100, {0x0000ff, 0xffff00}, 50);
  cairo_surface_t* last = scaled_snapshot(10, 100, {0x00ffff, 0xff00ff}, 50);
  ASSERT_TRUE(image->paint(first, 0, 100).has_value());
  ASSERT_TRUE(image->paint(second, 100, 100).has_value());
  // Rows 150 to 249 are painted last, so cyan covers the second slice's yellow band completely.
  // Painting in another order would leave yellow in rows 150 to 199.
  ASSERT_TRUE(image->paint(last, 150, 100).has_value());  // the last slice ends at the bottom
  // The slices are released before the image is written, so whatever it needs from them must
  // already be copied or referenced.
  for (cairo_surface_t* s : {first, second, last}) cairo_surface_destroy(s);

  const auto root = test_support::make_temp_dir("capture-slices");
  ASSERT_FALSE(root.empty());
  const fs::path out = root / "page.png";
  ASSERT_TRUE(image->write_png(out.string()).has_value());
  std::ifstream in(out, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Removed once the bytes are in memory, so a failing check further down leaves no folder behind.
  fs::remove_all(root);
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_png_buffer(ctx, bytes.data(), bytes.size());
  spng_ihdr ihdr{};
  ASSERT_EQ(spng_get_ihdr(ctx, &ihdr), 0);
  EXPECT_EQ(ihdr.width, 10u);
  EXPECT_EQ(ihdr.height, 250u);
  std::size_t size = 0;
  spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size);
  std::vector<std::uint8_t> rgba(size);
  ASSERT_EQ(spng_decode_image(ctx, rgba.data(), size, SPNG_FMT_RGBA8, 0), 0);
  spng_ctx_free(ctx);
  const auto colour_at = [&](int y) {
    // A row is 10 * 4 = 40 bytes, and 20 more lands on column 5, away from the side edges.
    const std::uint8_t* p = &rgba[static_cast<std::size_t>(y) * 10 * 4 + 20];
    return static_cast<std::uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
  };
  // The first and last row of every visible band, so a shift or blending by a single row is
  // caught.
  const struct {
    int row;
    std::uint32_t colour;
  } kRows[] = {{0, 0xff0000},   {49, 0xff0000},  {50, 0x00ff00},  {99, 0x00ff00},  {100, 0x0000ff},
               {149, 0x0000ff}, {150, 0x00ffff}, {199, 0x00ffff}, {200, 0xff00ff}, {249, 0xff00ff}};
  for (const auto& r : kRows) EXPECT_EQ(colour_at(r.row), r.colour) << "row " << r.row;
}

TEST(CapturePageImage, SizesCairoCannotHoldAreRefused) {
  // 32768 is one more than cairo's limit of 32767 a side. 32000 by 32000 keeps within that limit
  // but would take 4,096,000,000 bytes, more than a signed 32-bit count can hold.
  for (const auto& [w, h] : {std::pair{0, 10}, {10, 0}, {32768, 10}, {10, 32768}, {32000, 32000}}) {
    const auto image = gtk::PageImage::make(w, h);
    ASSERT_FALSE(image.has_value()) << w << "x" << h;
    EXPECT_EQ(image.error(), "Failed to create bitmap representation");
  }
}

class CaptureFileTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = test_support::make_temp_dir("capture-files");
    // A fatal failure here makes gtest skip the test body, so no test runs with an empty root.
    ASSERT_FALSE(root_.empty());
  }
  void TearDown() override { fs::remove_all(root_); }
  static std::string content(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    // A file that is missing or empty reads as "", so compare with non-empty text to prove that
    // something was written.
    out << in.rdbuf();
    return out.str();
  }
  fs::path root_;
};

TEST_F(CaptureFileTest, WritesPrivateFilesCreatingFolders) {
  // Neither folder exists yet, so the write has to create both levels.
  const fs::path path = root_ / "a" / "b" / "out.json";
  ASSERT_TRUE(gtk::write_private_file(path.string(), "[1]").has_value());
  EXPECT_EQ(content(path), "[1]");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((root_ / "a").c_str(), &info), 0);
  // Only the bits for group and others are checked; the owner's are left open.
  EXPECT_EQ(info.st_mode & 0077, 0u);
  // Overwriting replaces the content.
  ASSERT_TRUE(gtk::write_private_file(path.string(), "{}").has_value());
  EXPECT_EQ(content(path), "{}");
}

TEST_F(CaptureFileTest, APlantedSymbolicLinkIsReplacedNotFollowed) {
  // The inner block closes the stream, so the text is on disk before the next step.
  const fs::path target = root_ / "target.txt";
  { std::ofstream(target) << "keep"; }
  const fs::path path = root_ / "out.png";
  fs::create_symlink(target, path);
  ASSERT_TRUE(gtk::write_private_file(path.string(), "new").has_value());
  // All three checks are needed: reading the path gives "new" even if the link had been followed,
  // and only the target's old text and the missing link tell the two apart.
  EXPECT_EQ(content(target), "keep");
  EXPECT_FALSE(fs::is_symlink(path));
  EXPECT_EQ(content(path), "new");
}

TEST_F(CaptureFileTest, AnUnwritablePlaceGivesTheSystemsReason) {
  // An ordinary file stands where a folder is needed, which fails for root too, unlike a folder
  // without write permission.
  const fs::path blocker = root_ / "file";
  { std::ofstream(blocker) << "x"; }
  const auto written = gtk::write_private_file((blocker / "out.json").string(), "[]");
  ASSERT_FALSE(written.has_value());
  // The wording comes from the system, so only its presence is checked.
  EXPECT_FALSE(written.error().empty());
}

}  // namespace
}  // namespace corvanel::capture
