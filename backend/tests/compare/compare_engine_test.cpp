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
  // The side with its ids ("<prefix><n>") and sources given, as a reader gives them.
  Side named(const std::string& prefix) {
    for (std::size_t i = 0; i < side.nodes.size(); ++i) {
      side.nodes[i].id = prefix + std::to_string(i + 1);
      side.nodes[i].sources = {std::to_string(i)};
    }
    return side;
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

// Texts above and below a row that stay where they are on both sides: they tell the drift.
void add_texts_that_stay(Page& p) {
  const char* notes[] = {"Home / Projects / Billing", "Profile completion", "Storage used"};
  for (int i = 0; i < 3; ++i) {
    p.add(Kind::kText, {64.0 + 200 * i, 60, 150, 20}, notes[i], text_style("14px"), -1);
    p.add(Kind::kText, {64.0 + 200 * i, 150, 150, 20}, std::string(notes[i]) + " today",
          text_style("14px"), -1);
  }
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
  return p.named(prefix);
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

// A run of words the design draws hugging its words, which the page sets in a box as wide as
// its line (a list item, a field), and which the page moved: the move is the one difference; the
// line's width is no width of the words.
TEST(CompareEngine, AMovedRunOfWordsInAWiderBoxIsAMoveOnly) {
  struct Case {
    const char* name;
    int node;
    Box delivered;
    const char* align;
  };
  const Case cases[] = {
      {"set left, moved right", 19, {80, 790, 600, 20}, "left"},
      {"set right, moved left", 20, {300, 790, 620, 20}, "right"},
      {"centred, moved right", 19, {-110, 790, 580, 20}, "center"},
  };
  const Side e = make_page("e");
  for (const auto& c : cases) {
    const Side d = make_page("d", [&](Page& p) {
      Node& n = p.side.nodes[static_cast<std::size_t>(c.node)];
      n.box = c.delivered;
      n.style["text-align"] = c.align;
    });
    const Result r = compare_sides(e, d);
    EXPECT_EQ(diffs_of(r), std::vector<std::string>{std::to_string(c.node) + ":x"}) << c.name;
  }
}

// The page sets its texts in boxes wider than their words, where the design's layers hug their
// words: the drift around them is read from the edge their words start at, so a short text
// moved a few pixels along its line still shows, and texts that stayed put do not move.
TEST(CompareEngine, TextsInLineWideBoxesKeepTheirPlaceByTheirWords) {
  struct Case {
    const char* name;
    double move;
    std::vector<std::string> diffs;
  };
  const Case cases[] = {
      {"nothing moved", 0, {}},
      {"a short text moved 8px along its line", 8, {"19:x"}},
  };
  const Side e = make_page("e");
  for (const auto& c : cases) {
    const Side d = make_page("d", [&](Page& p) {
      for (int i : {1, 2, 8, 9, 12, 13, 16, 17, 19}) {
        Node& n = p.side.nodes[static_cast<std::size_t>(i)];
        n.box.width += 16;
        n.style["text-align"] = "left";
      }
      p.side.nodes[19].box.x += c.move;
    });
    const Result r = compare_sides(e, d);
    EXPECT_EQ(diffs_of(r), c.diffs) << c.name;
  }
}

// A bar whose fill spans it edge to edge (a progress bar): the fill takes its height from the
// bar, so a taller bar is the bar's difference, not one that follows its content. A card grown
// around a taller child still follows it.
TEST(CompareEngine, ABarFilledEdgeToEdgeOwnsItsHeight) {
  struct Case {
    const char* name;
    double child_top;  // the child's offset inside the box
    bool box_height_reported;
  };
  const Case cases[] = {
      {"fill spanning its track", 0, true},
      {"text inside a card's padding", 16, false},
  };
  for (const auto& c : cases) {
    const auto side = [&](const std::string& prefix, double grow) {
      Page p;
      p.side.image_width = 1000;
      p.side.image_height = 400;
      const double inner = c.child_top > 0 ? 20 : 12;
      const int outer = p.add(Kind::kContainer,
                              {40, 100, 480, inner + 2 * c.child_top + grow}, "",
                              box_style("rgb(229, 231, 235)", "6px"), -1);
      if (c.child_top > 0) {
        p.add(Kind::kText, {40 + c.child_top, 100 + c.child_top, 300, inner + grow},
              "Storage used this month", text_style("14px"), outer);
      } else {
        p.add(Kind::kBox, {40, 100, 300, inner + grow}, "", box_style("rgb(79, 70, 229)", "6px"),
              outer);
      }
      return p.named(prefix);
    };
    const Result r = compare_sides(side("e", 0), side("d", 12));
    const auto diffs = diffs_of(r);
    const bool reported = std::find(diffs.begin(), diffs.end(), "0:height") != diffs.end();
    EXPECT_EQ(reported, c.box_height_reported) << c.name << ": " << ::testing::PrintToString(diffs);
  }
}

// A calendar's weekday labels: the design's text layers hug their letters on a grid spaced 4px
// apart, the page's labels fill their 36px cells with no space between them. Far enough along
// the row, a label sits over the next day's cell, and the dates around it that stayed put tell
// no drift; each label still pairs with its own day.
TEST(CompareEngine, ShortLabelsOnARespacedGridKeepTheirWords) {
  const char* days[] = {"Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"};
  const double design_x[] = {90.5, 132.4, 169.8, 211.5, 253.4, 291.5, 331};
  const double design_w[] = {17, 13.2, 18.3, 15, 11.1, 15, 16};
  const auto side = [&](const std::string& prefix, bool page) {
    Page p;
    p.side.image_width = 1000;
    p.side.image_height = 600;
    auto grid = box_style("transparent");
    grid["display"] = "grid";
    const int row = p.add(Kind::kContainer, {81, 386, page ? 252.0 : 276.0, 16}, "", grid, -1,
                          false);
    for (int i = 0; i < 7; ++i) {
      const Box box = page ? Box{81.0 + 36 * i, 386, 36, 16}
                           : Box{design_x[i], 386, design_w[i], 16};
      p.add(Kind::kText, box, days[i], text_style("12px"), row);
    }
    // The month above and the dates below stay where they were: they hold the drift at naught.
    p.add(Kind::kText, {172.5, 350, 93, 20}, "March 2026", text_style("14px"), -1);
    const int dates = p.add(Kind::kContainer, {81, 414, 276, 60}, "", grid, -1, false);
    for (int i = 0; i < 14; ++i) {
      p.add(Kind::kText, {90.0 + 40 * (i % 7), 422.0 + 40 * (i / 7), 18, 20},
            std::to_string(i + 10), text_style("14px"), dates);
    }
    add_texts_that_stay(p);
    return p.named(prefix);
  };
  const Side e = side("e", false);
  const Side d = side("d", true);
  const Result r = compare_sides(e, d);
  int paired = 0;
  for (const Match& m : r.matches) {
    const Node& a = e.nodes[static_cast<std::size_t>(m.expected)];
    if (a.parent != 0) continue;
    ++paired;
    EXPECT_EQ(a.text, d.nodes[static_cast<std::size_t>(m.delivered)].text);
  }
  EXPECT_EQ(paired, 7);
  expect_sound_files(e, d, r);
}

// Two review cards in a row; on the page the first is gone and the second, its quote rewritten,
// sits in the first one's slot. The stars and the quote there pair by place with the first
// card's, yet its score and its author are the second card's words: it is the second card, and
// the first one is what is missing.
TEST(CompareEngine, ACardInARemovedCardsSlotIsTheOneItsWordsName) {
  struct Review {
    const char* score;
    const char* quote;
    const char* author;
  };
  const Review reviews[] = {
      {"2.0 · 54 reviews", "Today review schedule features insight workflow members", "Ava Chen"},
      {"5.0 · 438 reviews", "Simple notes modern tasks analytics teams today", "Omar Haddad"},
  };
  const auto side = [&](const std::string& prefix, bool page) {
    Page p;
    p.side.image_width = 1000;
    p.side.image_height = 600;
    auto row_style = box_style("transparent");
    row_style["display"] = "flex";
    row_style["flex-direction"] = "row";
    const int row = p.add(Kind::kContainer, {64, 200, 700, 164}, "", row_style, -1, false);
    for (int i = page ? 1 : 0; i < 2; ++i) {
      const double x = page ? 64 : 64 + 340.0 * i;
      const int card = p.add(Kind::kContainer, {x, 200, 320, 164}, "",
                             box_style("rgb(255, 255, 255)", "12px"), row);
      for (int k = 0; k < 5; ++k) {
        const int star = p.add(Kind::kImage, {x + 21 + 20 * k, 221, 18, 18}, "",
                               box_style("transparent"), card);
        p.side.nodes[static_cast<std::size_t>(star)].tag = "svg";
      }
      p.add(Kind::kText, {x + 127, 221, 110, 18}, reviews[i].score, text_style("13px"), card);
      p.add(Kind::kText, {x + 21, 251, 278, 60},
            page ? "Launch faster with fewer meetings and clearer plans" : reviews[i].quote,
            text_style("14px"), card);
      p.add(Kind::kText, {x + 21, 323, 110, 20}, reviews[i].author, text_style("14px"), card);
    }
    add_texts_that_stay(p);
    return p.named(prefix);
  };
  const Side e = side("e", false);
  const Side d = side("d", true);
  const Result r = compare_sides(e, d);
  // The first card (node 1), its five stars and its three texts are what is missing.
  EXPECT_EQ(r.missing.size(), 9u);
  for (int m : r.missing) {
    EXPECT_TRUE(m == 1 || e.nodes[static_cast<std::size_t>(m)].parent == 1) << m;
  }
  for (const Match& m : r.matches) {
    if (m.expected == 10) {
      EXPECT_EQ(m.delivered, 1) << "the second card is the page's card";
    }
  }
  expect_sound_files(e, d, r);
}

// A quote set off by a rule, its words above its author. The page left the words out, so it
// reads the ruled element holding only the author's line as that line. The design's element is
// that element, shorter by the words left out (no height of its own), and the words are missing.
TEST(CompareEngine, AQuoteThatLostItsWordsIsStillTheQuote) {
  auto ruled = box_style("transparent");
  ruled["border-left"] = "4px solid rgb(234, 88, 12)";
  ruled["border"] = "4px solid rgb(234, 88, 12)";
  ruled["padding"] = "4px 0px 4px 20px";
  Page design;
  design.side.image_width = 1000;
  design.side.image_height = 600;
  auto column = ruled;
  column["display"] = "flex";
  column["flex-direction"] = "column";
  const int quote = design.add(Kind::kContainer, {64, 300, 560, 120}, "", column, -1);
  design.add(Kind::kText, {84, 304, 540, 84}, "Everything your team needs to ship on time",
             text_style("18px"), quote);
  design.add(Kind::kText, {84, 396, 110, 20}, "— Noah Patel", text_style("14px"), quote);
  add_texts_that_stay(design);
  const Side e = design.named("e");

  Page page;
  page.side.image_width = 1000;
  page.side.image_height = 600;
  auto folded = text_style("14px");
  for (const auto& [key, value] : ruled) folded[key] = value;
  page.add(Kind::kText, {64, 300, 560, 28}, "— Noah Patel", folded, -1);
  add_texts_that_stay(page);
  Side d = page.named("d");
  d.nodes[0].sources = {"0", "0.0"};  // the element and its text, read as one

  const Result r = compare_sides(e, d);
  ASSERT_EQ(r.missing.size(), 1u);
  EXPECT_EQ(r.missing[0], 1) << "the quote's words";
  bool quote_paired = false;
  for (const Match& m : r.matches) {
    if (m.expected != 0) continue;
    quote_paired = m.delivered == 0;
    for (const PropertyDiff& diff : m.diffs) ADD_FAILURE() << diff.css_property;
  }
  EXPECT_TRUE(quote_paired);
  expect_sound_files(e, d, r);
}

// The same dates on both sides: the design's hug their digits, the page's fill 36px cells that
// paint nothing and centre them; the picked date and today's are painted cells on both. The
// words sit where they did: the first date of a line, between those two, has not moved.
TEST(CompareEngine, WordsInCellsThatPaintNothingStayWhereTheyAreSet) {
  const auto side = [](const std::string& prefix, bool page) {
    Page p;
    p.side.image_width = 1000;
    p.side.image_height = 600;
    auto grid = box_style("transparent");
    grid["display"] = "flex";
    grid["flex-direction"] = "row";
    grid["flex-wrap"] = "wrap";
    const int dates = p.add(Kind::kContainer, {81, 300, 276, 76}, "", grid, -1, false);
    for (int cell = 0; cell < 14; ++cell) {
      const double x = 81 + 40.0 * (cell % 7);
      const double y = 300 + 40.0 * (cell / 7);
      const std::string text = std::to_string(10 + cell);
      if (cell == 6 || cell == 8) {  // the picked date, and today's ringed
        auto picked = text_style("14px", "rgb(255, 255, 255)");
        picked["background-color"] = cell == 6 ? "rgb(79, 70, 229)" : "transparent";
        picked["border"] = cell == 6 ? "0px none" : "1px solid rgb(79, 70, 229)";
        picked["border-radius"] = "18px";
        p.add(Kind::kText, {x, y, 36, 36}, text, picked, dates);
        continue;
      }
      p.add(Kind::kText, page ? Box{x, y, 36, 36} : Box{x + 9, y + 8, 18, 20}, text,
            text_style("14px"), dates);
    }
    // The month above and the weekday labels stay where they were: they hold the drift at naught.
    p.add(Kind::kText, {172, 240, 93, 20}, "March 2026", text_style("14px"), -1);
    const char* days[] = {"Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"};
    for (int i = 0; i < 7; ++i) {
      p.add(Kind::kText, {90.0 + 40 * i, 272, 18, 16}, days[i], text_style("12px"), -1);
    }
    p.add(Kind::kText, {81, 390, 200, 20}, "Pick a date for the call", text_style("14px"), -1);
    add_texts_that_stay(p);
    return p.named(prefix);
  };
  const Side e = side("e", false);
  const Side d = side("d", true);
  const Result r = compare_sides(e, d);
  const auto diffs = diffs_of(r);
  EXPECT_TRUE(r.missing.empty() && r.extra.empty());
  for (const auto& diff : diffs) {
    EXPECT_EQ(diff.find(":y"), std::string::npos) << ::testing::PrintToString(diffs);
  }
  expect_sound_files(e, d, r);
}

// Two weeks of a date grid: the design's dates hug their digits, the page's fill 36px cells. On
// the page one date is gone, every later date moved back a cell, and one of them was rewritten.
// The rewritten date is the one text left between the same two paired neighbours on both sides:
// it is that date with other words, and only the lost one is missing.
TEST(CompareEngine, ARewrittenItemBetweenPairedNeighboursIsItself) {
  const auto side = [](const std::string& prefix, bool page) {
    Page p;
    p.side.image_width = 1000;
    p.side.image_height = 600;
    auto grid = box_style("transparent");
    grid["display"] = "grid";
    const int dates = p.add(Kind::kContainer, {81, 300, 276, 76}, "", grid, -1, false);
    int cell = 0;
    for (int day = 10; day < 24; ++day) {
      if (page && day == 12) continue;
      const double x = 81 + 40.0 * (cell % 7);
      const double y = 300 + 40.0 * (cell / 7);
      const std::string text = page && day == 20 ? "20 soon" : std::to_string(day);
      p.add(Kind::kText, page ? Box{x, y, 36, 36} : Box{x + 9, y + 8, 18, 20}, text,
            text_style("14px"), dates);
      ++cell;
    }
    add_texts_that_stay(p);
    return p.named(prefix);
  };
  const Side e = side("e", false);
  const Side d = side("d", true);
  const Result r = compare_sides(e, d);
  ASSERT_EQ(r.missing.size(), 1u);
  EXPECT_EQ(e.nodes[static_cast<std::size_t>(r.missing[0])].text, "12");
  EXPECT_TRUE(r.extra.empty());
  for (const Match& m : r.matches) {
    if (e.nodes[static_cast<std::size_t>(m.expected)].text == "20") {
      EXPECT_EQ(d.nodes[static_cast<std::size_t>(m.delivered)].text, "20 soon");
    }
  }
  expect_sound_files(e, d, r);
}

// A menu that lost its last item (a row of an icon and its words) shrinks by it, less the
// margin its divider keeps below it: the menu's height follows its content. A menu that shrank
// well beyond what it lost has a height of its own.
TEST(CompareEngine, AMenuThatLostAnItemShrinksByIt) {
  struct Case {
    const char* name;
    double page_height;
    bool height_reported;
  };
  const Case cases[] = {
      {"shrunk by the item", 172, false},
      {"shrunk beyond the item", 150, true},
  };
  for (const auto& c : cases) {
    const auto side = [&](const std::string& prefix, bool page) {
      Page p;
      p.side.image_width = 1000;
      p.side.image_height = 600;
      auto menu_style = box_style("rgb(255, 255, 255)", "10px");
      menu_style["display"] = "flex";
      menu_style["flex-direction"] = "column";
      const int menu =
          p.add(Kind::kContainer, {64, 200, 240, page ? c.page_height : 208}, "", menu_style, -1);
      const char* items[] = {"Edit", "Duplicate", "Archive", "Move", "Delete"};
      const double tops[] = {205, 241, 286, 322, 367};
      for (int i = 0; i < (page ? 4 : 5); ++i) {
        const int row = p.add(Kind::kContainer, {69, tops[i], 230, 36}, "", box_style("transparent"),
                              menu, false);
        const int icon =
            p.add(Kind::kImage, {81, tops[i] + 10, 16, 16}, "", box_style("transparent"), row);
        p.side.nodes[static_cast<std::size_t>(icon)].tag = "svg";
        p.add(Kind::kText, {107, tops[i] + 8, 60, 20}, items[i], text_style("14px"), row);
        if (i == 1 || i == 3) {
          p.add(Kind::kBox, {69, tops[i] + 40, 230, 1}, "", box_style("rgb(229, 231, 235)"), menu);
        }
      }
      add_texts_that_stay(p);
      return p.named(prefix);
    };
    const Side e = side("e", false);
    const Side d = side("d", true);
    const Result r = compare_sides(e, d);
    const auto diffs = diffs_of(r);
    const bool reported = std::find(diffs.begin(), diffs.end(), "0:height") != diffs.end();
    EXPECT_EQ(reported, c.height_reported) << c.name << ": " << ::testing::PrintToString(diffs);
    expect_sound_files(e, d, r);
  }
}

// A painted text grown by one line of its text breaks its words onto one line more; a one-line
// field grown by as much (a taller email field) does not: its height is its own.
TEST(CompareEngine, AOneLineFieldNeverRewraps) {
  struct Case {
    const char* tag;
    bool height_reported;
  };
  const Case cases[] = {{"p", false}, {"input", true}};
  for (const auto& c : cases) {
    const auto side = [&](const std::string& prefix, double grow) {
      Page p;
      p.side.image_width = 1000;
      p.side.image_height = 600;
      auto style = text_style("14px", "rgb(17, 24, 39)");
      style["background-color"] = "rgb(255, 255, 255)";
      style["border"] = "1px solid rgb(209, 213, 219)";
      style["line-height"] = "16px";
      const int field = p.add(Kind::kText, {64, 200, 400, 48 + grow},
                              "Tell us about your project and your team", style, -1);
      p.side.nodes[static_cast<std::size_t>(field)].tag = c.tag;
      add_texts_that_stay(p);
      return p.named(prefix);
    };
    const Side e = side("e", 0);
    const Side d = side("d", 16);
    const Result r = compare_sides(e, d);
    const auto diffs = diffs_of(r);
    const bool reported = std::find(diffs.begin(), diffs.end(), "0:height") != diffs.end();
    EXPECT_EQ(reported, c.height_reported) << c.tag << ": " << ::testing::PrintToString(diffs);
    expect_sound_files(e, d, r);
  }
}

// Items of a row stretch to its height together. Cards beside a card whose text grew follow it,
// also where the design grouped two of them (a group the page has no box for); a field and its
// button alone in a row that grew together were grown by one of them, and the field's height is
// a difference.
TEST(CompareEngine, ItemsStretchedByTheRowFollowOnlyWhatGrewIt) {
  struct Case {
    const char* name;
    bool cards;  // three cards, the first one's text grown; else a field and its button
    int item;    // the item whose height is checked
    bool height_reported;
    bool grouped = false;  // the design groups the first two cards
  };
  const Case cases[] = {
      {"a card beside the card whose text grew", true, 2, false},
      {"the card whose text grew", true, 1, false},
      {"a field grown with its button", false, 1, true},
      {"a card beside a group holding the card whose text grew", true, 8, false, true},
      {"a grouped card beside the card whose text grew", true, 5, false, true},
  };
  for (const auto& c : cases) {
    const auto side = [&](const std::string& prefix, double grow, bool grouped) {
      Page p;
      p.side.image_width = 1000;
      p.side.image_height = 600;
      auto row_style = box_style("transparent");
      row_style["display"] = "flex";
      row_style["flex-direction"] = "row";
      const int row = p.add(Kind::kContainer, {64, 200, 800, 200 + grow}, "", row_style, -1,
                            false);
      int group = row;
      if (grouped) {
        group = p.add(Kind::kContainer, {64, 200, 500, 200 + grow}, "", box_style("transparent"),
                      row, false);
        p.side.nodes[static_cast<std::size_t>(group)].type = "GROUP";
      }
      if (c.cards) {
        for (int i = 0; i < 3; ++i) {
          const double x = 64 + 260.0 * i;
          const int card = p.add(Kind::kContainer, {x, 200, 240, 200 + grow}, "",
                                 box_style("rgb(255, 255, 255)", "12px"), i < 2 ? group : row);
          p.add(Kind::kText, {x + 24, 224, 192, 26}, "Plan " + std::to_string(i + 1),
                text_style("18px"), card);
          p.add(Kind::kText, {x + 24, 262, 192, 40 + (i == 0 ? grow : 0)},
                i == 0 ? "Everything your team needs to ship" : "Billing and invoices",
                text_style("14px"), card);
        }
      } else {
        auto field = text_style("14px", "rgb(156, 163, 175)");
        field["background-color"] = "rgb(255, 255, 255)";
        field["border"] = "1px solid rgb(209, 213, 219)";
        field["line-height"] = "20px";
        p.add(Kind::kText, {64, 200, 300, 40 + grow}, "you@example.com", field, row);
        auto button = text_style("14px", "rgb(255, 255, 255)");
        button["background-color"] = "rgb(79, 70, 229)";
        button["line-height"] = "20px";
        p.add(Kind::kText, {372, 200, 110, 40 + grow}, "Subscribe", button, row);
      }
      add_texts_that_stay(p);
      return p.named(prefix);
    };
    const Side e = side("e", 0, c.grouped);
    const Side d = side("d", c.cards ? 30 : 24, false);
    const Result r = compare_sides(e, d);
    const auto diffs = diffs_of(r);
    const std::string key = std::to_string(c.item) + ":height";
    const bool reported = std::find(diffs.begin(), diffs.end(), key) != diffs.end();
    EXPECT_EQ(reported, c.height_reported) << c.name << ": " << ::testing::PrintToString(diffs);
    expect_sound_files(e, d, r);
  }
}

// A timeline's line placed absolutely from the first entry's marker to the last one's spans the
// list: when the list grows, so does the line, held to both ends. A line in the flow, or one
// whose top moved within the list, has a height of its own.
TEST(CompareEngine, ALineHeldToBothEndsOfItsHolderSpansIt) {
  struct Case {
    const char* name;
    bool placed;        // position: absolute on both sides
    double top_change;  // how much lower the line starts on the page
    bool height_reported;
  };
  const Case cases[] = {
      {"held to both ends", true, 0, false},
      {"in the flow", false, 0, true},
      {"its top moved", true, 12, true},
  };
  for (const auto& c : cases) {
    const auto side = [&](const std::string& prefix, double grow, double top) {
      Page p;
      p.side.image_width = 1000;
      p.side.image_height = 600;
      auto list_style = box_style("transparent");
      list_style["display"] = "flex";
      list_style["flex-direction"] = "column";
      const int list =
          p.add(Kind::kContainer, {64, 200, 560, 256 + grow}, "", list_style, -1, false);
      auto line = box_style("rgb(229, 231, 235)");
      if (c.placed) line["position"] = "absolute";
      p.add(Kind::kBox, {79, 216 + top, 2, 204 + grow - top}, "", line, list);
      const char* entries[] = {"Ava Chen approved the invoice", "Liam Ortiz joined the team",
                               "Mia Rossi archived the project"};
      for (int i = 0; i < 3; ++i) {
        const double y = 204 + 64.0 * i + (i == 2 ? grow : 0);
        p.add(Kind::kText, {108, y, 300, 20 + (i == 1 ? grow : 0)}, entries[i],
              text_style("14px"), list);
      }
      add_texts_that_stay(p);
      return p.named(prefix);
    };
    const Side e = side("e", 0, 0);
    const Side d = side("d", 20, c.top_change);
    const Result r = compare_sides(e, d);
    const auto diffs = diffs_of(r);
    const bool reported = std::find(diffs.begin(), diffs.end(), "1:height") != diffs.end();
    EXPECT_EQ(reported, c.height_reported) << c.name << ": " << ::testing::PrintToString(diffs);
    expect_sound_files(e, d, r);
  }
}

// A timeline entry: a rail (its marker and the line filling the rest) beside the entry's texts.
// When the texts grow, the row, the rail and the line grow with them: the line's height is no
// difference of its own. When the line alone grew (the texts stayed), it is.
TEST(CompareEngine, ALineFillingAStretchedRailGrowsWithItsRow) {
  struct Case {
    const char* name;
    double text_growth;  // the timestamp's growth on the page
    double line_growth;  // the line's growth on the page
    bool line_height_reported;
  };
  const Case cases[] = {
      {"the entry's text grew", 4, 4, false},
      {"the line alone grew", 0, 8, true},
  };
  for (const auto& c : cases) {
    const auto side = [&](const std::string& prefix, double text, double line) {
      const double grown = std::max(text, line);
      Page p;
      p.side.image_width = 1000;
      p.side.image_height = 400;
      auto row_style = box_style("transparent");
      row_style["display"] = "flex";
      row_style["flex-direction"] = "row";
      auto column_style = box_style("transparent");
      column_style["display"] = "flex";
      column_style["flex-direction"] = "column";
      const int row = p.add(Kind::kContainer, {64, 100, 560, 64 + grown}, "", row_style, -1, false);
      const int rail =
          p.add(Kind::kContainer, {64, 100, 32, 64 + grown}, "", column_style, row, false);
      p.add(Kind::kBox, {64, 100, 32, 32}, "", box_style("rgb(243, 244, 246)", "16px"), rail);
      p.add(Kind::kBox, {79, 132, 2, 32 + grown}, "", box_style("rgb(229, 231, 235)"), rail);
      const int body =
          p.add(Kind::kContainer, {108, 100, 300, 64 + grown}, "", column_style, row, false);
      p.add(Kind::kText, {108, 104, 300, 20}, "Ava Chen approved the invoice", text_style("14px"),
            body);
      auto stamp = text_style("13px");
      stamp["line-height"] = std::to_string(18 + static_cast<int>(text)) + "px";
      p.add(Kind::kText, {108, 126, 100, 18 + text}, "Yesterday at 4:12 PM", stamp, body);
      add_texts_that_stay(p);
      return p.named(prefix);
    };
    const Side e = side("e", 0, 0);
    const Side d = side("d", c.text_growth, c.line_growth);
    const Result r = compare_sides(e, d);
    const auto diffs = diffs_of(r);
    const bool reported = std::find(diffs.begin(), diffs.end(), "3:height") != diffs.end();
    EXPECT_EQ(reported, c.line_height_reported) << c.name << ": " << ::testing::PrintToString(diffs);
    expect_sound_files(e, d, r);
  }
}

// A painted row hugging its items (a chip: its words and a remove icon) is as wide as its words
// measure: a few per cent of text width noise is no width difference; a row grown by anything
// else (its padding) is. The design may draw the chip without a layout of its own (its items
// placed by hand, side by side) and its words in a box wider than they are, running under the
// icon: the words still end where the icon's gap begins.
TEST(CompareEngine, AChipIsAsWideAsItsWordsMeasure) {
  struct Case {
    const char* name;
    double text_change;
    double chip_change;
    bool width_reported;
    bool icon_left_out = false;
    bool words_left_out = false;
    bool placed_by_hand = false;
    double words_box_overrun = 0;  // how far the design's text box runs past its words
  };
  const Case cases[] = {
      {"words measured 3.7% narrower", -3.75, -3.75, false},
      {"words measured wider", 4, 4, false},
      {"padding grown, words alike", 0, 8, true},
      {"words narrower, padding grown", -3.75, 6, true},
      // The icon and the gap before it left out: the icon is missing, the chip no narrower.
      {"icon left out", 0, -18, false, true},
      {"icon left out, padding grown", 0, -10, true, true},
      {"placed by hand, words narrower", -3.75, -3.75, false, false, false, true},
      {"placed by hand, padding grown", 0, 8, true, false, false, true},
      {"placed by hand, icon left out", 0, -18, false, true, false, true},
      {"words box overruns, words narrower", -3.75, -3.75, false, false, false, false, 18},
      {"words box overruns, padding grown", 0, 8, true, false, false, false, 18},
      {"words box overruns, placed by hand", -3, -3, false, false, false, true, 18},
  };
  for (const auto& c : cases) {
    const auto side = [&](const std::string& prefix, double text_change, double chip_change,
                          bool icon, bool words, bool layout, double overrun) {
      Page p;
      p.side.image_width = 1000;
      p.side.image_height = 400;
      auto chip_style = box_style("rgb(243, 244, 246)", "9999px");
      if (layout) {
        chip_style["flex-direction"] = "row";
        chip_style["display"] = "flex";
        chip_style["gap"] = "6px";
      }
      // A chip that holds no words is read as a drawn box.
      const int chip = p.add(words ? Kind::kContainer : Kind::kBox,
                             {383, 201, 141.75 + chip_change, 28}, "", chip_style, -1);
      if (words) {
        p.add(Kind::kText, {396, 206, 101.75 + text_change + overrun, 18}, "Sales workflow",
              text_style("13px"), chip);
      }
      if (icon) {
        const double x = words ? 504 + text_change : 396;
        p.add(Kind::kImage, {x, 209, 12, 12}, "", box_style("transparent"), chip);
      }
      // The chip after it in the list, alike on both sides.
      const int next = p.add(Kind::kContainer, {383, 237, 100, 28}, "", chip_style, -1);
      p.add(Kind::kText, {396, 242, 60, 18}, "Billing", text_style("13px"), next);
      p.add(Kind::kImage, {462, 245, 12, 12}, "", box_style("transparent"), next);
      return p.named(prefix);
    };
    const Result r = compare_sides(
        side("e", 0, 0, true, true, !c.placed_by_hand, c.words_box_overrun),
        side("d", c.text_change, c.chip_change, !c.icon_left_out, !c.words_left_out, true, 0));
    const auto diffs = diffs_of(r);
    const bool paired = std::any_of(r.matches.begin(), r.matches.end(), [](const Match& m) {
      return m.expected == 0 && m.delivered == 0;
    });
    EXPECT_TRUE(paired) << c.name;
    const bool reported = std::find(diffs.begin(), diffs.end(), "0:width") != diffs.end();
    EXPECT_EQ(reported, c.width_reported) << c.name << ": " << ::testing::PrintToString(diffs);
  }
}

// A chip whose words were left out keeps its fill and its icon but shrinks, and on the page it
// now reads as a drawn control: only the words are missing; the chip and its icon are found, and
// the chip is as much narrower as its words and their gap took, also where the design drew the
// words in a box wider than they are (running under the icon).
TEST(CompareEngine, AChipThatLostItsWordsIsStillTheChip) {
  for (const double overrun : {0.0, 18.0}) {
    const auto side = [overrun](const std::string& prefix, bool with_words) {
      Page p;
      p.side.image_width = 1000;
      p.side.image_height = 400;
      const int list =
          p.add(Kind::kContainer, {64, 100, 520, 28}, "", box_style("transparent"), -1, false);
      auto chip_style = box_style("rgb(243, 244, 246)", "9999px");
      chip_style["display"] = "flex";
      chip_style["flex-direction"] = "row";
      chip_style["gap"] = "6px";
      for (int i = 0; i < 3; ++i) {
        const double x = 64 + i * 110;
        const bool words = with_words || i != 0;
        const int chip = p.add(words ? Kind::kContainer : Kind::kBox,
                               {x, 100, words ? 100.0 : 32.0, 28}, "", chip_style, list);
        if (words) {
          p.add(Kind::kText, {x + 12, 105, 62 + (i == 0 ? overrun : 0), 18},
                i == 0   ? "Billing"
                : i == 1 ? "Reports"
                         : "Team",
                text_style("13px"), chip);
        }
        p.add(Kind::kImage, {words ? x + 80 : x + 12, 108, 12, 12}, "", box_style("transparent"),
              chip);
      }
      return p.named(prefix);
    };
    const Side e = side("e", true);
    const Side d = side("d", false);
    const Result r = compare_sides(e, d);
    EXPECT_EQ(r.missing, std::vector<int>{2}) << "the first chip's words, overrun " << overrun;
    EXPECT_TRUE(r.extra.empty()) << ::testing::PrintToString(r.extra);
    std::vector<std::pair<int, int>> pairs;
    for (const Match& m : r.matches) pairs.emplace_back(m.expected, m.delivered);
    EXPECT_NE(std::find(pairs.begin(), pairs.end(), std::pair{1, 1}), pairs.end()) << "the chip";
    EXPECT_NE(std::find(pairs.begin(), pairs.end(), std::pair{3, 2}), pairs.end()) << "its icon";
    const auto diffs = diffs_of(r);
    EXPECT_EQ(std::find(diffs.begin(), diffs.end(), "1:width"), diffs.end())
        << "overrun " << overrun << ": " << ::testing::PrintToString(diffs);
  }
}

// The page reads a painted link holding only its label as that label; the design draws the link
// with an icon the page left out beside the label. The icon is missing, nothing else: the link
// is compared as its label, its fill and its words alike, and a changed colour of its words
// still shows.
TEST(CompareEngine, APaintedLinkReadAsItsLabelIsThatLink) {
  struct Case {
    const char* name;
    std::string colour;
    double width;  // a link that hugs its content is narrower without the icon
    std::vector<std::string> diffs;
  };
  const Case cases[] = {
      {"alike", "rgb(79, 70, 229)", 195, {}},
      {"its words recoloured", "rgb(220, 38, 38)", 195, {"1:color"}},
      {"narrower by the icon", "rgb(79, 70, 229)", 120, {"1:width"}},
      // Left out, the icon takes its width and the gap after it along; the words, read only as
      // the link's own, are measured a few pixels apart as any words are.
      {"without the icon, its words measured 3px narrower", "rgb(79, 70, 229)", 164, {}},
      {"without the icon and 9px narrower still", "rgb(79, 70, 229)", 158, {"1:width"}},
  };
  // The design may set the label in a box that only places it (a field's input box).
  for (const bool held : {false, true})
  for (const auto& c : cases) {
    Page design;
    design.side.image_width = 1000;
    design.side.image_height = 400;
    const int nav = design.add(Kind::kContainer, {64, 100, 220, 120}, "", box_style("transparent"),
                               -1, false);
    auto fill = box_style("rgb(238, 242, 255)", "6px");
    fill["display"] = "flex";
    fill["flex-direction"] = "row";
    fill["gap"] = "10px";
    const int link = design.add(Kind::kContainer, {76, 112, 195, 36}, "", fill, nav);
    design.add(Kind::kImage, {88, 121, 18, 18}, "", box_style("transparent"), link);
    const int holder = held ? design.add(Kind::kContainer, {116, 113, 150, 34}, "",
                                         box_style("transparent"), link, false)
                            : link;
    const int label = design.add(Kind::kText, {116, 120, 86, 20}, "Dashboard",
                                 text_style("14px", "rgb(79, 70, 229)"), holder);
    Page page;
    page.side.image_width = 1000;
    page.side.image_height = 400;
    const int page_nav = page.add(Kind::kContainer, {64, 100, 220, 120}, "",
                                  box_style("transparent"), -1, false);
    auto folded = text_style("14px", c.colour);
    for (const auto& [key, value] : fill) folded[key] = value;
    page.add(Kind::kText, {76, 112, c.width, 36}, "Dashboard", folded, page_nav);
    for (Page* p : {&design, &page}) {
      for (std::size_t i = 0; i < p->side.nodes.size(); ++i) {
        p->side.nodes[i].id = (p == &design ? "e" : "d") + std::to_string(i + 1);
        p->side.nodes[i].sources = {std::to_string(i)};
      }
    }
    page.side.nodes[1].sources.push_back("1.0");  // the label folded into the link
    const Result r = compare_sides(design.side, page.side);
    EXPECT_EQ(r.missing, std::vector<int>{2}) << c.name << ": the icon";
    EXPECT_TRUE(r.extra.empty()) << c.name;
    EXPECT_FALSE(r.expected_listed[static_cast<std::size_t>(label)])
        << c.name << ": the label is found through its link";
    EXPECT_EQ(diffs_of(r), c.diffs) << c.name << (held ? " (held)" : "");
  }
}

// A connector line drawn thicker where it stood (as long, on the same centre) is that line with
// another height, also where the whole stepper stands lower on the page; a bar as thick beside
// it, or shorter, is another element.
TEST(CompareEngine, AConnectorLineThickenedInPlaceIsThatLine) {
  struct Case {
    const char* name;
    Box page_line;
    bool same_line;
    double lower = 0;  // how much lower the page's stepper stands
  };
  const Case cases[] = {
      {"thickened on its centre", {156, 106, 48, 18}, true},
      {"a bar beside it", {156, 120, 48, 18}, false},
      {"a square on its centre", {171, 106, 18, 18}, false},
      {"thickened on its centre, the stepper lower", {156, 122, 48, 18}, true, 16},
      {"a bar beside it, the stepper lower", {156, 136, 48, 18}, false, 16},
  };
  for (const Case& c : cases) {
    const auto side = [&](const std::string& prefix, bool page) {
      Page p;
      p.side.image_width = 1000;
      p.side.image_height = 400;
      const double y = page ? c.lower : 0;
      // Texts round the stepper, lower with it where the page's stepper is (something above
      // grew): they tell the drift.
      const char* notes[] = {"Home / Projects / Billing", "Profile completion", "Storage used"};
      for (int i = 0; i < 3; ++i) {
        p.add(Kind::kText, {64.0 + 200 * i, 60 + y, 150, 20}, notes[i], text_style("14px"), -1);
        p.add(Kind::kText, {64.0 + 200 * i, 150 + y, 150, 20}, std::string(notes[i]) + " today",
              text_style("14px"), -1);
      }
      const int row =
          p.add(Kind::kContainer, {64, 100 + y, 600, 28}, "", box_style("transparent"), -1, false);
      auto circle = box_style("rgb(79, 70, 229)", "14px");
      p.add(Kind::kBox, {64, 101 + y, 28, 28}, "", circle, row);
      p.add(Kind::kText, {100, 104 + y, 50, 20}, "Account", text_style("14px"), row);
      p.add(Kind::kBox, page ? c.page_line : Box{156, 114, 48, 2}, "",
            box_style("rgb(79, 70, 229)"), row);
      p.add(Kind::kBox, {216, 101 + y, 28, 28}, "", circle, row);
      p.add(Kind::kText, {252, 104 + y, 60, 20}, "Payment", text_style("14px"), row);
      return p.named(prefix);
    };
    const Result r = compare_sides(side("e", false), side("d", true));
    // Six texts round it, the row, a circle, a name, then the line.
    const bool paired = std::any_of(r.matches.begin(), r.matches.end(), [](const Match& m) {
      return m.expected == 9 && m.delivered == 9;
    });
    EXPECT_EQ(paired, c.same_line) << c.name;
    if (c.same_line) {
      const auto diffs = diffs_of(r);
      EXPECT_NE(std::find(diffs.begin(), diffs.end(), "9:height"), diffs.end())
          << c.name << ": " << ::testing::PrintToString(diffs);
    }
  }
}

// A stepper whose middle step (its circle and its name) the page left out: the connector lines
// on either side of it close up. A line is never the step circle that stood where it now is: the
// lines pair with the lines.
TEST(CompareEngine, AConnectorLineIsNeverTheStepBesideIt) {
  const auto side = [](const std::string& prefix, bool middle_step) {
    Page p;
    p.side.image_width = 1000;
    p.side.image_height = 400;
    const int row = p.add(Kind::kContainer, {64, 100, 600, 28}, "", box_style("transparent"), -1,
                          false);
    const char* names[] = {"Account", "Payment", "Review"};
    double x = 64;
    for (int step = 0; step < 3; ++step) {
      if (step > 0) {
        p.add(Kind::kBox, {x, 113, 48, 2}, "", box_style("rgb(79, 70, 229)"), row);
        x += 60;
      }
      if (step == 1 && !middle_step) continue;
      auto circle = box_style("rgb(79, 70, 229)", "14px");
      circle["border"] = "1px solid rgb(79, 70, 229)";
      p.add(Kind::kBox, {x, 100, 28, 28}, "", circle, row);
      p.add(Kind::kText, {x + 36, 104, 70, 20}, names[step], text_style("14px"), row);
      x += 118;
    }
    return p.named(prefix);
  };
  const Result r = compare_sides(side("e", true), side("d", false));
  // Design: row, circle, name, line, circle (left out), name (left out), line, circle, name;
  // page: row, circle, name, line, line, circle, name.
  int lines_paired = 0;
  for (const Match& m : r.matches) {
    const bool e_line = m.expected == 3 || m.expected == 6;
    const bool d_line = m.delivered == 3 || m.delivered == 4;
    EXPECT_EQ(e_line, d_line) << m.expected << " paired with " << m.delivered;
    lines_paired += e_line && d_line ? 1 : 0;
  }
  EXPECT_EQ(lines_paired, 2);
  EXPECT_TRUE(r.extra.empty()) << ::testing::PrintToString(r.extra);
}

// The page left out the middle card of a row; the last card took its slot. A sentence found word
// for word in the last card is that card moved, not a rewrite of the sentence that stood there:
// the middle card is missing, the last one moved.
TEST(CompareEngine, ACardThatTookARemovedCardsSlotIsItself) {
  const char* titles[] = {"Projects start", "Secure workflow", "Privacy careers"};
  const char* sentences[] = {"Learn invoices support insight build archive for teams",
                             "Your archive of reports for every team, simple and secure",
                             "Data for every team: reports and notes, approved and secure"};
  const auto side = [&](const std::string& prefix, bool middle) {
    Page p;
    p.side.image_width = 1400;
    p.side.image_height = 600;
    const int grid = p.add(Kind::kContainer, {40, 100, 1320, 240}, "", box_style("transparent"),
                           -1, false);
    double x = 40;
    for (int i = 0; i < 3; ++i) {
      if (i == 1 && !middle) continue;
      const int card = p.add(Kind::kContainer, {x, 100, 300, 240}, "",
                             box_style("rgb(255, 255, 255)", "12px"), grid);
      p.add(Kind::kText, {x + 24, 124, 200, 26}, titles[i], text_style("18px"), card);
      p.add(Kind::kText, {x + 24, 162, 252, 60}, sentences[i], text_style("14px"), card);
      x += 460;
    }
    return p.named(prefix);
  };
  const Result r = compare_sides(side("e", true), side("d", false));
  // Design: grid, then card, title, sentence three times; page: the first and the last card.
  EXPECT_EQ(r.missing, (std::vector<int>{4, 5, 6}));
  EXPECT_TRUE(r.extra.empty()) << ::testing::PrintToString(r.extra);
  for (const Match& m : r.matches) {
    if (m.expected >= 7) {
      EXPECT_EQ(m.delivered, m.expected - 3) << m.expected;
    }
  }
}

// Stat cards two of which share their label ("Churn") and all their note: the first of the two
// removed, the second slides into its place and its label and note pair there by place. Words
// the design repeats are no surer than a place, so the sliding card still pairs with itself by
// the words only it holds (its value, its badge), and the removed card is the missing one.
TEST(CompareEngine, ACardSlidIntoARemovedTwinsSlotIsItself) {
  const char* labels[] = {"Revenue", "Churn", "Churn"};
  const char* values[] = {"12.4k", "3.1k", "8.9k"};
  const char* deltas[] = {"+12%", "+3%", "+27%"};
  const auto side = [&](const std::string& prefix, bool middle) {
    Page p;
    p.side.image_width = 1400;
    p.side.image_height = 600;
    const int grid = p.add(Kind::kContainer, {40, 100, 1320, 150}, "", box_style("transparent"),
                           -1, false);
    double x = 40;
    for (int i = 0; i < 3; ++i) {
      if (i == 1 && !middle) continue;
      const int card = p.add(Kind::kContainer, {x, 100, 260, 150}, "",
                             box_style("rgb(255, 255, 255)", "12px"), grid);
      p.add(Kind::kText, {x + 24, 124, 60, 18}, labels[i], text_style("13px"), card);
      p.add(Kind::kText, {x + 24, 150, 80, 36}, values[i], text_style("28px"), card);
      const int delta = p.add(Kind::kContainer, {x + 24, 196, 200, 22}, "",
                              box_style("transparent"), card, false);
      auto badge = text_style("12px", "rgb(4, 120, 87)");
      badge["background-color"] = "rgb(236, 253, 245)";
      p.add(Kind::kText, {x + 24, 196, 44, 22}, deltas[i], badge, delta);
      p.add(Kind::kText, {x + 74, 199, 90, 16}, "vs last month", text_style("12px"), delta);
      x += 280;
    }
    return p.named(prefix);
  };
  const Result r = compare_sides(side("e", true), side("d", false));
  // Design: grid, then card, label, value, delta row, badge, note three times; page: the first
  // and the last card.
  EXPECT_EQ(r.missing, (std::vector<int>{7, 8, 9, 11, 12}));
  EXPECT_TRUE(r.extra.empty()) << ::testing::PrintToString(r.extra);
  for (const Match& m : r.matches) {
    if (m.expected >= 13) {
      EXPECT_EQ(m.delivered, m.expected - 6) << m.expected;
    }
  }
}

// Footer columns two of which share their title ("Resources"): the first of the two removed, the
// second slides into its place, and the page holds its links in a list wrapper of its own (a
// <ul>). The column goes where its links went, so it is the page's column, not the list, that
// pairs with it, and its title goes back to it: the removed column is the missing one.
TEST(CompareEngine, AColumnSlidIntoARemovedTwinsPlaceKeepsItsTitle) {
  const char* titles[] = {"Company", "Resources", "Resources"};
  const char* links[][2] = {{"About us", "Careers"}, {"Cloud", "Import way"}, {"Billing", "Approve"}};
  const auto side = [&](const std::string& prefix, bool page) {
    Page p;
    p.side.image_width = 1000;
    p.side.image_height = 400;
    const int row =
        p.add(Kind::kContainer, {64, 100, 800, 104}, "", box_style("transparent"), -1, false);
    double x = 64;
    for (int i = 0; i < 3; ++i) {
      if (i == 1 && page) continue;
      const int column =
          p.add(Kind::kContainer, {x, 100, 200, 104}, "", box_style("transparent"), row, false);
      p.add(Kind::kText, {x, 100, 84, 20}, titles[i], text_style("14px"), column);
      const int list = page ? p.add(Kind::kContainer, {x, 128, 200, 48}, "",
                                    box_style("transparent"), column, false)
                            : column;
      for (int k = 0; k < 2; ++k) {
        p.add(Kind::kText, {x, 128.0 + 28 * k, page ? 200.0 : 80.0, 20}, links[i][k],
              text_style("14px"), list);
      }
      x += 232;
    }
    return p.named(prefix);
  };
  const Side e = side("e", false);
  const Side d = side("d", true);
  const Result r = compare_sides(e, d);
  // Design: row, then column, title, two links three times; the second column is removed (an
  // unpainted column is not listed, its title and links are).
  EXPECT_EQ(r.missing, (std::vector<int>{6, 7, 8})) << ::testing::PrintToString(r.missing);
  EXPECT_TRUE(r.extra.empty()) << ::testing::PrintToString(r.extra);
  for (const Match& m : r.matches) {
    const Node& partner = d.nodes[static_cast<std::size_t>(m.delivered)];
    if (m.expected == 9) {
      EXPECT_EQ(partner.children.size(), 2u) << "the column, not its list";
    }
    if (m.expected == 10) {
      EXPECT_EQ(partner.parent, 6) << "the title in the column that slid";
    }
  }
  for (const std::string& diff : diffs_of(r)) {
    EXPECT_TRUE(diff.starts_with("9:")) << "only the slid column's own place: " << diff;
  }
}

// A tile whose picture the page left out and whose title it rewrote: the title moved up into the
// picture's place with other words. It is the one text left on each side of the tile, looking
// alike: a rewritten title, not a missing and an extra one.
TEST(CompareEngine, TheLastTextLeftInATileIsItsRewrittenTitle) {
  const auto side = [](const std::string& prefix, bool picture, const std::string& title) {
    Page p;
    p.side.image_width = 1280;
    p.side.image_height = 600;
    const int tile = p.add(Kind::kContainer, {64, 100, 373, 194}, "", box_style("transparent"),
                           -1, false);
    double y = 100;
    if (picture) {
      p.add(Kind::kImage, {64, y, 373, 140}, "", box_style("transparent", "8px"), tile);
      y += 148;
    }
    // The page sets both texts in boxes as wide as the tile; the design's layers hug the words.
    const double width = picture ? 200 : 373;
    p.add(Kind::kText, {64, y, width, 20}, title, text_style("14px"), tile);
    p.add(Kind::kText, {64, y + 28, picture ? 90.0 : 373.0, 18}, "Learn profile", text_style("13px"),
          tile);
    // Tiles beside it that stayed as they were.
    const char* others[][2] = {{"Cloud thousands tasks", "Workflow members"},
                               {"Notes sales export archive", "Reports"}};
    for (int k = 0; k < 2; ++k) {
      const double x = 453 + 389 * k;
      const int other = p.add(Kind::kContainer, {x, 100, 373, 194}, "", box_style("transparent"),
                              -1, false);
      p.add(Kind::kImage, {x, 100, 373, 140}, "", box_style("transparent", "8px"), other);
      p.add(Kind::kText, {x, 248, 373, 20}, others[k][0], text_style("14px"), other);
      p.add(Kind::kText, {x, 276, 373, 18}, others[k][1], text_style("13px"), other);
    }
    return p.named(prefix);
  };
  const Result r = compare_sides(side("e", true, "Pricing trial free every build"),
                                 side("d", false, "Growth love tasks"));
  EXPECT_EQ(r.missing, std::vector<int>{1}) << "the picture";
  EXPECT_TRUE(r.extra.empty()) << ::testing::PrintToString(r.extra);
  const auto diffs = diffs_of(r);
  EXPECT_NE(std::find(diffs.begin(), diffs.end(), "2:text"), diffs.end())
      << ::testing::PrintToString(diffs);
}

// Tags in a row that wraps: measured a little narrower on the page, the first tags leave room
// for the next one on the first line. Each tag is where the flow puts it on both sides: no move.
// A tag set off its line (moved up by a relative offset) is a move.
TEST(CompareEngine, TagsRewrappedByTheirWidthsHaveNotMoved) {
  struct Case {
    const char* name;
    double shrink;  // how much narrower the page's first two tags are
    double lift;    // how far the page moved the third tag up
    std::vector<std::string> diffs;
  };
  const Case cases[] = {
      {"the third tag wraps back onto the first line", 6, 0, {}},
      {"the third tag lifted off its line", 0, 6, {"3:y"}},
      // Off the flow, its whole move is told.
      {"the third tag rewrapped and lifted off its line", 6, 6, {"3:x", "3:y"}},
  };
  // The design's row declares its flow, or its designer placed the tags by hand: the page's flow
  // places them either way.
  for (const bool declared : {true, false}) {
    for (const auto& c : cases) {
      const auto side = [&](const std::string& prefix, double shrink, double lift) {
        Page p;
        p.side.image_width = 1000;
        p.side.image_height = 400;
        auto row_style = box_style("transparent");
        if (declared || prefix == "d") {
          row_style["display"] = "flex";
          row_style["flex-direction"] = "row";
          row_style["flex-wrap"] = "wrap";
          row_style["gap"] = "8px";
          row_style["padding"] = "0px 0px 0px 0px";
        }
        const int row = p.add(Kind::kContainer, {64, 100, 300, 64}, "", row_style, -1, false);
        const double widths[] = {140 - shrink, 140 - shrink, 14, 90};
        double x = 64;
        double y = 100;
        for (int k = 0; k < 4; ++k) {
          const double w = widths[k];
          if (x + w > 364) {
            x = 64;
            y += 36;
          }
          const double up = k == 2 ? lift : 0;
          p.add(Kind::kBox, {x, y - up, w, 28}, "", box_style("rgb(243, 244, 246)", "14px"), row);
          x += w + 8;
        }
        return p.named(prefix);
      };
      const Result r = compare_sides(side("e", 0, 0), side("d", c.shrink, c.lift));
      std::vector<std::string> moves;
      for (const auto& diff : diffs_of(r)) {
        if (diff.ends_with(":x") || diff.ends_with(":y")) moves.push_back(diff);
      }
      EXPECT_EQ(moves, c.diffs) << c.name << (declared ? "" : ", placed by hand");
    }
  }
}

// Chips in a wrapping row keep their order when one of them is rewritten shorter and wraps back
// onto the line before: the rewritten chip, found first by its icon, still holds its own words,
// which changed, and the chip after it, now first on the next line, has not moved.
TEST(CompareEngine, AChipRewrittenShorterThatWrapsBackIsItselfWithOtherWords) {
  const auto side = [](const std::string& prefix, bool shortened) {
    Page p;
    p.side.image_width = 1000;
    p.side.image_height = 400;
    add_texts_that_stay(p);
    auto row_style = box_style("transparent");
    row_style["display"] = "flex";
    row_style["flex-direction"] = "row";
    row_style["flex-wrap"] = "wrap";
    row_style["gap"] = "8px";
    row_style["padding"] = "0px 0px 0px 0px";
    const int row = p.add(Kind::kContainer, {64, 200, 460, 64}, "", row_style, -1, false);
    auto chip_style = box_style("rgb(243, 244, 246)", "9999px");
    chip_style["display"] = "flex";
    chip_style["flex-direction"] = "row";
    struct Chip {
      const char* words;
      double width;
    };
    const Chip chips[] = {{"Billing", 100},
                          {"Settings", 100},
                          {"Members", 100},
                          {shortened ? "Simple" : "Simple support", shortened ? 85.0 : 140.0},
                          {"Data terms", 115}};
    double x = 64;
    double y = 200;
    for (const Chip& c : chips) {
      if (x + c.width > 64 + 460) {
        x = 64;
        y += 36;
      }
      const int chip = p.add(Kind::kContainer, {x, y, c.width, 28}, "", chip_style, row);
      p.add(Kind::kText, {x + 13, y + 5, c.width - 44, 18}, c.words, text_style("13px"), chip);
      p.add(Kind::kImage, {x + c.width - 25, y + 8, 12, 12}, "", box_style("transparent"), chip);
      x += c.width + 8;
    }
    return p.named(prefix);
  };
  const Side e = side("e", false);
  const Side d = side("d", true);
  const Result r = compare_sides(e, d);
  EXPECT_TRUE(r.missing.empty()) << ::testing::PrintToString(r.missing);
  EXPECT_TRUE(r.extra.empty()) << ::testing::PrintToString(r.extra);
  // Six texts that stay, the row, then three nodes a chip: the fourth chip's words are node 17.
  const auto diffs = diffs_of(r);
  EXPECT_NE(std::find(diffs.begin(), diffs.end(), "17:text"), diffs.end())
      << ::testing::PrintToString(diffs);
  EXPECT_EQ(std::count_if(diffs.begin(), diffs.end(),
                          [](const std::string& diff) { return diff.ends_with(":x"); }),
            0)
      << ::testing::PrintToString(diffs);
  expect_sound_files(e, d, r);
}

// A stepper whose first step the page left out: its connector lines (one done, one to do) shift
// along by a step's width, far more than the texts around them did. They keep their order: the
// done line is still the done line, whatever pairing by place alone would say; also where the
// design grouped each step with the line before it, a group the page has no box for.
TEST(CompareEngine, ConnectorLinesKeepTheirOrder) {
  for (const bool grouped : {false, true}) {
    const auto side = [](const std::string& prefix, bool first_step, bool group_steps) {
      Page p;
      p.side.image_width = 1000;
      p.side.image_height = 400;
      auto row_style = box_style("transparent");
      row_style["display"] = "flex";
      row_style["flex-direction"] = "row";
      const int row = p.add(Kind::kContainer, {64, 100, 500, 28}, "", row_style, -1, false);
      double x = 64;
      const char* lines[] = {"rgb(124, 58, 237)", "rgb(229, 231, 235)"};
      for (int step = 0; step < 3; ++step) {
        int holder = row;
        if (group_steps && step > 0) {
          holder =
              p.add(Kind::kContainer, {x, 100, 166, 28}, "", box_style("transparent"), row, false);
          p.side.nodes[static_cast<std::size_t>(holder)].type = "GROUP";
        }
        if (step > 0) {
          p.add(Kind::kBox, {x, 113, 48, 2}, "", box_style(lines[step - 1]), holder);
          x += 60;
        }
        if (step == 0 && !first_step) continue;
        auto circle = box_style("rgb(255, 255, 255)", "14px");
        circle["border"] = "1px solid rgb(124, 58, 237)";
        p.add(Kind::kBox, {x, 100, 28, 28}, "", circle, holder);
        const char* names[] = {"Account", "Details", "Payment"};
        p.add(Kind::kText, {x + 36, 104, 60, 20}, names[step], text_style("14px"), holder);
        x += 106;
      }
      // Texts around that stayed where they were.
      add_texts_that_stay(p);
      return p.named(prefix);
    };
    const Side e = side("e", true, grouped);
    const Side d = side("d", false, false);
    const Result r = compare_sides(e, d);
    int lines = 0;
    for (const Match& m : r.matches) {
      const Node& a = e.nodes[static_cast<std::size_t>(m.expected)];
      const Node& b = d.nodes[static_cast<std::size_t>(m.delivered)];
      if (a.box.height != 2) continue;
      ++lines;
      EXPECT_EQ(a.style.at("background-color"), b.style.at("background-color"))
          << (grouped ? "grouped: " : "") << m.expected << " paired with " << m.delivered;
    }
    EXPECT_EQ(lines, 2) << (grouped ? "grouped" : "");
  }
}

// A stack of overlapping avatars the design drew as a group without a layout, which the page
// placed further along its line: the avatars keep their order, the first is still the first,
// though the second now stands nearer the first's old place.
TEST(CompareEngine, StackedAvatarsDrawnWithoutALayoutKeepTheirOrder) {
  struct Case {
    const char* name;
    double shift;
  };
  const Case cases[] = {{"moved right", 16}, {"moved left", -16}, {"in place", 0}};
  for (const auto& c : cases) {
    const auto side = [](const std::string& prefix, double shift, bool layout) {
      Page p;
      p.side.image_width = 1300;
      p.side.image_height = 400;
      auto stack_style = box_style("transparent");
      if (layout) {
        stack_style["display"] = "flex";
        stack_style["flex-direction"] = "row";
      }
      const int stack =
          p.add(Kind::kContainer, {1062 + shift, 100, 76, 32}, "", stack_style, -1, false);
      auto avatar = box_style("transparent", "16px");
      avatar["border"] = "2px solid rgb(255, 255, 255)";
      for (int i = 0; i < 3; ++i) {
        p.add(Kind::kImage, {1062 + shift + 22 * i, 100, 32, 32}, "", avatar, stack);
      }
      add_texts_that_stay(p);
      return p.named(prefix);
    };
    const Side e = side("e", 0, false);
    const Side d = side("d", c.shift, true);
    const Result r = compare_sides(e, d);
    int avatars = 0;
    for (const Match& m : r.matches) {
      if (e.nodes[static_cast<std::size_t>(m.expected)].kind != Kind::kImage) continue;
      ++avatars;
      EXPECT_EQ(m.expected, m.delivered) << c.name;
    }
    EXPECT_EQ(avatars, 3) << c.name;
  }
}

// Two icons of a toolbar that swapped places are each found in the other's old place; putting
// them back in order must not pair a plus with a tick.
TEST(CompareEngine, IconsThatSwappedPlacesKeepTheirGlyphs) {
  const Box plus{1.0 / 6, 1.0 / 6, 2.0 / 3, 2.0 / 3};
  const Box tick{0.21, 0.29, 0.625, 0.42};
  const auto side = [&](const std::string& prefix, bool swapped) {
    Page p;
    p.side.image_width = 1000;
    p.side.image_height = 400;
    auto row_style = box_style("transparent");
    row_style["display"] = "flex";
    row_style["flex-direction"] = "row";
    const int row = p.add(Kind::kContainer, {64, 100, 300, 24}, "", row_style, -1, false);
    p.add(Kind::kText, {64, 102, 80, 20}, "Actions", text_style("14px"), row);
    for (int i = 0; i < 2; ++i) {
      const int icon =
          p.add(Kind::kImage, {160.0 + 32 * i, 100, 24, 24}, "", box_style("transparent"), row);
      p.side.nodes[static_cast<std::size_t>(icon)].tag = "svg";
      p.side.nodes[static_cast<std::size_t>(icon)].glyph = (i == 0) != swapped ? plus : tick;
    }
    add_texts_that_stay(p);
    return p.named(prefix);
  };
  const Side e = side("e", false);
  const Side d = side("d", true);
  const Result r = compare_sides(e, d);
  int icons = 0;
  for (const Match& m : r.matches) {
    const Node& a = e.nodes[static_cast<std::size_t>(m.expected)];
    const Node& b = d.nodes[static_cast<std::size_t>(m.delivered)];
    if (!a.glyph) continue;
    ++icons;
    ASSERT_TRUE(b.glyph.has_value()) << m.expected << " paired with " << m.delivered;
    EXPECT_EQ(a.glyph->y, b.glyph->y) << m.expected << " paired with " << m.delivered;
  }
  EXPECT_EQ(icons + static_cast<int>(r.missing.size()), 2);
  expect_sound_files(e, d, r);
}

// A minus is a line: one side measures its bare path (no height), the other a pixel of it; in a
// 14px icon that pixel is more than the glyphs' tolerance, yet it is the same minus. A plus in
// its place is still another glyph.
TEST(CompareEngine, AFlatGlyphIsTheSameLineHoweverThinEachSideMeasuresIt) {
  const Box plus{5.0 / 24, 5.0 / 24, 14.0 / 24, 14.0 / 24};
  const Box bare_minus{5.0 / 24, 0.5, 14.0 / 24, 0};
  const Box drawn_minus{5.0 / 24, 0.5 - 0.5 / 14, 14.0 / 24, 1.0 / 14};
  struct Case {
    const char* name;
    Box delivered_first;  // the stepper's first icon on the page; the design's is drawn_minus
    bool paired;
  };
  const Case cases[] = {
      {"the minus measured bare", bare_minus, true},
      {"a plus where the minus was", plus, false},
  };
  for (const auto& c : cases) {
    const auto side = [&](const std::string& prefix, const Box& first) {
      Page p;
      p.side.image_width = 1000;
      p.side.image_height = 400;
      auto row_style = box_style("transparent");
      row_style["display"] = "flex";
      row_style["flex-direction"] = "row";
      const int row = p.add(Kind::kContainer, {64, 100, 300, 14}, "", row_style, -1, false);
      p.add(Kind::kText, {64, 98, 80, 18}, "Seats", text_style("14px"), row);
      const int icon = p.add(Kind::kImage, {160, 100, 14, 14}, "", box_style("transparent"), row);
      p.side.nodes[static_cast<std::size_t>(icon)].tag = "svg";
      p.side.nodes[static_cast<std::size_t>(icon)].glyph = first;
      add_texts_that_stay(p);
      return p.named(prefix);
    };
    const Side e = side("e", drawn_minus);
    const Side d = side("d", c.delivered_first);
    const Result r = compare_sides(e, d);
    bool icon_paired = false;
    for (const Match& m : r.matches) {
      icon_paired |= e.nodes[static_cast<std::size_t>(m.expected)].glyph.has_value();
    }
    EXPECT_EQ(icon_paired, c.paired) << c.name;
    EXPECT_EQ(r.missing.size(), c.paired ? 0u : 1u) << c.name;
    expect_sound_files(e, d, r);
  }
}

// A tag that lost its words shrinks to its icon and, narrower, wraps back onto the line before:
// far from its old place, it is still the one tag left on each side with the same fill.
TEST(CompareEngine, ATagThatLostItsWordsAndWrappedUpIsStillTheTag) {
  const auto side = [](const std::string& prefix, bool words) {
    Page p;
    p.side.image_width = 1000;
    p.side.image_height = 400;
    const int list = p.add(Kind::kContainer, {64, 100, 440, 64}, "", box_style("transparent"), -1,
                           false);
    auto tag_style = box_style("rgb(243, 244, 246)", "9999px");
    tag_style["display"] = "flex";
    tag_style["flex-direction"] = "row";
    const char* names[] = {"Billing reports", "Team settings"};
    for (int i = 0; i < 2; ++i) {
      const double x = 64 + i * 200;
      const int tag = p.add(Kind::kContainer, {x, 100, 190, 28}, "", tag_style, list);
      p.add(Kind::kText, {x + 12, 105, 150, 18}, names[i], text_style("13px"), tag);
      p.add(Kind::kImage, {x + 170, 108, 12, 12}, "", box_style("transparent"), tag);
    }
    if (words) {
      const int tag = p.add(Kind::kContainer, {64, 136, 161, 28}, "", tag_style, list);
      p.add(Kind::kText, {76, 141, 120, 18}, "Support blog", text_style("13px"), tag);
      p.add(Kind::kImage, {204, 144, 12, 12}, "", box_style("transparent"), tag);
    } else {
      const int tag = p.add(Kind::kBox, {464, 100, 34, 28}, "", tag_style, list);
      p.add(Kind::kImage, {475, 108, 12, 12}, "", box_style("transparent"), tag);
    }
    return p.named(prefix);
  };
  const Result r = compare_sides(side("e", true), side("d", false));
  // Design: list, two tags of three nodes, the third tag, its words, its icon.
  EXPECT_EQ(r.missing, std::vector<int>{8}) << "only the words";
  EXPECT_TRUE(r.extra.empty()) << ::testing::PrintToString(r.extra);
}

// A chip emptied of everything it held and shrunk to its padding overlaps its old self too little
// to pair by place alone; only a fill that shows (unlike the page behind it) says it is the same
// chip. A chip as white as the page shows nothing of itself: what is left is another box.
TEST(CompareEngine, AnEmptiedChipIsItselfOnlyWhereItsFillShows) {
  struct Case {
    const char* name;
    const char* fill;
    bool same_chip;
  };
  const Case cases[] = {
      {"a grey chip on the white page", "rgb(243, 244, 246)", true},
      {"a white chip on the white page", "rgb(255, 255, 255)", false},
  };
  for (const Case& c : cases) {
    const auto side = [&](const std::string& prefix, bool emptied) {
      Page p;
      p.side.image_width = 1000;
      p.side.image_height = 400;
      add_texts_that_stay(p);
      const int list =
          p.add(Kind::kContainer, {64, 100, 520, 28}, "", box_style("transparent"), -1, false);
      const auto chip_style = box_style(c.fill, "9999px");
      const char* words[] = {"Billing", "Reports", "Team"};
      for (int i = 0; i < 3; ++i) {
        const double x = 64 + i * 110;
        if (emptied && i == 0) {
          p.add(Kind::kBox, {x, 100, 40, 28}, "", chip_style, list);
          continue;
        }
        const int chip = p.add(Kind::kContainer, {x, 100, 100, 28}, "", chip_style, list);
        p.add(Kind::kText, {x + 12, 105, 76, 18}, words[i], text_style("13px"), chip);
      }
      return p.named(prefix);
    };
    const Side e = side("e", false);
    const Side d = side("d", true);
    const Result r = compare_sides(e, d);
    // Both sides: six texts that stay, the list, then the first chip (and its words).
    const bool paired = std::any_of(r.matches.begin(), r.matches.end(), [](const Match& m) {
      return m.expected == 7 && m.delivered == 7;
    });
    EXPECT_EQ(paired, c.same_chip) << c.name;
    const std::vector<int> missing = c.same_chip ? std::vector<int>{8} : std::vector<int>{7, 8};
    const std::vector<int> extra = c.same_chip ? std::vector<int>{} : std::vector<int>{7};
    EXPECT_EQ(r.missing, missing) << c.name;
    EXPECT_EQ(r.extra, extra) << c.name;
    expect_sound_files(e, d, r);
  }
}

// Only a box that shows (a fill unlike what lies behind it, a border) is paired as the last box
// left in its holder: a picture removed from a card is missing, not the unpainted wrapper of
// words added elsewhere in the card, however alike their heights and the card's white behind.
TEST(CompareEngine, TheLastBoxLeftInAHolderIsOneThatShows) {
  const Side e = make_page("e");
  const Side d = make_page("d", [](Page& p) {
    Node& wrapper = p.side.nodes[7];
    wrapper.kind = Kind::kContainer;
    wrapper.tag = wrapper.type = "div";
    wrapper.visual = false;
    wrapper.box = {64 + 24, 600, 120, 24};
    p.add(Kind::kText, {64 + 24, 602, 120, 20}, "New this week", text_style("14px"), 7);
  });
  const Result r = compare_sides(e, d);
  EXPECT_EQ(r.missing, std::vector<int>{7});
  ASSERT_EQ(r.extra.size(), 1u);
  EXPECT_EQ(d.nodes[static_cast<std::size_t>(r.extra[0])].text, "New this week");
  expect_sound_files(e, d, r);
}

// A list pushed down by a taller paragraph above it lost its second item and had its first one
// rewritten: the items after them close up to where they were. The rewritten item is the first
// one, in its place within the list; the second one is missing.
TEST(CompareEngine, ARewrittenListItemIsTheOneInItsPlaceInTheList) {
  const char* items[] = {"Careers tasks modern way companies", "Blog careers privacy trusted plan",
                         "Design profile members connect", "Data trial features"};
  const auto side = [&](const std::string& prefix, bool page) {
    Page p;
    p.side.image_width = 1000;
    p.side.image_height = 400;
    const int section = p.add(Kind::kContainer, {0, 80, 1000, 320}, "", box_style("transparent"),
                              -1, false);
    p.add(Kind::kText, {64, 100, 692, page ? 78.0 : 48.0},
          "Workflow launch profile way notes contact", text_style("16px"), section);
    const double top = page ? 194 : 164;
    const int list = p.add(Kind::kContainer, {64, top, 692, 120}, "", box_style("transparent"),
                           section, false);
    double y = top;
    for (int i = 0; i < 4; ++i) {
      if (page && i == 1) continue;
      const std::string words = page && i == 0 ? "Free billing" : items[i];
      p.add(Kind::kText, {88, y, page ? 668.0 : 300.0, 24}, words, text_style("15px"), list);
      y += 30;
    }
    return p.named(prefix);
  };
  const Result r = compare_sides(side("e", false), side("d", true));
  // Design: section, paragraph, list, four items.
  EXPECT_EQ(r.missing, std::vector<int>{4}) << "the second item";
  EXPECT_TRUE(r.extra.empty());
  const auto diffs = diffs_of(r);
  EXPECT_NE(std::find(diffs.begin(), diffs.end(), "3:text"), diffs.end())
      << ::testing::PrintToString(diffs);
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

// A rule the page draws as an element beside a section (an <hr> after the hero, a 1px div above
// the footer) where the design draws the section's border: that border, not an extra element.
TEST(CompareEngine, ARuleBesideASectionIsItsBorder) {
  const std::string line = "1px solid rgb(229, 231, 235)";
  const auto bordered = [&line](Node& n, const char* side) {
    for (const char* key : {"border-top", "border-right", "border-bottom", "border-left"}) {
      n.style[key] = key == std::string(side) ? line : "0px none";
    }
    n.style["border"] = line;
  };
  const auto rule = [](Page& p, Box box) {
    p.add(Kind::kBox, box, "", box_style("rgb(229, 231, 235)"), -1);
  };
  struct Case {
    const char* name;
    const char* design_border;  // on the footer (node 18), or the hero (node 0) when "hero"
    std::function<void(Page&)> page;
    std::size_t extra;
    std::vector<std::string> diffs;
  };
  const Case cases[] = {
      {"a div above the footer", "border-top", [&](Page& p) { rule(p, {0, 759, 1000, 1}); }, 0,
       {}},
      {"an hr below the hero, flush with the cards too", "hero",
       [&](Page& p) { rule(p, {0, 300, 1000, 1}); }, 0, {}},
      {"a rule where the design draws no border", "", [&](Page& p) { rule(p, {0, 759, 1000, 1}); },
       1, {}},
      {"a rule beside a border the page draws too", "border-top",
       [&](Page& p) {
         bordered(p.side.nodes[18], "border-top");
         rule(p, {0, 759, 1000, 1});
       },
       1, {}},
      {"a rule away from the footer", "border-top", [&](Page& p) { rule(p, {0, 745, 1000, 1}); },
       1, {"18:border-top"}},
      {"a rule shorter than the footer", "border-top",
       [&](Page& p) { rule(p, {0, 759, 600, 1}); }, 1, {"18:border-top"}},
  };
  for (const auto& c : cases) {
    const std::string where = c.design_border;
    const Side e = make_page("e", [&](Page& p) {
      if (where == "hero") bordered(p.side.nodes[0], "border-bottom");
      if (!where.empty() && where != "hero") bordered(p.side.nodes[18], c.design_border);
    });
    const Side d = make_page("d", c.page);
    const Result r = compare_sides(e, d);
    EXPECT_TRUE(r.missing.empty()) << c.name;
    EXPECT_EQ(r.extra.size(), c.extra) << c.name;
    EXPECT_EQ(diffs_of(r), c.diffs) << c.name;
    expect_sound_files(e, d, r);
  }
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

// Items set across a column other than where the page declares them (a margin pushing them to
// the start) are told by where they stand when the values would read alike: "center -> center"
// tells a reader nothing.
TEST(CompareEngine, AnAlignmentIsToldByValuesThatDiffer) {
  const auto side = [](const std::string& prefix, bool page) {
    Page p;
    p.side.image_width = 1000;
    p.side.image_height = 400;
    auto column = box_style("rgb(255, 255, 255)", "8px");
    column["display"] = "flex";
    column["flex-direction"] = "column";
    if (page) column["align-items"] = "center";
    const int holder = p.add(Kind::kContainer, {100, 100, 140, 200}, "", column, -1);
    const double x = page ? 100 : 120;
    p.add(Kind::kBox, {x, 120, 100, 60}, "", box_style("rgb(238, 242, 255)"), holder);
    p.add(Kind::kBox, {x, 200, 100, 60}, "", box_style("rgb(254, 226, 226)"), holder);
    add_texts_that_stay(p);
    return p.named(prefix);
  };
  const Result r = compare_sides(side("e", false), side("d", true));
  ASSERT_EQ(diffs_of(r), std::vector<std::string>{"0:align-items"})
      << ::testing::PrintToString(diffs_of(r));
  const PropertyDiff& told = r.matches.front().diffs.front();
  EXPECT_EQ(told.expected, "center");
  EXPECT_EQ(told.delivered, "flex-start");
}

// A page section the design has no layer for is added only where it shows: filled with the
// page's own white it shows nothing, tinted it is an extra element.
TEST(CompareEngine, ASectionShowsOnlyWhereItsFillDoes) {
  struct Case {
    const char* fill;
    bool extra;
  };
  const Case cases[] = {{"rgb(255, 255, 255)", false}, {"rgb(240, 244, 255)", true}};
  for (const auto& c : cases) {
    const auto side = [&](const std::string& prefix, bool page) {
      Page p;
      p.side.image_width = 1000;
      p.side.image_height = 700;
      const int section = page ? p.add(Kind::kContainer, {0, 69, 1000, 564}, "",
                                       box_style(c.fill), -1)
                               : -1;
      auto card = box_style("rgb(255, 255, 255)", "12px");
      card["border"] = "1px solid rgb(229, 231, 235)";
      const int held = p.add(Kind::kContainer, {64, 101, 560, 500}, "", card, section);
      p.add(Kind::kText, {89, 126, 96, 28}, "Settings", text_style("20px"), held);
      add_texts_that_stay(p);
      return p.named(prefix);
    };
    const Result r = compare_sides(side("e", false), side("d", true));
    EXPECT_EQ(r.extra.size(), c.extra ? 1u : 0u) << c.fill;
    EXPECT_TRUE(r.missing.empty()) << c.fill;
  }
}

// A header spreads its brand, links and actions over its width; the design groups the brand with
// the links. The brand's icon grew by 12px, and the links between the brand and the actions
// shifted by half of it: they kept their place in the spread line, across the design's group.
TEST(CompareEngine, ItemsOfASpreadLineKeepTheirPlaceAcrossADesignGroup) {
  const auto side = [](const std::string& prefix, bool page) {
    Page p;
    p.side.image_width = 1280;
    p.side.image_height = 400;
    auto bar = box_style("rgb(255, 255, 255)");
    bar["border-bottom"] = "1px solid rgb(229, 231, 235)";
    bar["border"] = "1px solid rgb(229, 231, 235)";
    bar["display"] = "flex";
    bar["flex-direction"] = "row";
    bar["justify-content"] = "space-between";
    const int header = p.add(Kind::kContainer, {0, 0, 1280, 69}, "", bar, -1);
    const double grew = page ? 12 : 0;
    const int group = page ? header
                           : p.add(Kind::kContainer, {32, 16, 731.6, 36}, "",
                                   box_style("transparent"), header, false);
    if (!page) p.side.nodes[static_cast<std::size_t>(group)].type = "GROUP";
    const int brand = p.add(Kind::kContainer, {32, 20, 118 + grew, 28}, "",
                            box_style("transparent"), group, false);
    p.add(Kind::kImage, {32, 20, 28 + grew, 28}, "", box_style("transparent"), brand);
    p.add(Kind::kText, {68 + grew, 22, 82, 24}, "Brightly", text_style("20px"), brand);
    const double shift = grew / 2;
    const int nav = p.add(Kind::kContainer, {446.4 + shift, 16, 317.2, 36}, "",
                          box_style("transparent"), group, false);
    p.add(Kind::kText, {458.4 + shift, 24, 76, 20}, "Customers", text_style("14px"), nav);
    p.add(Kind::kText, {562.4 + shift, 24, 53.4, 20}, "Product", text_style("14px"), nav);
    p.add(Kind::kText, {643.8 + shift, 24, 44, 20}, "Blog", text_style("14px"), nav);
    const int actions =
        p.add(Kind::kContainer, {1060, 14, 188, 40}, "", box_style("transparent"), header, false);
    p.add(Kind::kText, {1121, 14, 127, 40}, "Get started", text_style("14px"), actions);
    add_texts_that_stay(p);
    return p.named(prefix);
  };
  const Side e = side("e", false);
  const Result r = compare_sides(e, side("d", true));
  const auto diffs = diffs_of(r);
  const int nav = 5;  // header, group, brand, icon, words, then the links
  ASSERT_EQ(e.nodes[static_cast<std::size_t>(nav) + 1].text, "Customers");
  for (const char* moved : {"5:x", "6:x", "7:x", "8:x"}) {
    EXPECT_EQ(std::find(diffs.begin(), diffs.end(), moved), diffs.end())
        << moved << " " << ::testing::PrintToString(diffs);
  }
  EXPECT_NE(std::find(diffs.begin(), diffs.end(), "3:width"), diffs.end())
      << ::testing::PrintToString(diffs);
}

// A file row's column holds its name line and a progress bar; the page set the line's words
// taller, so its line is now as tall as the whole column was. The column still pairs with the
// column and the line with the line: a wrapper and the box it holds may trade sizes, never
// their nesting.
TEST(CompareEngine, AWrapperAndTheLineItHoldsKeepTheirNestingWhenTheyTradeSizes) {
  const auto side = [](const std::string& prefix, bool page) {
    Page p;
    p.side.image_width = 1000;
    p.side.image_height = 1400;
    const double y = page ? 1093 : 1045;
    const double taller = page ? 12 : 0;
    p.add(Kind::kText, {64, y - 60, 400, 24}, "Upload your files", text_style("18px"), -1);
    auto column = box_style("transparent");
    column["display"] = "flex";
    column["flex-direction"] = "column";
    column["gap"] = "6px";
    const int outer = p.add(Kind::kContainer, {113, y, 446, 32 + taller}, "", column, -1, false);
    auto row = box_style("transparent");
    row["display"] = "flex";
    row["flex-direction"] = "row";
    const int line = p.add(Kind::kContainer, {113, y, 446, 20 + taller}, "", row, outer, false);
    p.add(Kind::kText, {113, y, page ? 93.7 : 95.0, 20 + taller}, "report-q3.pdf",
          text_style("14px"), line);
    p.add(Kind::kText, {531, y, 28, 20 + taller}, "93%", text_style("13px"), line);
    const int track = p.add(Kind::kContainer, {113, y + 26 + taller, 446, 6}, "",
                            box_style("rgb(229, 231, 235)", "3px"), outer);
    p.add(Kind::kBox, {113, y + 26 + taller, 414.8, 6}, "", box_style("rgb(37, 99, 235)", "3px"),
          track);
    return p.named(prefix);
  };
  const Result r = compare_sides(side("e", false), side("d", true));
  EXPECT_TRUE(r.missing.empty()) << ::testing::PrintToString(r.missing);
  EXPECT_TRUE(r.extra.empty()) << ::testing::PrintToString(r.extra);
  for (const Match& m : r.matches) {
    EXPECT_EQ(m.expected, m.delivered) << "crossed";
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

// A table loses its second row, and the row below, which moves up into its slot, holds the same
// name and the same status as other rows: only its amount is found once on each side. The row is
// the one its amount says, so the removed row's name, avatar, cells and button are what is
// missing, and nothing of the row that moved up.
TEST(CompareEngine, ARowThatTookARemovedRowsSlotIsTheOneItsOwnWordsSay) {
  struct Row {
    const char* name;
    const char* status;
    const char* amount;
  };
  // The row below repeats the removed row's name, or its name and its status: its amount alone
  // is found nowhere else.
  const std::vector<std::vector<Row>> tables = {{{"Ella Novak", "Overdue", "$8733.00"},
                                                 {"Lucas Berg", "Draft", "$2479.00"},
                                                 {"Lucas Berg", "Overdue", "$720.00"}},
                                                {{"Ella Novak", "Overdue", "$8733.00"},
                                                 {"Lucas Berg", "Draft", "$2479.00"},
                                                 {"Lucas Berg", "Draft", "$720.00"}}};
  for (const auto& rows : tables) {
  // Index of each row's first node on the design side, for naming what is missing.
  std::vector<int> row_start;
  const auto table = [&](const std::string& prefix, bool removed) {
    Page p;
    p.side.image_width = 1000;
    p.side.image_height = 600;
    add_texts_that_stay(p);
    const int body =
        p.add(Kind::kContainer, {0, 200, 1000, 240}, "", box_style("transparent"), -1, false);
    auto cell = box_style("rgb(255, 255, 255)");
    cell["border"] = "1px solid rgb(229, 231, 235)";
    double y = 200;
    for (int r = 0; r < 3; ++r) {
      if (removed && r == 1) continue;
      if (!removed) row_start.push_back(static_cast<int>(p.side.nodes.size()));
      const int tr =
          p.add(Kind::kContainer, {0, y, 1000, 57}, "", box_style("transparent"), body, false);
      const int who = p.add(Kind::kContainer, {0, y, 400, 57}, "", cell, tr);
      p.add(Kind::kImage, {16, y + 14, 28, 28}, "", box_style("transparent"), who);
      p.add(Kind::kText, {54, y + 18, 90, 20}, rows[r].name, text_style("14px"), who);
      const int status = p.add(Kind::kContainer, {400, y, 300, 57}, "", cell, tr);
      p.add(Kind::kText, {416, y + 18, 70, 20}, rows[r].status, text_style("13px"), status);
      p.add(Kind::kText, {700, y, 236, 57}, rows[r].amount, text_style("14px"), tr);
      const int action = p.add(Kind::kContainer, {936, y, 64, 57}, "", cell, tr);
      p.add(Kind::kImage, {952, y + 12, 32, 32}, "", box_style("transparent"), action);
      y += 57;
    }
    return p.named(prefix);
  };
  const Side e = table("e", false);
  const Side d = table("d", true);
  const Result r = compare_sides(e, d);
  // The removed row's cells and everything they hold (its row is scaffolding).
  std::vector<int> removed;
  for (int i = row_start[1] + 1; i < row_start[2]; ++i) removed.push_back(i);
  EXPECT_EQ(r.missing, removed) << rows[2].status;
  EXPECT_TRUE(r.extra.empty()) << ::testing::PrintToString(r.extra);
  for (const Match& m : r.matches) {
    if (m.expected >= row_start[2]) {
      EXPECT_EQ(m.delivered, m.expected - (row_start[2] - row_start[1]))
          << m.expected << " " << rows[2].status;
    }
  }
  expect_sound_files(e, d, r);
  }
}

// A description list: the page gives each term a box as wide as its column where the design's
// term hugs its words. The value beside a term is placed by where the term's words end, not by
// its box: a value moved along its line is a move, and one in its place is none.
TEST(CompareEngine, AValueBesideATermInAWiderBoxIsPlacedByTheTermsWords) {
  struct Case {
    const char* name;
    double shift;
    std::vector<std::string> moves;
  };
  const Case cases[] = {
      {"the value in its place", 0, {}},
      {"the value moved 40px along its line", 40, {"8:x"}},
  };
  for (const Case& c : cases) {
    const auto side = [&](const std::string& prefix, bool page) {
      Page p;
      p.side.image_width = 1280;
      p.side.image_height = 600;
      add_texts_that_stay(p);
      const int list =
          p.add(Kind::kContainer, {316, 300, 900, 52}, "", box_style("transparent"), -1, false);
      const double shift = page ? c.shift : 0;
      p.add(Kind::kText, {316, 300, page ? 160.0 : 44.0, 20}, "Status", text_style("14px"), list);
      p.add(Kind::kText, {488 + shift, 300, page ? 728 - shift : 134.0, 20}, "Terms learn secure",
            text_style("14px"), list);
      p.add(Kind::kText, {316, 332, page ? 160.0 : 46.0, 20}, "Owner", text_style("14px"), list);
      p.add(Kind::kText, {488, 332, page ? 728.0 : 177.0, 20}, "Thousands privacy terms",
            text_style("14px"), list);
      return p.named(prefix);
    };
    const Result r = compare_sides(side("e", false), side("d", true));
    std::vector<std::string> moves;
    for (const auto& diff : diffs_of(r)) {
      if (diff.ends_with(":x") || diff.ends_with(":y")) moves.push_back(diff);
    }
    EXPECT_EQ(moves, c.moves) << c.name;
    EXPECT_TRUE(r.missing.empty() && r.extra.empty()) << c.name;
  }
}

// A row of links centred in a header: an icon put at its end widens the row, which paints
// nothing itself, and the centring shifts it and its links back by half the icon's room. Only the
// icon is extra; the row has not moved. The same row moved without anything put in has.
TEST(CompareEngine, ARowCentredAroundAnAddedItemHasNotMoved) {
  struct Case {
    const char* name;
    bool icon_added;
    std::vector<std::string> moves;
    std::size_t extra;
  };
  const Case cases[] = {
      {"an icon put at the row's end", true, {}, 1},
      {"the row moved along the header", false, {"8:x"}, 0},
  };
  struct Link {
    const char* words;
    double x;
    double width;
  };
  const Link design_links[] = {{"Company", 433.58, 69.12},
                               {"Product", 530.7, 54.57},
                               {"Customers", 613.28, 77.44},
                               {"Docs", 718.73, 35.64}};
  const Link page_links[] = {{"Company", 419.27, 68},
                             {"Product", 515.27, 53.45},
                             {"Customers", 596.72, 76},
                             {"Docs", 700.72, 35}};
  for (const Case& c : cases) {
    const auto side = [&](const std::string& prefix, bool page) {
      Page p;
      p.side.image_width = 1280;
      p.side.image_height = 600;
      add_texts_that_stay(p);
      auto bar = box_style("rgb(255, 255, 255)");
      bar["display"] = "flex";
      bar["flex-direction"] = "row";
      bar["justify-content"] = "space-between";
      const int header = p.add(Kind::kContainer, {0, 200, 1280, 68}, "", bar, -1);
      p.add(Kind::kText, {32, 221, 65, 24}, "Flowly", text_style("20px"), header);
      auto row = box_style("transparent");
      row["display"] = "flex";
      row["flex-direction"] = "row";
      row["gap"] = "12px";
      row["padding"] = "0px 12px 0px 12px";
      const Box nav_box = !page          ? Box{421.58, 216, 344.8, 36}
                          : c.icon_added ? Box{407.27, 216, 372.45, 36}
                                         : Box{407.27, 216, 344.8, 36};
      const int nav = p.add(Kind::kContainer, nav_box, "", row, header, false);
      for (int k = 0; k < 4; ++k) {
        const Link& link = page ? page_links[k] : design_links[k];
        p.add(Kind::kText, {link.x, 224, link.width, 20}, link.words, text_style("14px"), nav);
      }
      if (page && c.icon_added) {
        p.add(Kind::kImage, {751.72, 220, 28, 28}, "", box_style("transparent"), nav);
      }
      p.add(Kind::kText, {1134, 214, 114, 40}, "Start free", text_style("14px"), header);
      return p.named(prefix);
    };
    const Result r = compare_sides(side("e", false), side("d", true));
    std::vector<std::string> moves;
    for (const auto& diff : diffs_of(r)) {
      if (diff.ends_with(":x") || diff.ends_with(":y")) moves.push_back(diff);
    }
    EXPECT_EQ(moves, c.moves) << c.name << ": " << ::testing::PrintToString(diffs_of(r));
    EXPECT_EQ(r.extra.size(), c.extra) << c.name;
    EXPECT_TRUE(r.missing.empty()) << c.name;
  }
}

// A card that hugs its content lost its title, drawn in a row that paints nothing: the card is
// shorter by the row and the gap after it, which is the title's doing, and only the title is
// missing. A card as much shorter with nothing left out has changed its height.
TEST(CompareEngine, ACardShorterByARemovedTitleRowHasNotChangedItsHeight) {
  struct Case {
    const char* name;
    bool title_removed;
    std::vector<std::string> sizes;
  };
  const Case cases[] = {
      {"the title row left out", true, {}},
      {"nothing left out", false, {"6:height"}},
  };
  for (const Case& c : cases) {
    const auto side = [&](const std::string& prefix, bool page) {
      Page p;
      p.side.image_width = 1280;
      p.side.image_height = 800;
      add_texts_that_stay(p);
      auto card = box_style("rgb(255, 255, 255)", "12px");
      card["border"] = "1px solid rgb(229, 231, 235)";
      card["display"] = "flex";
      card["flex-direction"] = "column";
      card["gap"] = "12px";
      const double lost = page ? 38 : 0;
      const int box = p.add(Kind::kContainer, {136, 300, 320, 196 - lost}, "", card, -1);
      double y = 325;
      if (!page || !c.title_removed) {
        const int row =
            p.add(Kind::kContainer, {161, y, 270, 26}, "", box_style("transparent"), box, false);
        p.add(Kind::kText, {161, y, 73, 26}, "Starter", text_style("20px"), row);
        y += 38;
      }
      p.add(Kind::kText, {161, y, 50, 44}, "$9", text_style("36px"), box);
      y += 56;
      auto button = text_style("14px", "rgb(255, 255, 255)");
      button["background-color"] = "rgb(37, 99, 235)";
      p.add(Kind::kText, {161, y, 270, 42}, "Choose plan", button, box);
      return p.named(prefix);
    };
    const Result r = compare_sides(side("e", false), side("d", true));
    std::vector<std::string> sizes;
    for (const auto& diff : diffs_of(r)) {
      if (diff.ends_with(":height") || diff.ends_with(":width")) sizes.push_back(diff);
    }
    EXPECT_EQ(sizes, c.sizes) << c.name << ": " << ::testing::PrintToString(diffs_of(r));
    EXPECT_EQ(r.missing, c.title_removed ? std::vector<int>{8} : std::vector<int>{}) << c.name;
    EXPECT_TRUE(r.extra.empty()) << c.name;
  }
}

// A grid of three columns loses its third item: the items after it each move back one slot, the
// fourth from the second row up into the first, with its caption rewritten. The fourth item is
// the one its title says, its caption a text change; the third item is what is missing.
TEST(CompareEngine, AGridItemThatMovedUpIntoARemovedItemsSlotKeepsItsRewrittenCaption) {
  const char* titles[] = {"Insight detail love tasks",    "Design archive matters start",
                          "Export contact billing today", "Your profile way privacy",
                          "Product trial every launch",   "Plan tasks careers free"};
  const char* captions[] = {
      "Teams projects", "Blog sales data", "Contact export pricing", "Growth tasks features", "New",
      "Team invoices"};
  // Index of each item's container on the design side.
  std::vector<int> item_at;
  const auto side = [&](const std::string& prefix, bool page) {
    Page p;
    p.side.image_width = 1280;
    p.side.image_height = 800;
    add_texts_that_stay(p);
    const int grid =
        p.add(Kind::kContainer, {64, 200, 1152, 412}, "", box_style("transparent"), -1, false);
    int slot = 0;
    for (int k = 0; k < 6; ++k) {
      if (page && k == 2) continue;
      const double x = 64 + (slot % 3) * 392;
      const double y = 200 + (slot / 3) * 218;
      ++slot;
      if (!page) item_at.push_back(static_cast<int>(p.side.nodes.size()));
      const int item =
          p.add(Kind::kContainer, {x, y, 368, 194}, "", box_style("transparent"), grid, false);
      p.add(Kind::kImage, {x, y, 368, 140}, "", box_style("transparent"), item);
      p.add(Kind::kText, {x, y + 148, 210, 20}, titles[k], text_style("14px"), item);
      const std::string caption = page && k == 3 ? "Analytics" : captions[k];
      p.add(Kind::kText, {x, y + 175.5, page && k == 3 ? 64.0 : 148.0, 18}, caption,
            text_style("13px"), item);
    }
    return p.named(prefix);
  };
  const Side e = side("e", false);
  const Side d = side("d", true);
  const Result r = compare_sides(e, d);
  // The third item's image, title and caption (its container paints nothing).
  const std::vector<int> missing = {item_at[2] + 1, item_at[2] + 2, item_at[2] + 3};
  EXPECT_EQ(r.missing, missing);
  EXPECT_TRUE(r.extra.empty()) << ::testing::PrintToString(r.extra);
  const auto diffs = diffs_of(r);
  EXPECT_NE(std::find(diffs.begin(), diffs.end(), std::to_string(item_at[3] + 3) + ":text"),
            diffs.end())
      << ::testing::PrintToString(diffs);
  expect_sound_files(e, d, r);
}

// A painted text whose box is one line taller is a text whose words wrap onto one more line,
// unless it is a single-line field: a field made taller has another height.
TEST(CompareEngine, AFieldOneLineTallerHasAnotherHeight) {
  struct Case {
    const char* name;
    const char* page_tag;
    std::vector<std::string> heights;
  };
  const Case cases[] = {
      {"a field", "input", {"7:height"}},
      {"a painted note", "p", {}},
  };
  for (const Case& c : cases) {
    const auto side = [&](const std::string& prefix, bool page) {
      Page p;
      p.side.image_width = 1000;
      p.side.image_height = 600;
      add_texts_that_stay(p);
      const int form =
          p.add(Kind::kContainer, {64, 300, 510, 120}, "", box_style("transparent"), -1, false);
      auto field = text_style("14px");
      field["line-height"] = "16px";
      field["background-color"] = "rgb(249, 250, 251)";
      field["border"] = "1px solid rgb(209, 213, 219)";
      field["padding"] = "12px 12px 12px 12px";
      const int at =
          p.add(Kind::kText, {64, 300, 510, page ? 56.0 : 40.0}, "Jane Doe", field, form);
      if (page) p.side.nodes[static_cast<std::size_t>(at)].tag = c.page_tag;
      return p.named(prefix);
    };
    const Result r = compare_sides(side("e", false), side("d", true));
    std::vector<std::string> heights;
    for (const auto& diff : diffs_of(r)) {
      if (diff.ends_with(":height")) heights.push_back(diff);
    }
    EXPECT_EQ(heights, c.heights) << c.name;
  }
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

// Cards of one row all taller on the page, as the row stretched them to its tallest: whether the
// design declares the row (auto-layout) or its designer placed the cards side by side by hand, the
// height belongs to the row, not to each card.
TEST(CompareEngine, CardsOfARowPlacedByHandStretchWithTheRow) {
  const auto side = [](const std::string& prefix, bool declared, double card_height) {
    Page p;
    p.side.image_width = 1000;
    p.side.image_height = 500;
    auto row_style = box_style("transparent");
    if (declared) {
      row_style["display"] = "flex";
      row_style["flex-direction"] = "row";
      row_style["gap"] = "24px";
    }
    const int row = p.add(Kind::kContainer, {40, 100, 920, card_height}, "", row_style, -1, false);
    const char* titles[] = {"Revenue this month", "Active users", "Churn rate"};
    for (int i = 0; i < 3; ++i) {
      const double x = 40 + i * 312;
      const int card = p.add(Kind::kContainer, {x, 100, 288, card_height}, "",
                             box_style("rgb(255, 255, 255)", "12px"), row);
      // The first card's title wraps onto one more line on a taller row: that grew the row.
      const double wrapped = i == 0 ? card_height - 150 : 0;
      p.add(Kind::kText, {x + 24, 124, 200, 20 + wrapped}, titles[i], text_style("14px"), card);
      p.add(Kind::kText, {x + 24, 152 + wrapped, 120, 36}, std::to_string(1200 + i * 7),
            text_style("28px"), card);
    }
    add_texts_that_stay(p);
    return p.named(prefix);
  };
  for (const bool declared : {true, false}) {
    const Result r = compare_sides(side("e", declared, 150), side("d", true, 174));
    for (const auto& diff : diffs_of(r)) {
      EXPECT_EQ(diff.find(":height"), std::string::npos)
          << (declared ? "declared row: " : "placed by hand: ") << diff;
    }
  }
  // Cards that stand one above the other are no row: a taller card is a taller card.
  const auto column = [](const std::string& prefix, double card_height) {
    Page p;
    p.side.image_width = 1000;
    p.side.image_height = 800;
    const int holder = p.add(Kind::kContainer, {40, 100, 400, 2 * card_height + 24}, "",
                             box_style("transparent"), -1, false);
    for (int i = 0; i < 2; ++i) {
      const double y = 100 + i * (card_height + 24);
      const int card = p.add(Kind::kContainer, {40, y, 400, card_height}, "",
                             box_style("rgb(255, 255, 255)", "12px"), holder);
      p.add(Kind::kText, {64, y + 24, 200, 20}, i == 0 ? "First card" : "Second card",
            text_style("14px"), card);
    }
    add_texts_that_stay(p);
    return p.named(prefix);
  };
  const auto diffs = diffs_of(compare_sides(column("e", 150), column("d", 170)));
  EXPECT_NE(std::find(diffs.begin(), diffs.end(), "1:height"), diffs.end())
      << ::testing::PrintToString(diffs);
}

// A group's box is where its layers reach; the page's unpainted box around the same content may
// leave any room round it. The content is where it was: nothing moved.
TEST(CompareEngine, AGroupIsPlacedByWhatItHolds) {
  const auto side = [](const std::string& prefix, bool group, double shift,
                       double text_shift = 0) {
    Page p;
    p.side.image_width = 1000;
    p.side.image_height = 400;
    const Box holder = group ? Box{100 + shift, 100, 300, 48} : Box{76, 88, 372, 72};
    const int link = p.add(Kind::kContainer, holder, "", box_style("transparent"), -1, false);
    if (group) p.side.nodes[static_cast<std::size_t>(link)].type = "GROUP";
    p.add(Kind::kImage, {100 + shift, 112, 24, 24}, "", box_style("transparent"), link);
    p.add(Kind::kText, {136 + shift + text_shift, 100 + text_shift, 264, 48},
          "Settings and preferences", text_style("16px"), link);
    add_texts_that_stay(p);
    return p.named(prefix);
  };
  EXPECT_TRUE(diffs_of(compare_sides(side("e", true, 0), side("d", false, 0))).empty())
      << ::testing::PrintToString(diffs_of(compare_sides(side("e", true, 0), side("d", false, 0))));
  // What it holds moved: that shows.
  const auto diffs = diffs_of(compare_sides(side("e", true, 60), side("d", false, 0)));
  EXPECT_FALSE(diffs.empty());
  // One layer moved on its own, the others stayed: that layer moved, not the group.
  const auto one_moved = diffs_of(compare_sides(side("e", true, 0, 16), side("d", false, 0)));
  EXPECT_NE(std::find(one_moved.begin(), one_moved.end(), "2:x"), one_moved.end())
      << ::testing::PrintToString(one_moved);
  EXPECT_NE(std::find(one_moved.begin(), one_moved.end(), "2:y"), one_moved.end())
      << ::testing::PrintToString(one_moved);
  for (const char* group_moved : {"0:x", "0:y"}) {
    EXPECT_EQ(std::find(one_moved.begin(), one_moved.end(), group_moved), one_moved.end())
        << group_moved << " " << ::testing::PrintToString(one_moved);
  }
  // The page paints its box: the fill shows, the group's extent is no size to hold against it.
  Side painted = side("d", false, 0);
  painted.nodes[0].style["background-color"] = "rgb(239, 246, 255)";
  painted.nodes[0].visual = true;
  const auto fill_diffs = diffs_of(compare_sides(side("e", true, 0), painted));
  EXPECT_NE(std::find(fill_diffs.begin(), fill_diffs.end(), "0:background-color"),
            fill_diffs.end())
      << ::testing::PrintToString(fill_diffs);
  for (const char* size : {"0:width", "0:height"}) {
    EXPECT_EQ(std::find(fill_diffs.begin(), fill_diffs.end(), size), fill_diffs.end()) << size;
  }
  // A group of one card in a page section as wide as the page: the card places it.
  const auto lone = [](const std::string& prefix, bool group) {
    Page p;
    p.side.image_width = 1000;
    p.side.image_height = 600;
    const Box holder = group ? Box{64, 100, 400, 300} : Box{0, 80, 1000, 340};
    const int wrap = p.add(Kind::kContainer, holder, "", box_style("transparent"), -1, false);
    if (group) p.side.nodes[static_cast<std::size_t>(wrap)].type = "GROUP";
    const int card = p.add(Kind::kContainer, {64, 100, 400, 300}, "",
                           box_style("rgb(255, 255, 255)", "12px"), wrap);
    p.add(Kind::kText, {88, 124, 200, 28}, "Account settings", text_style("20px"), card);
    add_texts_that_stay(p);
    return p.named(prefix);
  };
  const auto lone_diffs = diffs_of(compare_sides(lone("e", true), lone("d", false)));
  EXPECT_TRUE(lone_diffs.empty()) << ::testing::PrintToString(lone_diffs);
  // The page paints its section: its fill shows; its edges are no place of the group's.
  Side painted_section = lone("d", false);
  painted_section.nodes[0].style["background-color"] = "rgb(219, 234, 254)";
  painted_section.nodes[0].visual = true;
  const auto section_diffs = diffs_of(compare_sides(lone("e", true), painted_section));
  EXPECT_EQ(section_diffs, std::vector<std::string>{"0:background-color"})
      << ::testing::PrintToString(section_diffs);
}

// A stat card's badge replaced by a button in its slot: the button is twice as high, padded
// round one word, and is no badge rewritten onto two lines.
TEST(CompareEngine, APaddedButtonInABadgesSlotIsNoRewrittenBadge) {
  const auto side = [](const std::string& prefix, bool replaced) {
    Page p;
    p.side.image_width = 1000;
    p.side.image_height = 400;
    const int card = p.add(Kind::kContainer, {64, 200, 260, 150}, "",
                           box_style("rgb(255, 255, 255)", "12px"), -1);
    p.add(Kind::kText, {89, 225, 210, 18}, "Churn", text_style("14px"), card);
    p.add(Kind::kText, {89, 255, 87, 36}, "68.7k", text_style("28px"), card);
    const int line =
        p.add(Kind::kContainer, {89, 303, 210, 42}, "", box_style("transparent"), card, false);
    if (replaced) {
      auto button = text_style("14px");
      button["background-color"] = "rgb(255, 255, 255)";
      button["border"] = "1px solid rgb(209, 213, 219)";
      button["border-radius"] = "8px";
      button["line-height"] = "20px";
      p.add(Kind::kText, {89, 303, 105, 42}, "Upgrade", button, line);
    } else {
      auto badge = text_style("12px", "rgb(55, 65, 81)");
      badge["background-color"] = "rgb(243, 244, 246)";
      badge["border-radius"] = "11px";
      badge["line-height"] = "18px";
      p.add(Kind::kText, {89, 303, 49, 22}, "+1%", badge, line);
    }
    p.add(Kind::kText, {200, 316, 82, 16}, "vs last month", text_style("12px"), line);
    add_texts_that_stay(p);
    return p.named(prefix);
  };
  const Side e = side("e", false);
  const Side d = side("d", true);
  const Result r = compare_sides(e, d);
  ASSERT_EQ(r.missing.size(), 1u) << ::testing::PrintToString(diffs_of(r));
  EXPECT_EQ(e.nodes[static_cast<std::size_t>(r.missing[0])].text, "+1%");
  ASSERT_EQ(r.extra.size(), 1u);
  EXPECT_EQ(d.nodes[static_cast<std::size_t>(r.extra[0])].text, "Upgrade");
}

// A design group has no edges of its own: its first layer is placed by what comes before the
// group. Above it a paragraph grew by a line, so the drop zone that opens the group is 12px lower
// and, grown by an added icon, pushes the row after it further still: the drop zone kept its
// place.
TEST(CompareEngine, AGroupsFirstLayerIsPlacedByWhatComesBeforeTheGroup) {
  const auto side = [](const std::string& prefix, bool page) {
    Page p;
    p.side.image_width = 1000;
    p.side.image_height = 600;
    const double grew = page ? 12 : 0;
    p.add(Kind::kText, {64, 100, 512, 40 + grew}, "Upload the files your team will review",
          text_style("16px"), -1);
    const int group = page ? p.add(Kind::kContainer, {0, 140 + grew, 640, 328}, "",
                                   box_style("transparent"), -1, false)
                           : p.add(Kind::kContainer, {64, 160, 512, 238}, "",
                                   box_style("transparent"), -1, false);
    if (!page) p.side.nodes[static_cast<std::size_t>(group)].type = "GROUP";
    const double zone_y = 160 + grew;
    const double added = page ? 26 : 0;
    auto zone_style = box_style("rgb(249, 250, 251)", "12px");
    zone_style["border"] = "1px dashed rgb(209, 213, 219)";
    const int zone = p.add(Kind::kContainer, {64, zone_y, 512, 164 + added}, "", zone_style, group);
    p.add(Kind::kImage, {298, zone_y + 34, 44, 44}, "", box_style("rgb(238, 242, 255)", "22px"),
          zone);
    if (page) p.add(Kind::kImage, {311, zone_y + 86, 18, 18}, "", box_style("transparent"), zone);
    p.add(Kind::kText, {195, zone_y + 86 + added, 250, 20}, "Click to upload or drag and drop",
          text_style("14px"), zone);
    const int row = p.add(Kind::kContainer, {64, zone_y + 180 + added, 512, 58}, "",
                          box_style("rgb(255, 255, 255)", "8px"), group);
    p.add(Kind::kText, {113, zone_y + 199 + added, 300, 20}, "quarterly-report.pdf",
          text_style("14px"), row);
    p.add(Kind::kText, {450, zone_y + 199 + added, 100, 20}, "2.4 MB", text_style("14px"), row);
    p.add(Kind::kText, {64, zone_y + 270 + added, 512, 20}, "Files are kept for thirty days",
          text_style("14px"), -1);
    p.add(Kind::kText, {64, zone_y + 300 + added, 512, 20}, "Shared with everyone on the plan",
          text_style("14px"), -1);
    p.add(Kind::kText, {64, zone_y + 330 + added, 512, 20}, "Removed files can be restored",
          text_style("14px"), -1);
    return p.named(prefix);
  };
  const Result r = compare_sides(side("e", false), side("d", true));
  const auto diffs = diffs_of(r);
  EXPECT_EQ(std::find(diffs.begin(), diffs.end(), "2:y"), diffs.end())
      << ::testing::PrintToString(diffs);
  EXPECT_EQ(r.extra.size(), 1u) << "the added icon";
}

// The design draws a table cell and its number as one painted text; the page left the cell's rule
// out, so it holds the cell apart from the number centred in it. The design's text is that cell:
// the rule left out is its one difference, and the number is found through it.
TEST(CompareEngine, ACellThatLostItsRuleIsStillTheCellOfItsWords) {
  const auto side = [](const std::string& prefix, bool page) {
    Page p;
    p.side.image_width = 1000;
    p.side.image_height = 400;
    const int row =
        p.add(Kind::kContainer, {64, 200, 720, 46}, "", box_style("transparent"), -1, false);
    auto ruled = text_style("14px");
    ruled["border-bottom"] = "1px solid rgb(243, 244, 246)";
    ruled["border"] = "1px solid rgb(243, 244, 246)";
    p.add(Kind::kText, {64, 200, 390, 46}, "Team members", ruled, row);
    if (page) {
      const int cell =
          p.add(Kind::kContainer, {454, 200, 176, 46}, "", box_style("transparent"), row, false);
      p.add(Kind::kText, {533, 213, 18, 20}, "3", text_style("14px"), cell);
    } else {
      auto centred = ruled;
      centred["text-align"] = "center";
      p.add(Kind::kText, {454, 200, 176, 46}, "3", centred, row);
    }
    add_texts_that_stay(p);
    Side side = p.named(prefix);
    if (!page) side.nodes[2].sources.push_back("cell words");
    return side;
  };
  const Side e = side("e", false);
  const Side d = side("d", true);
  const Result r = compare_sides(e, d);
  EXPECT_TRUE(r.missing.empty());
  EXPECT_TRUE(r.extra.empty()) << "the number is found through its cell";
  const auto cell = std::find_if(r.matches.begin(), r.matches.end(),
                                 [](const Match& m) { return m.expected == 2; });
  ASSERT_NE(cell, r.matches.end());
  EXPECT_EQ(cell->delivered, 2) << "the cell pairs with the cell";
  EXPECT_EQ(diffs_of(r), std::vector<std::string>({"2:border"}))
      << ::testing::PrintToString(diffs_of(r));
}

// A row of links the design grouped, the first of which the page set off from its place without
// pushing the others (a relative offset): the link moved, the group around them did not, though
// both its edges moved (the last link's box set wider than its words).
TEST(CompareEngine, AGroupStaysWhereItsLayersStayWhenItsFirstOneMovesAlone) {
  struct Case {
    const char* name;
    double first_shift;
    double others_shift;
  };
  const Case cases[] = {
      {"first link set off", 8, 0},
      {"first link set off, words measured apart", 8, 1.5},
      {"first link set off, the others by a little", 8, -2},
  };
  for (const auto& c : cases) {
    const auto side = [](const std::string& prefix, bool group, double first, double others) {
      Page p;
      p.side.image_width = 1280;
      p.side.image_height = 400;
      auto row_style = box_style("transparent");
      if (!group) {
        row_style["display"] = "flex";
        row_style["flex-direction"] = "row";
        row_style["gap"] = "28px";
      }
      // The page's row is centred in its line and its links padded: its box reaches past them,
      // and a link set off widens it on both sides.
      const Box box = group
                          ? Box{400 + first, 124, 400 + others - first, 20}
                          : Box{388 + others - (first - others) / 2, 116, 404 + first - others, 36};
      const int row = p.add(Kind::kContainer, box, "", row_style, -1, false);
      if (group) p.side.nodes[static_cast<std::size_t>(row)].type = "GROUP";
      const char* links[] = {"Docs", "Pricing", "Product", "Company"};
      for (int i = 0; i < 4; ++i) {
        const double x = 400 + 100 * i + (i == 0 ? first : others);
        // The design sets its last link in a box wider than its words.
        const double width = group && i == 3 ? 80 : 60;
        p.add(Kind::kText, {x, 124, width, 20}, links[i], text_style("14px"), row);
      }
      add_texts_that_stay(p);
      return p.named(prefix);
    };
    const auto diffs = diffs_of(
        compare_sides(side("e", true, 0, 0), side("d", false, c.first_shift, c.others_shift)));
    EXPECT_EQ(std::find(diffs.begin(), diffs.end(), "0:x"), diffs.end())
        << c.name << ": the group stayed " << ::testing::PrintToString(diffs);
    EXPECT_NE(std::find(diffs.begin(), diffs.end(), "1:x"), diffs.end())
        << c.name << ": the first link moved " << ::testing::PrintToString(diffs);
  }
}

// A design whose items were placed by hand declares no gap or alignment; the page's flex line
// does. A changed gap shows as every space between the items changed by one amount, a line
// that packs items its design spread out as another alignment; the same placement is no
// difference, and neither is a line the page spreads as its design did.
TEST(CompareEngine, HandPlacedItemsTellTheGapAndAlignmentOfTheirLine) {
  struct Line {
    double gap;           // the page's declared gap
    const char* justify;  // the page's declared alignment
    double first;         // where the first item starts
    double space;         // the space between items as they stand
  };
  const auto side = [](const std::string& prefix, bool declared, const Line& line) {
    Page p;
    p.side.image_width = 1000;
    p.side.image_height = 400;
    auto style = box_style("transparent");
    if (declared) {
      style["display"] = "flex";
      style["flex-direction"] = "row";
      style["gap"] = std::to_string(static_cast<int>(line.gap)) + "px";
      style["justify-content"] = line.justify;
      style["padding"] = "0px 24px 0px 24px";
    }
    const int row = p.add(Kind::kContainer, {40, 100, 920, 60}, "", style, -1, false);
    double x = line.first;
    const char* labels[] = {"Overview", "Reports", "Settings"};
    for (const char* label : labels) {
      auto tab = text_style("16px", "rgb(255, 255, 255)");
      tab["background-color"] = "rgb(37, 99, 235)";
      p.add(Kind::kText, {x, 110, 120, 40}, label, tab, row);
      x += 120 + line.space;
    }
    add_texts_that_stay(p);
    return p.named(prefix);
  };
  struct Case {
    const char* name;
    Line design;
    Line page;
    const char* expected;  // the one difference of the row (node 0), or none
  };
  const Case cases[] = {
      {"same gap", {0, "", 64, 16}, {16, "flex-start", 64, 16}, nullptr},
      {"gap grown", {0, "", 64, 16}, {40, "flex-start", 64, 40}, "0:gap"},
      // Spaces grown by more than the page's whole gap were not grown by it.
      {"spaces grown beyond the gap", {0, "", 64, 16}, {4, "flex-start", 64, 40}, nullptr},
      {"spread alike", {0, "", 64, 256}, {0, "space-between", 64, 256}, nullptr},
      {"spread, then packed", {0, "", 64, 256}, {0, "flex-start", 64, 0}, "0:justify-content"},
  };
  for (const auto& c : cases) {
    const Result r = compare_sides(side("e", false, c.design), side("d", true, c.page));
    std::vector<std::string> row_diffs;
    for (const auto& diff : diffs_of(r)) {
      if (diff.rfind("0:", 0) == 0) row_diffs.push_back(diff);
    }
    if (c.expected == nullptr) {
      EXPECT_TRUE(row_diffs.empty()) << c.name << ": " << ::testing::PrintToString(row_diffs);
    } else {
      EXPECT_EQ(row_diffs, std::vector<std::string>{c.expected}) << c.name;
    }
  }
}

// A list item the design placed by hand: a tick centred beside words that wrap onto two lines
// there and fit one line on the page. Centred in its shorter row, the tick has not moved; a tick
// pushed below it has.
TEST(CompareEngine, AnItemCentredByHandStaysCentredAsItsHolderChanges) {
  struct Case {
    const char* name;
    double tick_y;  // on the page
    bool moved;
  };
  const Case cases[] = {{"centred in the shorter row", 905, false},
                        {"pushed below the row", 925, true}};
  for (const auto& c : cases) {
    const auto side = [](const std::string& prefix, bool design, double tick_y) {
      Page p;
      p.side.image_width = 1000;
      p.side.image_height = 1200;
      auto row_style = box_style("transparent");
      if (!design) {
        row_style["display"] = "flex";
        row_style["flex-direction"] = "row";
        row_style["align-items"] = "center";
        row_style["gap"] = "8px";
      }
      const double height = design ? 40 : 20;
      const int row = p.add(Kind::kContainer, {506, 903, 268, height}, "", row_style, -1, false);
      p.add(Kind::kImage, {506, tick_y, 16, 16}, "", box_style("transparent"), row);
      p.add(Kind::kText, {530, 903, 244, height}, "Invoices workflow launch analytics",
            text_style("14px"), row);
      add_texts_that_stay(p);
      return p.named(prefix);
    };
    const auto diffs = diffs_of(compare_sides(side("e", true, 915), side("d", false, c.tick_y)));
    const bool moved = std::find(diffs.begin(), diffs.end(), "1:y") != diffs.end();
    EXPECT_EQ(moved, c.moved) << c.name << ": " << ::testing::PrintToString(diffs);
  }
}

// The page wraps a card in a section of its own that the design has no frame for. A band across
// the page filled with what shows behind it anyway (white on a white page) shows nothing: it is
// no extra element, nor missing where only the design has it. One that shows (another fill, a
// border, a shadow) is, and so is a narrower box (a card, held apart by its corners).
TEST(CompareEngine, ABoxFilledLikeItsBackdropIsNeitherMissingNorExtra) {
  struct Case {
    const char* name;
    std::string fill;
    std::string border;
    std::string shadow;
    std::string page_fill;  // behind everything
    bool reported;
    double width = 1280;
  };
  const Case cases[] = {
      {"white on white", "rgb(255, 255, 255)", "0px none", "none", "", false},
      {"grey on white", "rgb(249, 250, 251)", "0px none", "none", "", true},
      {"white with a border", "rgb(255, 255, 255)", "1px solid rgb(229, 231, 235)", "none", "",
       true},
      {"white with a shadow", "rgb(255, 255, 255)", "0px none",
       "rgba(15, 23, 42, 0.08) 0px 4px 12px 0px", "", true},
      {"grey on a grey page", "rgb(249, 250, 251)", "0px none", "none", "rgb(249, 250, 251)",
       false},
      {"a white card on white", "rgb(255, 255, 255)", "0px none", "none", "", true, 720},
  };
  for (const auto& c : cases) {
    const auto side = [&](const std::string& prefix, bool section) {
      Page p;
      p.side.image_width = 1280;
      p.side.image_height = 900;
      int holder = -1;
      if (!c.page_fill.empty()) {
        holder = p.add(Kind::kContainer, {0, 0, 1280, 900}, "", box_style(c.page_fill), -1, false);
      }
      if (section) {
        auto style = box_style(c.fill);
        style["border"] = c.border;
        style["box-shadow"] = c.shadow;
        holder = p.add(Kind::kContainer, {0, 200, c.width, 400}, "", style, holder);
      }
      const int card = p.add(Kind::kContainer, {64, 232, 560, 336}, "",
                             box_style("rgb(238, 242, 255)", "12px"), holder);
      p.add(Kind::kText, {89, 257, 300, 28}, "Account settings", text_style("20px"), card);
      add_texts_that_stay(p);
      return p.named(prefix);
    };
    // The section only on the page: extra; only in the design: missing.
    const Result extra = compare_sides(side("e", false), side("d", true));
    EXPECT_EQ(!extra.extra.empty(), c.reported)
        << c.name << ": extra " << ::testing::PrintToString(extra.extra);
    const Result missing = compare_sides(side("e", true), side("d", false));
    EXPECT_EQ(!missing.missing.empty(), c.reported)
        << c.name << ": missing " << ::testing::PrintToString(missing.missing);
  }
}

// A column of copy centred beside an image lost its first line (an eyebrow): it is shorter by that
// line and its gap, and stays centred, so its top moved down by half of that. Its top has not
// moved on its own, whether the design centred it by its layout or by hand; a column further
// down has.
TEST(CompareEngine, ACentredColumnThatLostAnItemStaysCentred) {
  struct Case {
    const char* name;
    bool hand_placed;
    double further;  // how much further down the page's column stands
    bool moved;
  };
  const Case cases[] = {
      {"centred by its layout", false, 0, false},
      {"centred by hand", true, 0, false},
      {"further down", false, 20, true},
  };
  for (const auto& c : cases) {
    const auto side = [&](const std::string& prefix, bool design) {
      Page p;
      p.side.image_width = 1280;
      p.side.image_height = 700;
      auto row_style = box_style("transparent");
      if (design && c.hand_placed) {
        row_style.erase("display");
      } else {
        row_style["display"] = "flex";
        row_style["flex-direction"] = "row";
        row_style["align-items"] = "center";
      }
      const int row = p.add(Kind::kContainer, {0, 100, 1280, 416}, "", row_style, -1, false);
      p.add(Kind::kImage, {64, 148, 480, 320}, "", box_style("rgb(229, 231, 235)"), row);
      auto column_style = box_style("transparent");
      column_style["display"] = "flex";
      column_style["flex-direction"] = "column";
      column_style["gap"] = "16px";
      const double top = design ? 176 : 193 + c.further;
      const int column = p.add(Kind::kContainer, {592, top, 624, design ? 264.0 : 230.0}, "",
                               column_style, row, false);
      double y = top;
      if (design) {
        p.add(Kind::kText, {592, y, 168, 18}, "Why teams switch", text_style("13px"), column);
        y += 34;
      }
      p.add(Kind::kText, {592, y, 624, 80}, "Plans, invoices and reports in one calm place",
            text_style("32px"), column);
      p.add(Kind::kText, {592, y + 96, 624, 78}, "Everything your team needs to bill on time",
            text_style("16px"), column);
      auto button = text_style("14px", "rgb(255, 255, 255)");
      button["background-color"] = "rgb(79, 70, 229)";
      p.add(Kind::kText, {592, y + 190, 128, 40}, "Learn more", button, column);
      add_texts_that_stay(p);
      return p.named(prefix);
    };
    const Result r = compare_sides(side("e", true), side("d", false));
    const auto diffs = diffs_of(r);
    const bool moved = std::find(diffs.begin(), diffs.end(), "2:y") != diffs.end();
    EXPECT_EQ(moved, c.moved) << c.name << ": " << ::testing::PrintToString(diffs);
  }
}

// A footer follows the section above it up when the section got shorter; a cookie bar the design
// lists between them, though it stands at the top of the window, is no neighbour of the footer's
// in the flow. A footer further up has moved.
TEST(CompareEngine, AFooterFollowsTheSectionAboveItNotABarListedBetween) {
  struct Case {
    const char* name;
    double further_up;
    bool moved;
  };
  const Case cases[] = {{"follows the section", 0, false}, {"further up", 24, true}};
  for (const auto& c : cases) {
    const auto side = [&](const std::string& prefix, bool page) {
      Page p;
      p.side.image_width = 1000;
      p.side.image_height = 800;
      const double shorter = page ? 20 : 0;
      const int section = p.add(Kind::kContainer, {0, 200, 1000, 200 - shorter}, "",
                                box_style("rgb(238, 242, 255)"), -1);
      p.add(Kind::kText, {64, 240, 400, 32}, "Plans for every team", text_style("24px"), section);
      auto bar_style = box_style("rgb(255, 255, 255)", "12px");
      bar_style["border"] = "1px solid rgb(229, 231, 235)";
      const int bar = p.add(Kind::kContainer, {24, 100, 952, 60}, "", bar_style, -1);
      p.add(Kind::kText, {48, 120, 500, 20}, "We use cookies to improve your visit",
            text_style("14px"), bar);
      const double footer_y = 432 - shorter - (page ? c.further_up : 0);
      const int footer = p.add(Kind::kContainer, {0, footer_y, 1000, 120}, "",
                               box_style("rgb(249, 250, 251)"), -1);
      p.add(Kind::kText, {64, footer_y + 40, 300, 20}, "© 2026 Nimbus Inc.", text_style("14px"),
            footer);
      p.add(Kind::kText, {64, 40, 300, 20}, "Home / Pricing", text_style("14px"), -1);
      return p.named(prefix);
    };
    const auto diffs = diffs_of(compare_sides(side("e", false), side("d", true)));
    const bool moved = std::find(diffs.begin(), diffs.end(), "4:y") != diffs.end();
    EXPECT_EQ(moved, c.moved) << c.name << ": " << ::testing::PrintToString(diffs);
  }
}

// A section holding a quote card, where the page's card came out much shorter than its words
// and its section about as tall as the design's card: by size alone the design's card would be
// the page's section and the section the card. Containers nest alike on both sides: the section
// is the section, the card the card.
TEST(CompareEngine, ASectionAndItsCardAreNotExchanged) {
  const auto side = [](const std::string& prefix, bool page) {
    Page p;
    p.side.image_width = 1280;
    p.side.image_height = 900;
    const int section = p.add(Kind::kContainer, {0, 431, 1280, page ? 146.0 : 254.0}, "",
                              box_style(page ? "rgb(249, 250, 251)" : "transparent"), -1, page);
    auto card_style = box_style("rgb(255, 255, 255)", "12px");
    card_style["border"] = "1px solid rgb(229, 231, 235)";
    card_style["box-shadow"] = "rgba(15, 23, 42, 0.08) 0px 4px 12px 0px";
    const int card =
        p.add(Kind::kContainer, {320, 479, 640, page ? 50.0 : 158.0}, "", card_style, section);
    p.add(Kind::kText, {345, 504, 590, 56}, "Matters pricing contact review settings for teams",
          text_style("18px"), card);
    add_texts_that_stay(p);
    return p.named(prefix);
  };
  const Side e = side("e", false);
  const Side d = side("d", true);
  const Result r = compare_sides(e, d);
  int checked = 0;
  for (const Match& m : r.matches) {
    if (m.expected == 0 || m.expected == 1) {
      EXPECT_EQ(m.delivered, m.expected) << "design " << m.expected;
      ++checked;
    }
  }
  EXPECT_EQ(checked, 2) << "both paired";
}

// Footer columns titled with the same word as one of their links ("Product" three times). The
// page left out the first column, so the others slid into its place, and rewrote the last
// column's title, which now wraps onto two lines and pushes its links down: the page's
// "Product" link is the design's link, set like it, not the column's title.
TEST(CompareEngine, RepeatedWordsPairWithTheOneSetLikeThem) {
  const auto side = [](const std::string& prefix, bool page) {
    Page p;
    p.side.image_width = 1000;
    p.side.image_height = 400;
    auto row_style = box_style("transparent");
    row_style["display"] = "flex";
    row_style["flex-direction"] = "row";
    row_style["gap"] = "32px";
    const int row = p.add(Kind::kContainer, {64, 100, 664, 96}, "", row_style, -1, false);
    auto column_style = box_style("transparent");
    column_style["display"] = "flex";
    column_style["flex-direction"] = "column";
    column_style["gap"] = "8px";
    auto title = text_style("14px");
    title["font-weight"] = "600";
    auto link = text_style("14px", "rgb(107, 114, 128)");
    link["font-weight"] = "400";
    link["text-decoration"] = "underline";
    const char* links[][2] = {{"Insight learn", "Projects schedule"},
                              {"Billing", "Way launch"},
                              {"Product", "Tasks learn"}};
    for (int c = page ? 1 : 0; c < 3; ++c) {
      const double x = 64 + 232.0 * (page ? c - 1 : c);
      const int column = p.add(Kind::kContainer, {x, 100, 200, 96}, "", column_style, row, false);
      const bool rewritten = page && c == 2;
      p.add(Kind::kText, {x, 100, rewritten ? 200.0 : 62.0, rewritten ? 40.0 : 20.0},
            rewritten ? "Terms pricing start import" : "Product", title, column);
      const double push = rewritten ? 20 : 0;
      for (int k = 0; k < 2; ++k) {
        p.add(Kind::kText, {x, 128 + 28.0 * k + push, page ? 200.0 : 60.0, 20}, links[c][k], link,
              column);
      }
    }
    add_texts_that_stay(p);
    return p.named(prefix);
  };
  const Side e = side("e", false);
  const Side d = side("d", true);
  const Result r = compare_sides(e, d);
  // Design: the row, then three columns of title and two links; the last column's link is 11.
  int link = -1;
  for (std::size_t i = 0; i < d.nodes.size(); ++i) {
    if (d.nodes[i].text == "Product" && d.nodes[i].style.at("font-weight") == "400") {
      link = static_cast<int>(i);
    }
  }
  ASSERT_GE(link, 0);
  bool paired = false;
  for (const Match& m : r.matches) {
    if (m.delivered != link) continue;
    paired = true;
    EXPECT_EQ(m.expected, 11) << "the page's Product link";
  }
  EXPECT_TRUE(paired);
}

// A footer below a section the design drew as a group of its cards (no box of its own) and the
// page as a padded box round them: when the cards end higher, the footer follows them up; the
// section's padding is the same on both sides. A footer further off has moved.
TEST(CompareEngine, AnElementBelowAGroupFollowsWhereTheGroupsLayersEnd) {
  struct Case {
    const char* name;
    double cards_shorter;
    double footer_off;
    bool moved;
  };
  const Case cases[] = {
      {"cards as tall", 0, 0, false},
      {"cards shorter, footer follows", 46, 0, false},
      {"cards shorter, footer further up", 46, 20, true},
  };
  for (const auto& c : cases) {
    const auto side = [](const std::string& prefix, bool design, double shorter, double off) {
      Page p;
      p.side.image_width = 1000;
      p.side.image_height = 800;
      const Box section = design ? Box{64, 100, 872, 300} : Box{0, 52, 1000, 396 - shorter};
      const int holder = p.add(Kind::kContainer, section, "", box_style("transparent"), -1, false);
      if (design) p.side.nodes[static_cast<std::size_t>(holder)].type = "GROUP";
      for (int i = 0; i < 2; ++i) {
        const double x = 64 + 472.0 * i;
        const int card = p.add(Kind::kContainer, {x, 100, 400, 300 - shorter}, "",
                               box_style("rgb(255, 255, 255)", "12px"), holder);
        p.add(Kind::kText, {x + 24, 124, 352, 28}, i == 0 ? "Release notes" : "Pricing update",
              text_style("20px"), card);
      }
      auto footer_style = box_style("rgb(249, 250, 251)");
      const int footer =
          p.add(Kind::kContainer, {0, 448 - shorter - off, 1000, 120}, "", footer_style, -1);
      p.add(Kind::kText, {64, 488 - shorter - off, 300, 20}, "© 2026 Nimbus Inc.",
            text_style("14px"), footer);
      add_texts_that_stay(p);
      return p.named(prefix);
    };
    const Side e = side("e", true, 0, 0);
    const Side d = side("d", false, c.cards_shorter, c.footer_off);
    const auto diffs = diffs_of(compare_sides(e, d));
    const bool moved = std::find(diffs.begin(), diffs.end(), "5:y") != diffs.end();
    EXPECT_EQ(moved, c.moved) << c.name << ": " << ::testing::PrintToString(diffs);
  }
}

// Containers nest alike on both sides. The design groups two footer columns; the page has no
// box for that group, but lists the links of one column in a list of their own. The group holds
// those links and more: it is not that list, which is one of its columns' parts.
TEST(CompareEngine, AGroupDoesNotPairWithAListInsideOneOfItsColumns) {
  const auto side = [](const std::string& prefix, bool design) {
    Page p;
    p.side.image_width = 1000;
    p.side.image_height = 400;
    auto row_style = box_style("transparent");
    row_style["display"] = "flex";
    row_style["flex-direction"] = "row";
    row_style["gap"] = "32px";
    const int row = p.add(Kind::kContainer, {64, 100, 664, 132}, "", row_style, -1, false);
    int holder = row;
    if (design) {
      holder =
          p.add(Kind::kContainer, {64, 100, 432, 132}, "", box_style("transparent"), row, false);
      p.side.nodes[static_cast<std::size_t>(holder)].type = "GROUP";
    }
    auto column_style = box_style("transparent");
    column_style["display"] = "flex";
    column_style["flex-direction"] = "column";
    column_style["gap"] = "8px";
    const int first = p.add(Kind::kContainer, {64, 100, 200, 132}, "", column_style, holder, false);
    p.add(Kind::kText, {64, 100, 200, 20}, "Company", text_style("14px"), first);
    p.add(Kind::kText, {64, 128, 200, 20}, "About us", text_style("14px"), first);
    const int second =
        p.add(Kind::kContainer, {296, 100, 200, 132}, "", column_style, holder, false);
    p.add(Kind::kText, {296, 100, 200, 20}, "Product", text_style("14px"), second);
    int links = second;
    if (!design) {
      links =
          p.add(Kind::kContainer, {296, 128, 200, 48}, "", box_style("transparent"), second, false);
    }
    p.add(Kind::kText, {296, 128, 200, 20}, "Sales archive", text_style("14px"), links);
    p.add(Kind::kText, {296, 156, 200, 20}, "Billing plans", text_style("14px"), links);
    const int third = p.add(Kind::kContainer, {528, 100, 200, 132}, "", column_style, row, false);
    p.add(Kind::kText, {528, 100, 200, 20}, "Legal", text_style("14px"), third);
    p.add(Kind::kText, {528, 128, 200, 20}, "Privacy", text_style("14px"), third);
    add_texts_that_stay(p);
    return p.named(prefix);
  };
  const Side e = side("e", true);
  const Side d = side("d", false);
  const Result r = compare_sides(e, d);
  for (const Match& m : r.matches) {
    EXPECT_FALSE(m.expected == 1 && m.delivered == 6) << "the group paired with the list";
    if (m.expected == 5) {
      EXPECT_EQ(m.delivered, 4) << "the second column";
    }
  }
  EXPECT_TRUE(diffs_of(r).empty()) << ::testing::PrintToString(diffs_of(r));
}

// A design whose items were placed by hand shows its alignment by where they stand inside its box
// (less the page's padding): spread to both ends, centred, at the start. A page that places the
// same items otherwise has another alignment; spaces a little wider than the page's gap, or
// items moved by a changed padding, are no alignment.
TEST(CompareEngine, HandPlacedItemsTellTheAlignmentOfTheirLineByWhereTheyStand) {
  struct Line {
    double first;         // where the first item starts, from the row's start at x 40
    double space;         // between items
    double top;           // the items' top, from the row's top at y 100 (the row is 80 high)
    const char* padding;  // the page's
    const char* justify;
    const char* align;
    double width = 120;    // each item's
    bool grouped = false;  // the first two items drawn as a group of their own
  };
  const auto side = [](const std::string& prefix, bool declared, const Line& line) {
    Page p;
    p.side.image_width = 1000;
    p.side.image_height = 400;
    auto style = box_style("rgb(249, 250, 251)");
    if (declared) {
      style["display"] = "flex";
      style["flex-direction"] = "row";
      style["gap"] = "12px";
      style["justify-content"] = line.justify;
      style["align-items"] = line.align;
      style["padding"] = line.padding;
    }
    const int row = p.add(Kind::kContainer, {40, 100, 920, 80}, "", style, -1);
    const double x0 = 40 + line.first;
    int group = row;
    if (line.grouped) {
      group = p.add(Kind::kContainer,
                    {x0, 100 + line.top, 2 * line.width + line.space, 40}, "",
                    box_style("transparent"), row, false);
      p.side.nodes[static_cast<std::size_t>(group)].type = "GROUP";
    }
    double x = x0;
    const char* labels[] = {"Overview", "Reports", "Settings"};
    for (int i = 0; i < 3; ++i) {
      auto tab = text_style("16px", "rgb(255, 255, 255)");
      tab["background-color"] = "rgb(37, 99, 235)";
      p.add(Kind::kText, {x, 100 + line.top, line.width, 40}, labels[i], tab, i < 2 ? group : row);
      x += line.width + line.space;
    }
    add_texts_that_stay(p);
    return p.named(prefix);
  };
  const char* pad = "0px 24px 0px 24px";
  struct Case {
    const char* name;
    Line design;
    Line page;
    const char* expected;  // the row's one alignment difference, or none
  };
  const Case cases[] = {
      {"spread alike", {24, 256, 20}, {24, 256, 20, pad, "space-between", "center"}, nullptr},
      {"spread, then packed", {24, 256, 20}, {24, 12, 20, pad, "flex-start", "center"},
       "0:justify-content"},
      {"spread, two items grouped, then packed",
       {24, 256, 20, nullptr, nullptr, nullptr, 120, true},
       {24, 12, 20, pad, "flex-start", "center"}, "0:justify-content"},
      {"centred alike", {268, 12, 20}, {268, 12, 20, pad, "center", "center"}, nullptr},
      {"centred, then packed", {268, 12, 20}, {24, 12, 20, pad, "flex-start", "center"},
       "0:justify-content"},
      {"packed, spaces a little wider", {24, 20, 20}, {24, 12, 20, pad, "flex-start", "center"},
       nullptr},
      {"filling the line with spaces a little wider than the gap",
       {24, 16, 20, nullptr, nullptr, nullptr, 280},
       {24, 12, 20, pad, "flex-start", "center", 280}, nullptr},
      {"packed, the padding grown", {24, 12, 20},
       {32, 12, 20, "0px 24px 0px 32px", "flex-start", "center"}, nullptr},
      {"centred across, then at the top", {24, 12, 20}, {24, 12, 0, pad, "flex-start", "flex-start"},
       "0:align-items"},
      // Items standing off the centre the page declares were moved by something of their own.
      {"centred across, the page declaring it", {24, 12, 20},
       {24, 12, 0, pad, "flex-start", "center"}, nullptr},
  };
  for (const auto& c : cases) {
    const Result r = compare_sides(side("e", false, c.design), side("d", true, c.page));
    std::vector<std::string> alignment;
    for (const auto& diff : diffs_of(r)) {
      if (diff == "0:justify-content" || diff == "0:align-items") alignment.push_back(diff);
    }
    const std::vector<std::string> expected =
        c.expected == nullptr ? std::vector<std::string>{} : std::vector<std::string>{c.expected};
    EXPECT_EQ(alignment, expected) << c.name;
  }
}

// Two items placed by hand tell a gap only where nothing else could set them apart: a line that
// hugs them (grown by just what the space did), or one that leaves room after them on both sides
// with the first kept in its place. Two items at the ends of a line as wide as before were spread
// by it, and an item's box that holds room it paints nothing round hides the space it makes.
TEST(CompareEngine, TwoHandPlacedItemsTellAGapOnlyWhereNothingElseSpacesThem) {
  struct Line {
    double width;       // the row's box, from x 40
    double first;       // where the first item starts, from the row's start
    double space;       // the space between the two items as they stand
    double gap;         // the page's declared gap (a design declares none)
    bool group = false;  // the design's row is a group of its items
    double hidden = -1;  // the second item sits in a holder with this much padding before it
    const char* justify = "flex-start";  // the page's
    bool bare = false;           // the items are words that paint nothing
    double first_width = 120;    // the first item's box
  };
  const auto side = [](const std::string& prefix, bool declared, const Line& line) {
    Page p;
    p.side.image_width = 1000;
    p.side.image_height = 400;
    auto style = box_style("transparent");
    if (declared) {
      style["display"] = "flex";
      style["flex-direction"] = "row";
      style["gap"] = format_number(line.gap) + "px";
      style["justify-content"] = line.justify;
      style["padding"] = "0px 24px 0px 24px";
    }
    const Box box = line.group ? Box{40 + line.first, 110, 240 + line.space, 40}
                               : Box{40, 100, line.width, 60};
    const int row = p.add(Kind::kContainer, box, "", style, -1, false);
    if (line.group) p.side.nodes[static_cast<std::size_t>(row)].type = "GROUP";
    double x = 40 + line.first;
    const char* labels[] = {"Overview", "Reports"};
    for (int i = 0; i < 2; ++i) {
      auto tab = text_style("16px", line.bare ? "rgb(17, 24, 39)" : "rgb(255, 255, 255)");
      if (!line.bare) tab["background-color"] = "rgb(37, 99, 235)";
      const double width = i == 0 ? line.first_width : 120;
      if (i == 1 && line.hidden >= 0) {
        const int holder = p.add(Kind::kContainer, {x - line.hidden, 100, 120 + line.hidden, 60},
                                 "", box_style("transparent"), row, false);
        p.side.nodes[static_cast<std::size_t>(holder)].style["padding"] =
            "0px 0px 0px " + format_number(line.hidden) + "px";
        p.add(Kind::kText, {x, 110, 120, 40}, labels[i], tab, holder);
        break;
      }
      p.add(Kind::kText, {x, 110, width, 40}, labels[i], tab, row);
      x += width + line.space;
    }
    add_texts_that_stay(p);
    return p.named(prefix);
  };
  struct Case {
    const char* name;
    Line design;
    Line page;
    bool gap;  // whether the row (node 0) is told another gap
  };
  const Case cases[] = {
      {"hugging, same space", {304, 24, 16, 0}, {304, 24, 16, 16}, false},
      // Words measure a few per cent apart: a space changed by less than that tells nothing.
      {"hugging, space grown a little", {304, 24, 16, 0}, {312, 24, 24, 24}, false},
      {"hugging, space grown with the row", {304, 24, 16, 0}, {328, 24, 40, 40}, true},
      {"hugging, the row kept its width", {304, 24, 16, 0}, {304, 24, 40, 40}, false},
      {"a group hugging, space grown", {0, 24, 16, 0, true}, {328, 24, 40, 40}, true},
      {"packed in a wide row, space grown", {800, 24, 16, 0}, {800, 24, 40, 40}, true},
      {"packed at the end of a wide row, space grown",
       {800, 520, 16, 0}, {800, 496, 40, 40, false, -1, "flex-end"}, true},
      {"words hugged alike, packed in a wide row, space grown",
       {800, 24, 16, 0, false, -1, "flex-start", true},
       {800, 24, 40, 40, false, -1, "flex-start", true}, true},
      // The design's box set wider than its words: where they end is not known.
      {"words in a wider box, packed in a wide row",
       {800, 24, 16, 0, false, -1, "flex-start", true, 160},
       {800, 24, 40, 40, false, -1, "flex-start", true}, false},
      {"spread to the ends of a wide row, then packed",
       {800, 24, 500, 0}, {800, 24, 16, 16}, false},
      {"packed in a wide row, the second item's holder grown",
       {800, 24, 40, 0, false, 0}, {800, 24, 40, 16, false, 24}, false},
  };
  for (const auto& c : cases) {
    const auto diffs = diffs_of(compare_sides(side("e", false, c.design), side("d", true, c.page)));
    const bool gap = std::find(diffs.begin(), diffs.end(), "0:gap") != diffs.end();
    EXPECT_EQ(gap, c.gap) << c.name << ": " << ::testing::PrintToString(diffs);
  }
}

// A painted card whose designer placed its content by hand declares no padding; the page's card
// does. How far the content stands in from the card's edges tells it: an inset changed where the
// page's content rests against its padding, the other side kept, is the padding; content moved
// across the card, a design's card stretched below its content, a border left out are not.
TEST(CompareEngine, HandPlacedContentTellsThePaddingOfItsBox) {
  struct Card {
    Box box;
    double inset[4];  // where the content stands in, "top right bottom left"; the page's padding
    double border_left = 0;
  };
  const auto side = [](const std::string& prefix, bool declared, const Card& card) {
    Page p;
    p.side.image_width = 1000;
    p.side.image_height = 600;
    auto style = box_style("rgb(255, 255, 255)", "12px");
    style["border"] = "1px solid rgb(229, 231, 235)";
    if (card.border_left > 0) {
      style["border-left"] = format_number(card.border_left) + "px solid rgb(245, 158, 11)";
    }
    if (declared) {
      style["display"] = "flex";
      style["flex-direction"] = "column";
      style["padding"] = format_number(card.inset[0] - 1) + "px " +
                         format_number(card.inset[1] - 1) + "px " +
                         format_number(card.inset[2] - 1) + "px " +
                         format_number(card.inset[3] - 1 - card.border_left) + "px";
    }
    const int holder = p.add(Kind::kContainer, card.box, "", style, -1);
    const double left = card.box.x + card.inset[3];
    const double top = card.box.y + card.inset[0];
    p.add(Kind::kImage, {left, top, 40, 40}, "", box_style("rgb(219, 234, 254)", "8px"), holder);
    p.add(Kind::kText,
          {left, top + 52, card.box.x + card.box.width - card.inset[1] - left, 48},
          "Every change you make is saved as you go, on every device", text_style("16px"),
          holder);
    add_texts_that_stay(p);
    return p.named(prefix);
  };
  struct Case {
    const char* name;
    Card design;
    Card page;
    bool padding;  // whether the card (node 0) is told to have another padding
  };
  const Box card{100, 300, 400, 148};
  const Case cases[] = {
      {"same insets", {card, {24, 24, 24, 24}}, {card, {24, 24, 24, 24}}, false},
      {"left grown, card grown round it",
       {card, {24, 24, 24, 24}}, {{100, 300, 408, 148}, {24, 24, 24, 32}}, true},
      {"right grown, the paragraph gave it room",
       {card, {24, 24, 24, 24}}, {card, {24, 32, 24, 24}}, true},
      {"top grown, card grown round it",
       {card, {24, 24, 24, 24}}, {{100, 300, 400, 156}, {32, 24, 24, 24}}, true},
      {"every side grown", {card, {24, 24, 24, 24}}, {{100, 300, 416, 164}, {32, 32, 32, 32}},
       true},
      {"design's card stretched below its content",
       {{100, 300, 400, 168}, {24, 24, 44, 24}}, {card, {24, 24, 24, 24}}, false},
      {"content moved across the card",
       {card, {24, 8, 24, 40}}, {card, {24, 24, 24, 24}}, false},
      {"a border left out", {card, {24, 24, 24, 28}, 4}, {card, {24, 24, 24, 24}}, false},
  };
  for (const auto& c : cases) {
    const Result r = compare_sides(side("e", false, c.design), side("d", true, c.page));
    const auto diffs = diffs_of(r);
    const bool padding = std::find(diffs.begin(), diffs.end(), "0:padding") != diffs.end();
    EXPECT_EQ(padding, c.padding) << c.name << ": " << ::testing::PrintToString(diffs);
  }
  // A design that declares its layout has its padding compared as declared, not guessed.
  Side declared_design = side("e", true, {card, {24, 24, 24, 24}});
  const auto declared = diffs_of(compare_sides(
      declared_design, side("d", true, {{100, 300, 408, 148}, {24, 24, 24, 32}})));
  EXPECT_EQ(std::count(declared.begin(), declared.end(), "0:padding"), 1)
      << ::testing::PrintToString(declared);
}

// A button the readers take as its label keeps where the label stood inside it. A design that
// placed the label by hand tells the button's padding by it: the page's label stands where its
// padding puts it, and its box is that place as long as it is as large as the words.
TEST(CompareEngine, AButtonReadAsItsLabelTellsItsPaddingByWhereTheLabelStands) {
  struct Button {
    Box box;
    std::optional<Box> words;  // the design's label; none on the page, where the words are its own
    const char* padding;       // the page's
  };
  const auto side = [](const std::string& prefix, const Button& button) {
    Page p;
    p.side.image_width = 1000;
    p.side.image_height = 600;
    auto style = text_style("16px", "rgb(255, 255, 255)");
    style["line-height"] = "20px";
    style["background-color"] = "rgb(37, 99, 235)";
    style["border-radius"] = "8px";
    if (button.padding != nullptr) style["padding"] = button.padding;
    const int node = p.add(Kind::kText, button.box, "Get started", style, -1);
    p.side.nodes[static_cast<std::size_t>(node)].words = button.words;
    add_texts_that_stay(p);
    return p.named(prefix);
  };
  struct Case {
    const char* name;
    Button page;
    bool padding;
  };
  const Button design{{100, 300, 120, 40}, Box{124, 310, 72, 20}, nullptr};
  const Case cases[] = {
      {"same place", {{100, 300, 120, 40}, std::nullopt, "10px 24px 10px 24px"}, false},
      {"left grown, the button with it",
       {{100, 300, 128, 40}, std::nullopt, "10px 24px 10px 32px"}, true},
      {"top grown, the button with it",
       {{100, 300, 120, 48}, std::nullopt, "18px 24px 10px 24px"}, true},
      {"left grown, words measured wider as well",
       {{100, 300, 131, 40}, std::nullopt, "10px 24px 10px 32px"}, true},
      {"words measured wider, the button with them",
       {{100, 300, 123, 40}, std::nullopt, "10px 24px 10px 24px"}, false},
      {"a wider button centring its words",
       {{100, 300, 200, 40}, std::nullopt, "10px 24px 10px 24px"}, false},
      {"the label set lower in a button as high",
       {{100, 300, 120, 40}, std::nullopt, "14px 24px 6px 24px"}, false},
  };
  // A designer may also draw the button as a group of a rectangle and its label: the group then
  // has the rectangle's edges.
  for (const char* type : {"FRAME", "GROUP"}) {
    for (const auto& c : cases) {
      Side drawn = side("e", design);
      drawn.nodes[0].type = type;
      const auto diffs = diffs_of(compare_sides(drawn, side("d", c.page)));
      const bool padding = std::find(diffs.begin(), diffs.end(), "0:padding") != diffs.end();
      EXPECT_EQ(padding, c.padding) << type << ", " << c.name << ": "
                                    << ::testing::PrintToString(diffs);
    }
  }
}

// A painted list whose page lost an item shrank by that item: its height follows its content,
// also where the design grouped an item's layers (the group's box being only their extent).
TEST(CompareEngine, AListShrinksByItsRemovedItemAlsoWithGroupedItems) {
  const auto side = [](const std::string& prefix, bool design) {
    Page p;
    p.side.image_width = 1000;
    p.side.image_height = 500;
    const double height = design ? 220 : 180;
    const int nav = p.add(Kind::kContainer, {64, 100, 220, height}, "",
                          box_style("rgb(249, 250, 251)", "8px"), -1);
    const char* labels[] = {"Dashboard", "Projects", "Reports", "Team"};
    double y = 120;
    for (int i = 0; i < 4; ++i) {
      if (!design && i == 2) continue;
      const bool grouped = design && i == 0;
      const Box item = grouped ? Box{88, y + 8, 108, 20} : Box{76, y, 195, 36};
      const int holder = p.add(Kind::kContainer, item, "", box_style("transparent"), nav, false);
      if (grouped) p.side.nodes[static_cast<std::size_t>(holder)].type = "GROUP";
      p.add(Kind::kImage, {88, y + 9, 18, 18}, "", box_style("transparent"), holder);
      p.add(Kind::kText, {116, y + 8, 80, 20}, labels[i], text_style("14px"), holder);
      y += 40;
    }
    add_texts_that_stay(p);
    return p.named(prefix);
  };
  const Result r = compare_sides(side("e", true), side("d", false));
  const auto diffs = diffs_of(r);
  EXPECT_EQ(std::find(diffs.begin(), diffs.end(), "0:height"), diffs.end())
      << ::testing::PrintToString(diffs);
  EXPECT_FALSE(r.missing.empty());
}

// An icon button that draws nothing round its icon shows only the icon: a design that draws the
// icon alone is the same screen. A bare icon of another size in the button's slot is another
// icon: the button is missing and the icon added.
TEST(CompareEngine, AnUnpaintedIconButtonIsItsIcon) {
  const auto side = [](const std::string& prefix, bool wrapped, double icon_size) {
    Page p;
    p.side.image_width = 1000;
    p.side.image_height = 400;
    auto cell_style = box_style("transparent");
    cell_style["border-bottom"] = "1px solid rgb(229, 231, 235)";
    cell_style["border"] = "1px solid rgb(229, 231, 235)";
    const int row = p.add(Kind::kContainer, {40, 100, 920, 57}, "", box_style("transparent"), -1,
                          false);
    p.add(Kind::kText, {56, 118, 200, 20}, "Invoice 2026-0042", text_style("14px"), row);
    const int cell = p.add(Kind::kContainer, {896, 100, 64, 57}, "", cell_style, row);
    int holder = cell;
    if (wrapped) {
      holder = p.add(Kind::kImage, {912, 112, 32, 32}, "", box_style("transparent"), cell);
      p.side.nodes[static_cast<std::size_t>(holder)].wraps_icon = true;
      p.side.nodes[static_cast<std::size_t>(holder)].tag = "button";
    }
    const double at = 928 - icon_size / 2;
    const int icon = p.add(Kind::kImage, {at, 128 - icon_size / 2, icon_size, icon_size}, "",
                           box_style("transparent"), holder);
    p.side.nodes[static_cast<std::size_t>(icon)].tag = "svg";
    add_texts_that_stay(p);
    return p.named(prefix);
  };
  const Result same = compare_sides(side("e", false, 16), side("d", true, 16));
  EXPECT_TRUE(same.missing.empty()) << same.missing.size();
  EXPECT_TRUE(same.extra.empty()) << same.extra.size();
  EXPECT_TRUE(diffs_of(same).empty()) << ::testing::PrintToString(diffs_of(same));
  const Result replaced = compare_sides(side("e", true, 16), side("d", false, 18));
  EXPECT_FALSE(replaced.missing.empty());
  EXPECT_FALSE(replaced.extra.empty());
}

// A checkbox (a box drawn with its border) beside its label, which the page replaced by an icon
// of its size in the same place: the checkbox is missing and the icon added, even where its own
// row has no counterpart to hold the pair apart. A checkbox drawn as a box on both sides pairs.
TEST(CompareEngine, ACheckboxReplacedByAnIconOfItsSizeIsNotThatIcon) {
  for (const bool replaced : {false, true}) {
    const auto side = [](const std::string& prefix, bool icon) {
      Page p;
      p.side.image_width = 1000;
      p.side.image_height = 400;
      auto row_style = box_style("transparent");
      row_style["display"] = "flex";
      row_style["flex-direction"] = "row";
      row_style["gap"] = "8px";
      const int row = p.add(Kind::kContainer, {89, 100, 510, 20}, "", row_style, -1, false);
      auto box = box_style("rgb(255, 255, 255)", "4px");
      box["border"] = "1px solid rgb(156, 163, 175)";
      const int mark = p.add(icon ? Kind::kImage : Kind::kBox, {89, 101, 18, 18}, "",
                             icon ? box_style("transparent") : box, row);
      if (icon) p.side.nodes[static_cast<std::size_t>(mark)].tag = "svg";
      p.add(Kind::kText, {115, 100, 200, 20}, "Email me product updates", text_style("14px"), row);
      add_texts_that_stay(p);
      return p.named(prefix);
    };
    const Result r = compare_sides(side("e", false), side("d", replaced));
    const bool paired = std::any_of(r.matches.begin(), r.matches.end(),
                                    [](const Match& m) { return m.expected == 1; });
    EXPECT_EQ(paired, !replaced) << (replaced ? "replaced" : "alike");
    EXPECT_EQ(r.missing.size(), replaced ? 1u : 0u) << ::testing::PrintToString(r.missing);
    EXPECT_EQ(r.extra.size(), replaced ? 1u : 0u) << ::testing::PrintToString(r.extra);
  }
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

// A framework's wrapper flush with its card is not the card: the painted design card pairs with
// the painted page card even when that card was made shorter than the wrapper that holds it. A
// section holding an inset panel is a box of its own: the design's filled section is that
// section, and its fill is the difference.
TEST(CompareEngine, APaintedFrameIsTheCardInsideAFlushWrapperNotTheWrapper) {
  struct Case {
    const char* name;
    bool flush;
    int pairs_with;  // the page element the design's frame pairs with
    std::vector<std::string> diffs;
  };
  const Case cases[] = {
      {"a wrapper flush with a card made shorter", true, 7, {"6:height"}},
      {"a bare section around an inset panel", false, 6, {"6:background-color"}},
  };
  for (const Case& c : cases) {
    const auto side = [&](const std::string& prefix, bool page) {
      Page p;
      p.side.image_width = 1280;
      p.side.image_height = 900;
      add_texts_that_stay(p);
      auto card = box_style("rgb(255, 255, 255)", "12px");
      card["border"] = "1px solid rgb(229, 231, 235)";
      int holder = -1;
      if (c.flush) {
        if (page) holder = p.add(Kind::kContainer, {816, 403, 352, 226}, "",
                                 box_style("transparent"), -1, false);
        p.add(Kind::kContainer, {816, 403, 352, page ? 50.0 : 226.0}, "", card, holder);
      } else {
        const std::string fill = page ? "transparent" : "rgb(243, 244, 246)";
        holder = p.add(Kind::kContainer, {0, 300, 1280, 400}, "", box_style(fill), -1, !page);
        p.add(Kind::kContainer, {64, 340, 1152, 320}, "", card, holder);
      }
      const int owner = static_cast<int>(p.side.nodes.size()) - 1;
      const double x = p.side.nodes[static_cast<std::size_t>(owner)].box.x + 25;
      p.add(Kind::kText, {x, 460, 157, 26}, "Matters secure", text_style("20px"), owner);
      p.add(Kind::kText, {x, 498, 302, 60}, "Connect projects product matters workflow",
            text_style("16px"), owner);
      return p.named(prefix);
    };
    const Side e = side("e", false);
    const Side d = side("d", true);
    const Result r = compare_sides(e, d);
    EXPECT_EQ(diffs_of(r), c.diffs) << c.name;
    EXPECT_TRUE(r.missing.empty()) << c.name << ": " << ::testing::PrintToString(r.missing);
    EXPECT_TRUE(r.extra.empty()) << c.name << ": " << ::testing::PrintToString(r.extra);
    int paired = -1;
    for (const Match& m : r.matches) {
      if (m.expected == 6) paired = m.delivered;
    }
    EXPECT_EQ(paired, c.pairs_with) << c.name;
    expect_sound_files(e, d, r);
  }
}

// A designer's fixed-width text holds its words where it aligns them: a centred dot in a box
// starting left of the line's first dot still stands after it, and like texts keep that order.
TEST(CompareEngine, LikeTextsKeepTheOrderTheirWordsStandIn) {
  const auto side = [](const std::string& prefix, bool design) {
    Page p;
    p.side.image_width = 1000;
    p.side.image_height = 400;
    add_texts_that_stay(p);
    const int line = p.add(Kind::kContainer, {85, 260, 310, 16}, "", box_style("transparent"), -1,
                           false);
    p.add(Kind::kText, {85, 260, 64, 16}, "Company", text_style("12px"), line);
    p.add(Kind::kText, {design ? 158.0 : 157.0, 260, 4, 16}, "·", text_style("12px"), line);
    p.add(Kind::kText, {design ? 170.0 : 169.0, 260, 74, 16}, "Feb 2, 2026", text_style("12px"),
          line);
    auto centred = text_style("12px");
    if (design) centred["text-align"] = "center";
    p.add(Kind::kText, design ? Box{130, 260, 244, 16} : Box{250, 260, 4, 16}, "·", centred, line);
    p.add(Kind::kText, {262, 260, 66, 16}, "4 min read", text_style("12px"), line);
    return p.named(prefix);
  };
  const Result r = compare_sides(side("e", true), side("d", false));
  std::vector<std::string> places;
  for (const auto& diff : diffs_of(r)) {
    if (diff.ends_with(":x") || diff.ends_with(":y")) places.push_back(diff);
  }
  EXPECT_TRUE(places.empty()) << ::testing::PrintToString(places);
  for (const Match& m : r.matches) {
    if (m.expected == 8) {
      EXPECT_EQ(m.delivered, 8) << "the first dot is the first dot";
    }
    if (m.expected == 10) {
      EXPECT_EQ(m.delivered, 10) << "the centred dot is the second dot";
    }
  }
}

// A fixed-width text's words stand at its box's start (or centre, or end): a left-set dot whose
// box runs far to the right pairs with the page's dot at its start, and the dot the page left
// out is the missing one.
TEST(CompareEngine, AFixedWidthTextPairsWhereItsWordsStand) {
  const auto side = [](const std::string& prefix, bool design) {
    Page p;
    p.side.image_width = 1000;
    p.side.image_height = 400;
    add_texts_that_stay(p);
    const int line = p.add(Kind::kContainer, {85, 260, 320, 16}, "", box_style("transparent"), -1,
                           false);
    p.add(Kind::kText, {85, 260, 56, 16}, "Product", text_style("12px"), line);
    const double shift = design ? 0 : -16;  // the page left the first dot out
    if (design) p.add(Kind::kText, {148, 260, 4, 16}, "·", text_style("12px"), line);
    p.add(Kind::kText, {160 + shift, 260, 85, 16}, "Mar 16, 2026", text_style("12px"), line);
    p.add(Kind::kText, design ? Box{253, 260, 142, 16} : Box{253 + shift, 260, 4, 16}, "·",
          text_style("12px"), line);
    p.add(Kind::kText, {265 + shift, 260, 70, 16}, "9 min read", text_style("12px"), line);
    return p.named(prefix);
  };
  const Result r = compare_sides(side("e", true), side("d", false));
  EXPECT_EQ(r.missing, std::vector<int>{8}) << "the first dot is the one left out";
  EXPECT_TRUE(r.extra.empty()) << ::testing::PrintToString(r.extra);
  for (const Match& m : r.matches) {
    if (m.expected == 10) {
      EXPECT_EQ(m.delivered, 9) << "the second dot is the page's dot";
    }
  }
}

// A month of days on a grid: the design's numbers hug their figures, the page sets each in a
// 36px cell that centres it (as the page reader gives a flex cell's line). When the page leaves a
// day out, every later day slides into the cell before it, where a number one figure off stood:
// each day still pairs with its own number, and the day left out is the one missing.
TEST(CompareEngine, DaysOfAMonthPairByTheirNumbers) {
  struct Case {
    const char* name;
    int left_out;   // 0 for none
    int rewritten;  // 0 for none
    bool last_layer_first;  // the design lists its layers from the last day up
  };
  const Case cases[] = {
      {"every day there", 0, 0, false},
      {"the 9th left out", 9, 0, false},
      {"the 3rd left out, the row's end wraps", 3, 0, false},
      {"the 9th left out, the 16th rewritten", 9, 16, false},
      {"the 9th left out, the design's layers from the last day up", 9, 0, true},
  };
  constexpr int kDays = 21;
  for (const auto& c : cases) {
    std::vector<int> design_day(kDays + 1, -1);
    const auto side = [&](const std::string& prefix, bool design) {
      Page p;
      p.side.image_width = 1000;
      p.side.image_height = 700;
      add_texts_that_stay(p);
      auto grid = box_style("transparent");
      grid["display"] = "grid";
      const int month = p.add(Kind::kContainer, {81, 420, 276, 116}, "", grid, -1, false);
      for (int n = 1; n <= kDays; ++n) {
        const int day = design && c.last_layer_first ? kDays + 1 - n : n;
        if (!design && day == c.left_out) continue;
        const int cell = design || day < c.left_out || c.left_out == 0 ? day - 1 : day - 2;
        const Box slot{81.0 + 40 * (cell % 7), 420.0 + 40 * (cell / 7), 36, 20};
        auto type = text_style("14px");
        type["line-height"] = "20px";
        std::string words = std::to_string(day);
        if (design) {
          const double figures = day < 10 ? 9 : 18;
          const int i = p.add(Kind::kText,
                              {slot.x + (36 - figures) / 2, slot.y, figures, slot.height}, words,
                              type, month);
          design_day[static_cast<std::size_t>(day)] = i;
          continue;
        }
        type["display"] = "flex";
        type["text-align"] = "center";
        if (day == c.rewritten) words += " busy";
        p.add(Kind::kText, slot, words, type, month);
      }
      return p.named(prefix);
    };
    const Side e = side("e", true);
    const Side d = side("d", false);
    const Result r = compare_sides(e, d);
    const std::vector<int> missing =
        c.left_out > 0 ? std::vector<int>{design_day[static_cast<std::size_t>(c.left_out)]}
                       : std::vector<int>{};
    EXPECT_EQ(r.missing, missing) << c.name;
    EXPECT_TRUE(r.extra.empty()) << c.name << ": " << ::testing::PrintToString(r.extra);
    int days_paired = 0;
    for (const Match& m : r.matches) {
      if (std::find(design_day.begin(), design_day.end(), m.expected) == design_day.end()) {
        continue;
      }
      const Node& a = e.nodes[static_cast<std::size_t>(m.expected)];
      ++days_paired;
      std::string expected = a.text;
      if (a.text == std::to_string(c.rewritten)) expected += " busy";
      EXPECT_EQ(d.nodes[static_cast<std::size_t>(m.delivered)].text, expected) << c.name;
    }
    EXPECT_EQ(days_paired, c.left_out > 0 ? kDays - 1 : kDays) << c.name;
    expect_sound_files(e, d, r);
  }
}

// A day's number centred in its page cell, against the design's text box drawn wider than the
// number and set at its start, centre or end: the cell does not hug the figures, so the number
// stands where the design sets it whenever some width of figures that fits the cell puts it at
// one place on both sides. The cell moved along the row is a move all the same.
TEST(CompareEngine, ANumberCentredInItsCellStandsWhereTheDesignSetsIt) {
  struct Case {
    const char* name;
    Box design;  // the 4th day's text box; the cell is at x 201, its figures 18px wide
    const char* align;
    double move;  // the page's cell moved along the row
    std::vector<std::string> diffs;
  };
  const Case cases[] = {
      {"set at its start where the figures begin", {210, 420, 107, 20}, "left", 0, {}},
      {"set at its end where the figures end", {140, 420, 88, 20}, "right", 0, {}},
      {"centred on the cell", {170, 420, 98, 20}, "center", 0, {}},
      {"set at its start, the cell moved 24px right", {210, 420, 107, 20}, "left", 24, {"10:x"}},
      {"set at its end, the cell moved 12px right", {140, 420, 88, 20}, "right", 12, {"10:x"}},
      {"set at its start, the cell moved 12px left", {210, 420, 107, 20}, "left", -12, {"10:x"}},
      {"centred, the cell moved 6px right", {170, 420, 98, 20}, "center", 6, {"10:x"}},
  };
  for (const auto& c : cases) {
    const auto side = [&](const std::string& prefix, bool design) {
      Page p;
      p.side.image_width = 1000;
      p.side.image_height = 700;
      add_texts_that_stay(p);
      auto grid = box_style("transparent");
      grid["display"] = "grid";
      const int week = p.add(Kind::kContainer, {81, 420, 276, 20}, "", grid, -1, false);
      for (int day = 10; day <= 16; ++day) {
        const double cell = 81.0 + 40 * (day - 10);
        auto type = text_style("14px");
        type["line-height"] = "20px";
        if (design) {
          if (day == 13) type["text-align"] = c.align;
          p.add(Kind::kText, day == 13 ? c.design : Box{cell + 9, 420, 18, 20},
                std::to_string(day), type, week);
          continue;
        }
        type["display"] = "flex";
        type["text-align"] = "center";
        p.add(Kind::kText, {cell + (day == 13 ? c.move : 0), 420, 36, 20}, std::to_string(day),
              type, week);
      }
      return p.named(prefix);
    };
    const Result r = compare_sides(side("e", true), side("d", false));
    EXPECT_EQ(diffs_of(r), c.diffs) << c.name;
  }
}

// A design's icon button drawn as a bordered frame holding its arrow as a layer of its own, and
// in its place on the page a picture of the same size: one removed, one added, however well the
// two boxes agree. The same button on the page pairs with it.
TEST(CompareEngine, AFrameAroundAnIconIsNoPictureInItsPlace) {
  struct Case {
    const char* name;
    bool picture;  // the page shows a picture where the button was
  };
  const Case cases[] = {{"a picture in its place", true}, {"the button itself", false}};
  for (const auto& c : cases) {
    const auto side = [&](const std::string& prefix, bool design) {
      Page p;
      p.side.image_width = 1000;
      p.side.image_height = 400;
      add_texts_that_stay(p);
      p.add(Kind::kText, {165, 260, 104, 20}, "January 2026", text_style("14px"), -1);
      auto frame = box_style("rgb(255, 255, 255)", "6px");
      frame["border"] = "1px solid rgb(229, 231, 235)";
      if (design || !c.picture) {
        const int button = p.add(Kind::kBox, {329, 256, 28, 28}, "", frame, -1);
        const int icon = p.add(Kind::kImage, {336, 263, 14, 14}, "", {}, button);
        p.side.nodes[static_cast<std::size_t>(icon)].tag = "svg";
      } else {
        p.add(Kind::kImage, {329, 256, 28, 28}, "", {{"border-radius", "50%"}}, -1);
      }
      return p.named(prefix);
    };
    const Result r = compare_sides(side("e", true), side("d", false));
    const std::vector<int> missing = c.picture ? std::vector<int>{7, 8} : std::vector<int>{};
    const std::vector<int> extra = c.picture ? std::vector<int>{7} : std::vector<int>{};
    EXPECT_EQ(r.missing, missing) << c.name;
    EXPECT_EQ(r.extra, extra) << c.name;
  }
}

}  // namespace
}  // namespace corvanel::compare
