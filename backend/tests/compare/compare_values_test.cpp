// Text similarity, number formatting and CSS value comparison: the small rules every pairing
// and every reported difference rests on.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "compare/compare.h"
#include "compare/style_values.h"

namespace corvanel::compare {
namespace {

// Inclusive bounds for the score of one text pair. Setting both to the same value, as with 1.0 and
// 1.0, pins the score exactly.
struct SimilarityCase {
  const char* a;
  const char* b;
  double low;
  double high;
};

// The ranges leave room around a plain edit-distance ratio. "pricing" and "prices" are three edits
// apart over a longer length of 7, so 1 - 3/7 is about 0.57, inside 0.55 to 0.75. "abc" against
// the whole alphabet shares 3 of 26 letters, about 0.12, below 0.15. An empty text scores 0
// against a filled one.
TEST(CompareValues, TextSimilarityFollowsEditDistanceAfterNormalising) {
  const SimilarityCase cases[] = {
      {"Get started", "Get started", 1.0, 1.0},
      {"Get  started\n", " get STARTED", 1.0, 1.0},  // case and white space do not count
      {"Don\u2019t stop", "Don't stop", 1.0, 1.0},   // typographic quote
      {"Pricing", "Prices", 0.55, 0.75},
      {"Get started", "Learn more", 0.0, 0.3},
      {"", "anything", 0.0, 0.0},
      {"Ärger über Öl", "ärger ÜBER öl", 1.0, 1.0},
      {"abc", "abcdefghijklmnopqrstuvwxyz", 0.0, 0.15},
  };
  for (const auto& c : cases) {
    const double s = text_similarity(c.a, c.b);
    EXPECT_GE(s, c.low) << c.a << " / " << c.b;
    EXPECT_LE(s, c.high) << c.a << " / " << c.b;
    // Swapping the arguments must not change the score, or a pairing would depend on which side is
    // looked at first.
    EXPECT_DOUBLE_EQ(s, text_similarity(c.b, c.a)) << "not symmetric: " << c.a;
  }
}

TEST(CompareValues, LongTextsCompareByCharacterPairs) {
  // Ten words of 6 characters and twenty of 7, spaces included, make 200 characters.
  std::string a;
  for (int i = 0; i < 30; ++i) a += "word" + std::to_string(i) + " ";
  std::string b = a;
  // Five characters go out and five come in, so the length stays the same. The change touches at
  // most six of the nearly 200 neighbouring character pairs, which is why the score must stay
  // above 0.85.
  b.replace(10, 5, "XXXXX");
  EXPECT_GT(text_similarity(a, b), 0.85);
  // The first text holds no z, so the two share no character pair although their lengths are
  // equal.
  EXPECT_LT(text_similarity(a, std::string(a.size(), 'z')), 0.05);
}

TEST(CompareValues, NormalisedTextIsTrimmedFoldedAndCollapsed) {
  EXPECT_EQ(normalise_text("  Hello\t\tWORLD \n"), "hello world");
  // These bytes are not valid UTF-8. The check asks only that such input comes back with a
  // repeatable result, not what that result is.
  EXPECT_EQ(normalise_text("\xff\xfe broken"), normalise_text("\xff\xfe broken"));
  EXPECT_EQ(normalise_text(""), "");
  // Whether a space stood beside punctuation is lost when a page's text pieces are joined back;
  // words keep the space between them.
  const std::pair<const char*, const char*> alike[] = {
      {"const result = compare(design, page);", "const result = compare (design, page);"},
      {"console.log(result.score);", "console.log(result. score);"},
      {"Read the docs , then start.", "Read the docs, then start."},
      {"Billing (monthly) plans", "Billing(monthly)plans"},
      {"items[ 0 ]", "items[0]"},
  };
  for (const auto& [a, b] : alike) EXPECT_EQ(normalise_text(a), normalise_text(b)) << a;
  // The limit of the rule above: between two letters a space still counts, so dropping spaces
  // everywhere would fail here.
  EXPECT_NE(normalise_text("team work"), normalise_text("teamwork"));
}

// At most two decimals are kept, without trailing zeros: 0.256 rounds to 0.26 and 12.5 stays as it
// is. A small negative value rounds to 0 without a minus sign, and values that are not finite
// become 0. A stream's default six digits would turn 31999.99 into 32000.
TEST(CompareValues, NumbersArePlainWithoutExponent) {
  const std::pair<double, const char*> cases[] = {
      {12, "12"},          {12.5, "12.5"},
      {0.256, "0.26"},     {-0.001, "0"},
      {12000.0, "12000"},  {31999.99, "31999.99"},
      {std::nan(""), "0"}, {std::numeric_limits<double>::infinity(), "0"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(format_number(value), text) << value;
}

TEST(CompareValues, ColoursParseFromEveryFormThePagesUse) {
  // Colour channels run from 0 to 255, alpha from 0 to 1.
  struct Case {
    const char* text;
    int r, g, b;
    double a;
  };
  // In the eight-digit hex form the last pair is the alpha: 0x80 is 128, and 128/255 is about 0.5.
  // Forms without an alpha must come out as 1.
  const Case cases[] = {{"rgb(17, 24, 39)", 17, 24, 39, 1}, {"rgba(0, 0, 0, 0.5)", 0, 0, 0, 0.5},
                        {"#fff", 255, 255, 255, 1},         {"#11182780", 17, 24, 39, 128 / 255.0},
                        {"transparent", 0, 0, 0, 0},        {"RGB(1 2 3 / 0.25)", 1, 2, 3, 0.25}};
  for (const auto& c : cases) {
    const auto colour = parse_colour(c.text);
    // Stops the test here, because the lines below read through the optional.
    ASSERT_TRUE(colour) << c.text;
    EXPECT_NEAR(colour->r, c.r, 0.01) << c.text;
    EXPECT_NEAR(colour->g, c.g, 0.01) << c.text;
    EXPECT_NEAR(colour->b, c.b, 0.01) << c.text;
    EXPECT_NEAR(colour->a, c.a, 0.01) << c.text;
  }
  // Text that is no single colour, or hex of a wrong length, must give an empty result rather than
  // a default colour.
  EXPECT_FALSE(parse_colour("linear-gradient(red, blue)"));
  EXPECT_FALSE(parse_colour("#12"));
  // Channels are rounded to whole numbers, 17.2 to 17, and alpha 1 selects the short rgb() form.
  EXPECT_EQ(format_colour({17.2, 24, 39, 1}), "rgb(17, 24, 39)");
  EXPECT_EQ(format_colour({0, 0, 0, 0.5}), "rgba(0, 0, 0, 0.5)");
}

TEST(CompareValues, DifferencesRespectTolerancesAndForms) {
  // The key picks the rule by which the two values are compared, so the same kind of text may be
  // judged differently under another property.
  struct Case {
    const char* key;
    const char* expected;
    const char* delivered;
    bool differ;
  };
  // The rows come in near and far pairs that fence in each tolerance: 16px against 16.4px is
  // equal, against 18px it is not. A colour that is 3, 2 and 2 off in its channels is equal, while
  // 16 off in blue alone differs. A single gap value stands for both axes, but a padding with
  // another count of values differs. An absent shadow equals one with alpha 0.
  const Case cases[] = {
      {"color", "rgb(17, 24, 39)", "#111827", false},
      {"color", "rgb(17, 24, 39)", "rgb(20, 26, 41)", false},  // below what an eye sees
      {"color", "rgb(17, 24, 39)", "rgb(200, 24, 39)", true},
      {"background-color", "transparent", "rgba(255, 255, 255, 0)", false},
      {"background-color", "transparent", "rgb(255, 255, 255)", true},
      {"font-size", "16px", "16.4px", false},
      {"font-size", "16px", "18px", true},
      {"font-weight", "400", "400", false},
      {"font-weight", "400", "700", true},
      {"font-family", "Inter", "\"Inter\", sans-serif", false},
      {"font-family", "Inter", "Roboto, sans-serif", true},
      {"padding", "24px 24px 24px 24px", "24px 24px 24.5px 24px", false},
      {"padding", "24px 24px 24px 24px", "12px 24px 12px 24px", true},
      {"padding", "24px 24px", "24px 24px 24px 24px", true},
      // One gap is both the row gap and the column gap; each compares within the tolerance.
      {"gap", "24px", "24px 24px", false},
      {"gap", "32px 24px", "32.5px 24px", false},
      {"gap", "24px", "32px 24px", true},
      {"gap", "32px 24px", "32px 16px", true},
      {"border", "0px none", "0px none", false},
      {"border", "1px solid rgb(229, 231, 235)", "1px solid #e5e7eb", false},
      {"border", "1px solid rgb(229, 231, 235)", "2px solid rgb(229, 231, 235)", true},
      {"border", "0px none", "1px solid rgb(0, 0, 0)", true},
      {"flex-direction", "row", "column", true},
      {"flex-direction", "row", "ROW", false},
      // A near colour a designer picked on purpose.
      {"color", "rgb(17, 24, 39)", "rgb(17, 24, 55)", true},
      // The platform's own font first in a stack stands for the family after it.
      {"font-family", "Inter", "-apple-system, BlinkMacSystemFont, Inter, sans-serif", false},
      {"font-family", "Inter", "\"Inter var\", sans-serif", false},
      {"box-shadow", "rgba(0, 0, 0, 0.1) 0px 1px 3px 0px", "rgba(0, 0, 0, 0.1) 0px 1px 4px 0px",
       false},
      {"box-shadow", "rgba(0, 0, 0, 0.1) 0px 1px 3px 0px", "none", true},
      {"box-shadow", "none", "rgba(0, 0, 0, 0) 0px 4px 12px 0px", false},
      {"box-shadow", "rgba(0, 0, 0, 0.1) 0px 1px 3px 0px", "rgba(0, 0, 0, 0.1) 0px 8px 3px 0px",
       true},
      {"box-shadow", "rgba(0, 0, 0, 0.1) 0px 1px 3px 0px, rgba(0, 0, 0, 0.2) 0px 4px 8px 0px",
       "rgba(0, 0, 0, 0.1) 0px 1px 3px 0px", true},
      {"opacity", "1", "0.98", false},
      {"opacity", "1", "0.5", true},
      {"text-transform", "none", "uppercase", true},
      {"text-transform", "", "none", false},
      {"text-decoration", "none", "underline", true},
      {"border-bottom", "0px none", "1px solid rgb(229, 231, 235)", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(values_differ(c.key, c.expected, c.delivered), c.differ)
        << c.key << ": " << c.expected << " vs " << c.delivered;
  }
}

}  // namespace
}  // namespace corvanel::compare
