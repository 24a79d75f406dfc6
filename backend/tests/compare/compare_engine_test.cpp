// The engine on small hand-made pages: one change at a time must show up as exactly that
// difference, and changes that are not differences (drift, scale, wrappers, a fill that shows what
// lies behind it anyway) must not.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include "compare/compare.h"
#include "compare/io/compare_io.h"
#include "result_invariants.h"

namespace corvanel::compare {
namespace {

struct Page {
  Side side;
  int add(Kind kind, Box box, std::string text, std::map<std::string, std::string> style,
          int parent, bool visual = true) {
    Node node;
    node.kind = kind;
    node.box = box;
    node.text = std::move(text);
    node.style = std::move(style);
    node.parent = parent;
    node.visual = visual || kind != Kind::kContainer;
    node.tag = kind == Kind::kText ? "p" : kind == Kind::kImage ? "img" : "div";
    node.type = node.tag;
    const int index = static_cast<int>(side.nodes.size());
    if (parent >= 0) side.nodes[static_cast<std::size_t>(parent)].children.push_back(index);
    side.nodes.push_back(std::move(node));
    return index;
  }
};

std::map<std::string, std::string> text_style(const std::string& size,
                                              const std::string& colour = "rgb(17, 24, 39)") {
  return {{"font-size", size}, {"font-weight", "400"},  {"font-family", "Inter"},
          {"color", colour},   {"line-height", "24px"}, {"letter-spacing", "0px"}};
}

std::map<std::string, std::string> box_style(const std::string& background,
                                             const std::string& radius = "0px") {
  return {{"background-color", background}, {"border", "0px none"}, {"border-radius", radius}};
}

// Three sections: a hero, a row of cards on an unpainted wrapper, a footer.
Side make_page(const std::string& prefix, const std::function<void(Page&)>& change = nullptr) {
  Page p;
  p.side.image_width = 1000;
  p.side.image_height = 900;
  const int hero =
      p.add(Kind::kContainer, {0, 0, 1000, 300}, "", box_style("rgb(240, 244, 255)"), -1);
  p.add(Kind::kText, {40, 40, 420, 40}, "Welcome to the product", text_style("32px"), hero);
  p.add(Kind::kText, {40, 100, 600, 48}, "A longer paragraph that explains what the product does",
        text_style("16px"), hero);
  auto button = text_style("16px", "rgb(255, 255, 255)");
  button["background-color"] = "rgb(37, 99, 235)";
  button["padding"] = "12px 24px 12px 24px";
  button["border-radius"] = "8px";
  p.add(Kind::kText, {40, 180, 160, 48}, "Get started", button, hero);
  p.add(Kind::kImage, {600, 40, 300, 200}, "", box_style("transparent"), hero);
  const int cards =
      p.add(Kind::kContainer, {0, 300, 1000, 400}, "", box_style("transparent"), -1, false);
  const char* titles[] = {"Fast setup", "Secure by default", "Reports you can share"};
  for (int i = 0; i < 3; ++i) {
    const double x = 40 + i * 320;
    const int card = p.add(Kind::kContainer, {x, 340, 280, 300}, "",
                           box_style("rgb(255, 255, 255)", "12px"), cards);
    p.add(Kind::kImage, {x + 24, 364, 24, 24}, "", box_style("transparent"), card);
    p.add(Kind::kText, {x + 24, 404, 232, 28}, titles[i], text_style("20px"), card);
    p.add(Kind::kText, {x + 24, 444, 232, 72},
          std::string("Details about ") + titles[i] + " for teams", text_style("16px"), card);
  }
  const int footer =
      p.add(Kind::kContainer, {0, 760, 1000, 100}, "", box_style("rgb(249, 250, 251)"), -1);
  p.add(Kind::kText, {40, 790, 200, 20}, "Company 2026", text_style("14px"), footer);
  p.add(Kind::kText, {860, 790, 100, 20}, "Privacy", text_style("14px"), footer);
  if (change) change(p);
  for (std::size_t i = 0; i < p.side.nodes.size(); ++i) {
    p.side.nodes[i].id = prefix + std::to_string(i + 1);
    p.side.nodes[i].sources = {std::to_string(i)};
  }
  return p.side;
}

std::vector<std::string> diffs_of(const Result& r) {
  std::vector<std::string> out;
  for (const Match& m : r.matches) {
    for (const PropertyDiff& d : m.diffs)
      out.push_back(std::to_string(m.expected) + ":" + d.css_property);
  }
  return out;
}

void expect_sound_files(const Side& e, const Side& d, const Result& r) {
  const auto problems = test::result_problems(
      io::result_files(e, d, r), {e.image_width, e.image_height, d.image_width, d.image_height});
  for (const auto& p : problems) ADD_FAILURE() << p;
}

TEST(CompareEngine, IdenticalPagesPairEveryElementWithoutDifferences) {
  const Side e = make_page("e");
  const Side d = make_page("d");
  const Result r = compare_sides(e, d);
  for (const Match& m : r.matches) {
    EXPECT_EQ(m.expected, m.delivered) << "wrong pair";
    EXPECT_GT(m.score, 0.9);
  }
  EXPECT_TRUE(r.missing.empty());
  EXPECT_TRUE(r.extra.empty());
  EXPECT_TRUE(diffs_of(r).empty()) << ::testing::PrintToString(diffs_of(r));
  EXPECT_EQ(r.sections.size(), 3u);
  expect_sound_files(e, d, r);
}

struct ChangeCase {
  const char* name;
  int node;  // index in make_page's order
  std::function<void(Node&)> change;
  const char* expected_diff;
};

TEST(CompareEngine, OneChangeGivesExactlyThatDifference) {
  const ChangeCase cases[] = {
      {"font size", 1, [](Node& n) { n.style["font-size"] = "28px"; }, "font-size"},
      {"font weight", 2, [](Node& n) { n.style["font-weight"] = "700"; }, "font-weight"},
      {"text colour", 8, [](Node& n) { n.style["color"] = "rgb(220, 38, 38)"; }, "color"},
      {"font family", 12, [](Node& n) { n.style["font-family"] = "Georgia, serif"; },
       "font-family"},
      {"text", 3, [](Node& n) { n.text = "Start free"; }, "text"},
      {"background", 3, [](Node& n) { n.style["background-color"] = "rgb(22, 163, 74)"; },
       "background-color"},
      {"radius", 6, [](Node& n) { n.style["border-radius"] = "0px"; }, "border-radius"},
      {"padding", 3, [](Node& n) { n.style["padding"] = "8px 16px 8px 16px"; }, "padding"},
      {"image size", 4,
       [](Node& n) {
         n.box.width = 220;
         n.box.height = 140;
       },
       "width"},
      // A button's box is as sharp as any box: 6px taller shows, though its text is the same.
      {"button height", 3, [](Node& n) { n.box.height += 6; }, "height"},
      // A paragraph as wide on both sides has no width noise: 5px along its line shows.
      {"paragraph moved right", 2, [](Node& n) { n.box.x += 5; }, "x"},
      {"moved down", 4, [](Node& n) { n.box.y += 40; }, "y"},
      {"moved right", 17, [](Node& n) { n.box.x -= 60; }, "x"},
      // Left transparent, the hero shows the white page behind it, not the design's pale blue.
      {"section left unpainted", 0,
       [](Node& n) { n.style["background-color"] = "rgba(0, 0, 0, 0)"; }, "background-color"},
  };
  const Side e = make_page("e");
  for (const auto& c : cases) {
    const Side d =
        make_page("d", [&](Page& p) { c.change(p.side.nodes[static_cast<std::size_t>(c.node)]); });
    const Result r = compare_sides(e, d);
    EXPECT_TRUE(r.missing.empty() && r.extra.empty()) << c.name;
    const std::string wanted = std::to_string(c.node) + ":" + c.expected_diff;
    const auto diffs = diffs_of(r);
    EXPECT_NE(std::find(diffs.begin(), diffs.end(), wanted), diffs.end())
        << c.name << ": " << ::testing::PrintToString(diffs);
    for (const auto& diff : diffs) {
      // A resized image also changes its height; nothing else may differ.
      const bool same_element = diff.rfind(std::to_string(c.node) + ":", 0) == 0;
      EXPECT_TRUE(same_element) << c.name << ": unexpected " << diff;
    }
    expect_sound_files(e, d, r);
  }
}

TEST(CompareEngine, DriftScaleAndBackdropsAreNotDifferences) {
  const Side e = make_page("e");
  struct Case {
    const char* name;
    std::function<void(Page&)> change;
  };
  const Case cases[] = {
      {"shifted",
       [](Page& p) {
         for (Node& n : p.side.nodes) {
           n.box.x += 6;
           n.box.y += 60;
         }
         p.side.image_width += 6;
         p.side.image_height += 60;
       }},
      // Text metrics stretch a page a little from top to bottom; a stretch of several per cent
      // moves blocks by tens of pixels, which a designer sees and is told.
      {"growing drift",
       [](Page& p) {
         for (Node& n : p.side.nodes) {
           n.box.y *= 1.015;
           n.box.height *= 1.015;
         }
         p.side.image_height *= 1.015;
       }},
      // What shows through a transparent box is what lies behind it: a card left unpainted over
      // the white page, a wrapper filled with the white that showed through it anyway.
      {"fills that show the backdrop",
       [](Page& p) {
         p.side.nodes[6].style["background-color"] = "rgba(0, 0, 0, 0)";
         p.side.nodes[5].style["background-color"] = "rgb(255, 255, 255)";
       }},
      {"half scale",
       [](Page& p) {
         for (Node& n : p.side.nodes)
           n.box = {n.box.x / 2, n.box.y / 2, n.box.width / 2, n.box.height / 2};
         p.side.image_width /= 2;
         p.side.image_height /= 2;
       }},
  };
  for (const auto& c : cases) {
    const Side d = make_page("d", c.change);
    const Result r = compare_sides(e, d);
    for (const Match& m : r.matches) EXPECT_EQ(m.expected, m.delivered) << c.name;
    EXPECT_GE(r.matches.size(), e.nodes.size() - 1)
        << c.name << ": the unpainted wrapper may go unlisted at most";
    for (const auto& diff : diffs_of(r)) {
      const std::string key = diff.substr(diff.find(':') + 1);
      EXPECT_TRUE(key != "x" && key != "y" && key != "background-color") << c.name << ": " << diff;
    }
    expect_sound_files(e, d, r);
  }
}

TEST(CompareEngine, ReportsMissingAndExtraElements) {
  const Side e = make_page("e");
  // The second card's title is gone; a badge appears in the footer.
  const Side d = make_page("d", [](Page& p) {
    p.side.nodes[12].box = {0, 0, 0, 0};
    p.side.nodes[12].text = "";
    p.side.nodes[12].visual = false;
    p.side.nodes[12].kind = Kind::kContainer;
    p.add(Kind::kText, {400, 790, 120, 20}, "New: dark mode", text_style("14px"), 18);
  });
  const Result r = compare_sides(e, d);
  ASSERT_EQ(r.missing.size(), 1u);
  EXPECT_EQ(r.missing[0], 12);
  ASSERT_EQ(r.extra.size(), 1u);
  EXPECT_EQ(d.nodes[static_cast<std::size_t>(r.extra[0])].text, "New: dark mode");
  bool extra_in_footer = false;
  for (const Section& s : r.sections) {
    for (const Member& m : s.members) {
      if (m.status == MemberStatus::kExtra) extra_in_footer = s.expected_root == 18;
    }
  }
  EXPECT_TRUE(extra_in_footer) << "an extra element joins the section that holds it";
  expect_sound_files(e, d, r);
}

// The first card's icon (node 7) drawn as a plus on the design side; what the page draws there.
TEST(CompareEngine, AnotherGlyphInAnIconsSlotIsOneRemovedAndOneAdded) {
  struct Case {
    const char* name;
    std::optional<Box> glyph;
    double width;
    bool replaced;
  };
  const Box plus{1.0 / 6, 1.0 / 6, 2.0 / 3, 2.0 / 3};
  const Case cases[] = {
      {"the same plus", plus, 24, false},
      {"the same plus, larger", plus, 32, false},
      {"the plus a little off by rounding", Box{0.18, 0.15, 0.64, 0.69}, 24, false},
      {"no outline known on the page", std::nullopt, 24, false},
      {"a cross", Box{0.25, 0.25, 0.5, 0.5}, 24, true},
      {"three bars", Box{1.0 / 6, 0.25, 2.0 / 3, 0.5}, 24, true},
      {"a tick", Box{0.21, 0.29, 0.625, 0.42}, 24, true},
      {"a circle", Box{0.125, 0.125, 0.75, 0.75}, 24, true},
  };
  const auto with_glyph = [](std::optional<Box> glyph, double width) {
    return [glyph, width](Page& p) {
      Node& icon = p.side.nodes[7];
      icon.tag = "svg";
      icon.glyph = glyph;
      icon.box.width = icon.box.height = width;
    };
  };
  const Side e = make_page("e", with_glyph(plus, 24));
  for (const auto& c : cases) {
    const Side d = make_page("d", with_glyph(c.glyph, c.width));
    const Result r = compare_sides(e, d);
    if (c.replaced) {
      EXPECT_EQ(r.missing, std::vector<int>{7}) << c.name;
      EXPECT_EQ(r.extra, std::vector<int>{7}) << c.name;
    } else {
      EXPECT_TRUE(r.missing.empty() && r.extra.empty()) << c.name;
    }
    expect_sound_files(e, d, r);
  }
}

// In a column that centres its items, an item that grew by 12px starts 6px earlier without
// having moved: the paragraph above it that starts 6px earlier has moved. Where the column
// holds its items at the start, the same shift of both is the column's content moving.
TEST(CompareEngine, ItemsOfAColumnAreHeldWhereItsAlignmentHoldsThem) {
  struct Case {
    const char* name;
    const char* align;
    double paragraph_shift;
    bool moved;
  };
  const Case cases[] = {
      {"centred, moved beside a grown neighbour", "center", -6, true},
      {"centred, in place beside a grown neighbour", "center", 0, false},
      {"at the start, shifted with its neighbour", "flex-start", -6, false},
  };
  for (const auto& c : cases) {
    const auto column = [&](Page& p) {
      p.side.nodes[0].style["display"] = "flex";
      p.side.nodes[0].style["flex-direction"] = "column";
      p.side.nodes[0].style["align-items"] = c.align;
    };
    const Side e = make_page("e", column);
    const Side d = make_page("d", [&](Page& p) {
      column(p);
      p.side.nodes[2].box.x += c.paragraph_shift;
      p.side.nodes[3].box.x -= 6;  // the button below grew by 12px
      p.side.nodes[3].box.width += 12;
    });
    const Result r = compare_sides(e, d);
    const auto diffs = diffs_of(r);
    EXPECT_EQ(std::find(diffs.begin(), diffs.end(), "2:x") != diffs.end(), c.moved)
        << c.name << ": " << ::testing::PrintToString(diffs);
    expect_sound_files(e, d, r);
  }
}

// Other words in an element's place are a text change when the element looks as it did, and one
// element removed and another added when it does not. What shows is what counts: a button filled
// with the section's own tint looks like one the page leaves transparent; a bare text does not
// look like a bordered button, though both show the same tint.
TEST(CompareEngine, OtherWordsKeepTheirElementOnlyWhereItLooksTheSame) {
  const std::string tint = "rgb(240, 244, 255)";  // the hero's fill
  struct Case {
    const char* name;
    int node;
    std::function<void(Node&)> design;
    std::function<void(Node&)> page;
    bool replaced;
  };
  const Case cases[] = {
      {"a button the design fills with the tint behind it, left transparent on the page", 3,
       [&](Node& n) { n.style["background-color"] = tint; },
       [](Node& n) {
         n.style["background-color"] = "rgba(0, 0, 0, 0)";
         n.text = "Book a call";
       },
       false},
      {"a bare text where a bordered button now stands", 2, [](Node&) {},
       [&](Node& n) {
         n.style["background-color"] = tint;
         n.style["border"] = "1px solid rgb(209, 213, 219)";
         n.text = "Book a call";
       },
       true},
  };
  for (const auto& c : cases) {
    const Side e =
        make_page("e", [&](Page& p) { c.design(p.side.nodes[static_cast<std::size_t>(c.node)]); });
    const Side d = make_page("d", [&](Page& p) {
      c.design(p.side.nodes[static_cast<std::size_t>(c.node)]);
      c.page(p.side.nodes[static_cast<std::size_t>(c.node)]);
    });
    const Result r = compare_sides(e, d);
    if (c.replaced) {
      EXPECT_EQ(r.missing, std::vector<int>{c.node}) << c.name;
      EXPECT_EQ(r.extra, std::vector<int>{c.node}) << c.name;
    } else {
      EXPECT_TRUE(r.missing.empty() && r.extra.empty()) << c.name;
      const auto diffs = diffs_of(r);
      EXPECT_NE(std::find(diffs.begin(), diffs.end(), std::to_string(c.node) + ":text"),
                diffs.end())
          << c.name << ": " << ::testing::PrintToString(diffs);
    }
    expect_sound_files(e, d, r);
  }
}

// A table whose second row is removed on the page: the rows below move up one row while the
// header and the first row stay, so the neighbourhood drifts by nothing at the last row. Its
// amount, found once on each side, still pairs with its twin, not with the removed row's amount
// of the same format left in its old place.
TEST(CompareEngine, AUniqueTextPairsWithItsTwinAcrossARemovedRow) {
  const auto table = [](bool removed) {
    Page p;
    p.side.image_width = 800;
    p.side.image_height = 700;
    const int body =
        p.add(Kind::kContainer, {0, 80, 800, 300}, "", box_style("transparent"), -1, false);
    const char* heads[] = {"Customer", "Status", "Amount", "Actions"};
    for (int i = 0; i < 4; ++i) {
      p.add(Kind::kText, {20.0 + 200 * i, 100, 120, 20}, heads[i], text_style("14px"), body);
    }
    const char* names[] = {"Ann Lee", "Bo Chen", "Cy Diaz"};
    const char* amounts[] = {"$8267.00", "$5905.00", "$1970.00"};
    double y = 160;
    for (int row = 0; row < 3; ++row) {
      if (removed && row == 1) continue;
      const int tr =
          p.add(Kind::kContainer, {0, y, 800, 57}, "", box_style("transparent"), body, false);
      p.add(Kind::kText, {20, y + 18, 100, 20}, names[row], text_style("14px"), tr);
      p.add(Kind::kText, {420, y + 18, 80, 20}, amounts[row], text_style("14px"), tr);
      y += 57;
    }
    p.add(Kind::kText, {20, y + 200, 200, 20}, "Company 2026", text_style("14px"), -1);
    for (std::size_t i = 0; i < p.side.nodes.size(); ++i) {
      p.side.nodes[i].id = (removed ? "d" : "e") + std::to_string(i + 1);
      p.side.nodes[i].sources = {std::to_string(i)};
    }
    return p.side;
  };
  const Side e = table(false);
  const Side d = table(true);
  const Result r = compare_sides(e, d);
  const auto text_of = [](const Side& side, int index) {
    return side.nodes[static_cast<std::size_t>(index)].text;
  };
  for (const Match& m : r.matches) {
    if (text_of(e, m.expected).starts_with("$")) {
      EXPECT_EQ(text_of(e, m.expected), text_of(d, m.delivered));
    }
  }
  std::vector<std::string> missing;
  for (int i : r.missing) missing.push_back(text_of(e, i));
  EXPECT_NE(std::find(missing.begin(), missing.end(), "$5905.00"), missing.end())
      << ::testing::PrintToString(missing);
  expect_sound_files(e, d, r);
}

// The footer's "Company 2026" link (node 19) hugs its words in the design; the page gives it a
// box 100px wider that fills its line. Only a move of the words shows, never the box's width; a
// painted button's width does show.
TEST(CompareEngine, TheBoxOfAnUnpaintedTextShowsOnlyWhereItsWordsAre) {
  struct Case {
    const char* name;
    int node;
    double shift;
    double wider;
    std::vector<std::string> wanted;
  };
  const Case cases[] = {
      {"a link filling its line", 19, 0, 100, {}},
      {"a link filling its line, moved 12px right", 19, 12, 100, {"19:x"}},
      {"a button grown by 40px", 3, 0, 40, {"3:width"}},
  };
  const Side e = make_page("e");
  for (const auto& c : cases) {
    const Side d = make_page("d", [&](Page& p) {
      Node& n = p.side.nodes[static_cast<std::size_t>(c.node)];
      n.box.x += c.shift;
      n.box.width += c.wider;
    });
    const Result r = compare_sides(e, d);
    EXPECT_EQ(diffs_of(r), c.wanted) << c.name;
    expect_sound_files(e, d, r);
  }
}

TEST(CompareEngine, RewrittenWordsThatWrapAreATextChangeNotAReplacement) {
  const Side e = make_page("e");
  // The second card's title says something longer and breaks onto a second line.
  const Side d = make_page("d", [](Page& p) {
    p.side.nodes[12].text = "Private and secure from the very first day";
    p.side.nodes[12].box.height = 56;
  });
  const Result r = compare_sides(e, d);
  EXPECT_TRUE(r.missing.empty());
  EXPECT_TRUE(r.extra.empty());
  const std::vector<std::string> diffs = diffs_of(r);
  EXPECT_NE(std::find(diffs.begin(), diffs.end(), "12:text"), diffs.end());
  expect_sound_files(e, d, r);
}

TEST(CompareEngine, EmptySidesGiveAnEmptyButSoundResult) {
  Side e;
  e.image_width = 100;
  e.image_height = 100;
  Side d = e;
  const Result r = compare_sides(e, d);
  EXPECT_TRUE(r.matches.empty());
  EXPECT_TRUE(r.sections.empty());
  expect_sound_files(e, d, r);
  const Result one_sided = compare_sides(make_page("e"), d);
  EXPECT_TRUE(one_sided.matches.empty());
  EXPECT_FALSE(one_sided.missing.empty());
}

}  // namespace
}  // namespace corvanel::compare
