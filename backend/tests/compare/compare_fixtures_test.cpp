// The labelled page pairs kept under backend/bench/fixtures: every engine output satisfies the
// result invariants, and the planted differences are found.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "compare/compare.h"
#include "compare/io/compare_io.h"
#include "page_pairs.h"
#include "result_invariants.h"
#include "scoring.h"

namespace corvanel::compare {
namespace {

std::vector<std::filesystem::path> fixture_dirs() {
  std::vector<std::filesystem::path> dirs;
  const std::filesystem::path root =
      std::filesystem::path(CORVANEL_SOURCE_DIR) / "backend/bench/fixtures";
  for (const auto& entry : std::filesystem::directory_iterator(root)) {
    if (entry.is_directory()) dirs.push_back(entry.path());
  }
  std::sort(dirs.begin(), dirs.end());
  return dirs;
}

struct Outcome {
  Side expected;
  Side delivered;
  Result result;
};

Outcome run(const bench::PagePair& pair) {
  auto expected = io::read_design_tree(pair.design_json, pair.design_width, pair.design_height);
  auto delivered = io::read_page_properties(pair.page_json, pair.page_width, pair.page_height);
  EXPECT_TRUE(expected) << pair.name;
  EXPECT_TRUE(delivered) << pair.name;
  if (!expected || !delivered) return {};
  Result result = compare_sides(*expected, *delivered);
  return {std::move(*expected), std::move(*delivered), std::move(result)};
}

TEST(CompareFixtures, EveryOutputKeepsTheResultInvariants) {
  const auto dirs = fixture_dirs();
  ASSERT_GE(dirs.size(), 3u);
  for (const auto& dir : dirs) {
    const bench::PagePair pair = bench::load_fixture(dir);
    const Outcome o = run(pair);
    const auto problems = test::result_problems(
        io::result_files(o.expected, o.delivered, o.result),
        {pair.design_width, pair.design_height, pair.page_width, pair.page_height});
    for (const auto& p : problems) ADD_FAILURE() << pair.name << ": " << p;
    EXPECT_FALSE(o.result.sections.empty()) << pair.name;
  }
}

TEST(CompareFixtures, PlantedDifferencesOfEveryKindAreFound) {
  bench::Score total;
  std::map<std::string, int> kinds;
  for (const auto& dir : fixture_dirs()) {
    const bench::PagePair pair = bench::load_fixture(dir);
    const Outcome o = run(pair);
    total.add(bench::score_result(pair, o.expected, o.delivered, o.result));
    for (const auto& [kind, count] : pair.truth.planted_kinds) kinds[kind] += count;
  }
  for (const char* kind : {"spacing", "size", "colour", "font-size", "font-weight", "text",
                           "missing", "extra", "moved"}) {
    EXPECT_GT(kinds[kind], 0) << "the fixtures plant no " << kind;
  }
  EXPECT_GE(total.diffs.recall(), 0.95);
  EXPECT_GE(total.diffs.precision(), 0.90);
  EXPECT_GE(total.missing.recall(), 0.95);
  EXPECT_GE(total.missing.precision(), 0.90);
  EXPECT_GE(total.extra.recall(), 0.95);
  EXPECT_GE(total.extra.precision(), 0.90);
  EXPECT_GE(total.right_pairs, total.pairs * 98 / 100);
}

// Pairs rendered by the capture component (the page read by the production extraction script,
// the design drawn as the design tool's node tree): what real pages are made of, with rendering
// noise, wrappers and the design tool's habits. Identical pairs must come out clean.
TEST(CompareFixtures, RenderedPairsAreJudgedAsADesignerWould) {
  bench::Score total;
  int rendered = 0;
  for (const auto& dir : fixture_dirs()) {
    if (!dir.filename().string().starts_with("rendered-")) continue;
    ++rendered;
    const bench::PagePair pair = bench::load_fixture(dir);
    const Outcome o = run(pair);
    const bench::Score score = bench::score_result(pair, o.expected, o.delivered, o.result);
    if (score.identical == 1) {
      EXPECT_EQ(score.identical_clean, 1) << pair.name;
    }
    total.add(score);
  }
  ASSERT_GE(rendered, 3);
  EXPECT_GE(total.identical, 1) << "no rendered pair without differences";
  EXPECT_GE(total.diffs.precision(), 0.95);
  EXPECT_GE(total.diffs.recall(), 0.90);
  bench::Tally elements = total.missing;
  elements.add(total.extra);
  EXPECT_GE(elements.precision(), 0.95);
  EXPECT_GE(elements.recall(), 0.95);
  EXPECT_GE(total.right_pairs, total.pairs * 98 / 100);
}

// Each rendered fixture holds something the engine once got wrong on a real page: an icon
// resized or moved inside its button, a tick in a checkbox, an unpainted row moved as a whole, a
// badge in a table cell, the icon of the row below a removed one, an icon centred in a row whose
// text wraps onto one line fewer (7017), a table cell whose icon button was replaced by a badge
// (9001), a column of like icon buttons in a table shifted by a removed row (9039), a removed
// table row whose name repeats in the row below it (11031), a right-aligned group that gained an
// item (5016), a picture inserted above two links with the same words (11006), an avatar put in
// front of another beside a name (11000), an icon put between an icon and its text (9004), a
// card moved in a grid whose rows are lower because their texts wrap onto fewer lines (7018), two
// form fields with the same placeholder above a removed field (7007), a card grown by an added
// badge (7003), a table's icon button replaced by a bare icon (5020), a footer link moved along its
// line below a link whose box fills the line on the page (9020), an icon resized inside an icon
// button that paints nothing (11021), an unpainted list row moved 4px (7012), a table's icon
// button replaced by an avatar (13021), sections filled with the white behind them on
// one side and left transparent on the other beside a bare section the design tints (13072), a
// centred paragraph moved 6px above a centred row that grew by 12px (13003), a list row of a
// plus and its text replaced by a bare triangle icon of about the same size (15015), a footer
// link moved along its line whose page box fills the column (15005), a footer column removed
// and the next one slid into its place (17037), a table row removed above a row whose name
// was reworded, where the removed row's avatar and icons held the next row in place (15035),
// sentences with links and bold words in them, a search box's unpainted field and a moved list
// item (5015), a dot on an icon button's corner beside a row left with that button alone
// (5011), a select and a side link whose icons were left out (5008, 9023, with a stepper's line
// beside a step left out), a taller progress track (7024), tags measured a little narrower
// (7031), connector lines shifted along by a step left out (11034), a card that took a removed
// card's slot (15006), a tile's title rewritten where its picture was left out (15034), tags
// wrapped onto other lines by their widths (15039), a removed table row whose name and status
// repeat in the row that moved up into its slot (11031-b), a chip the page reads as its words
// that lost its icon (17030), a description's value moved along its line beside a term whose
// page box fills its column (19015), a centred row of links that gained an icon (21004), a
// pricing card that lost its title row (21035) and a grid item removed, the next one moved up
// into its slot with its caption rewritten (23026), a stepper's connector line drawn thicker
// where it stood (23005), a form field made one line taller (23025), a month whose day numbers
// the page centres in date cells that paint nothing (25025) and date grids that left a day out
// or had one rewritten, the days around them pairing by their numbers (29036, 33037), a card and
// a chip whose page grew their padding where the design placed their content by hand (23030,
// 33028), a button
// and a badge likewise around their labels (19005, 15028), a button drawn as a group of a
// rectangle and its label likewise (11012), and a logo's icon and name and a
// group of two team members whose page changed the gap between them (23017, 11009), and a row of
// buttons and a hero whose page aligned what the design placed by hand otherwise (11023, 13005),
// a sidebar item whose words hug alike on both sides beside its icon (13023), and a nav bar whose
// design grouped its logo with its links (17031).
// Every planted difference of every such pair is found, every difference reported was planted
// (or follows from one), and every element reported missing or extra is so.
TEST(CompareFixtures, RenderedPairsMissNothingPlanted) {
  for (const auto& dir : fixture_dirs()) {
    if (!dir.filename().string().starts_with("rendered-")) continue;
    const bench::PagePair pair = bench::load_fixture(dir);
    const Outcome o = run(pair);
    const bench::Score score = bench::score_result(pair, o.expected, o.delivered, o.result);
    EXPECT_EQ(score.diffs.found, score.diffs.truth) << pair.name;
    EXPECT_EQ(score.diffs.false_positive, 0) << pair.name;
    EXPECT_EQ(score.missing.found, score.missing.truth) << pair.name;
    EXPECT_EQ(score.extra.found, score.extra.truth) << pair.name;
    EXPECT_EQ(score.missing.false_positive + score.extra.false_positive, 0) << pair.name;
  }
}

// A fixture with its truth broken on purpose must score badly: the scoring itself can fail.
TEST(CompareFixtures, ScoringNoticesAWrongTruth) {
  const auto dirs = fixture_dirs();
  ASSERT_FALSE(dirs.empty());
  bench::PagePair pair = bench::load_fixture(dirs.front());
  const Outcome o = run(pair);
  for (auto& element : pair.truth.elements) {
    element.planted.clear();
    element.tolerated.clear();
  }
  pair.truth.missing_design_ids.clear();
  const bench::Score score = bench::score_result(pair, o.expected, o.delivered, o.result);
  EXPECT_LT(score.diffs.precision(), 0.5);
  EXPECT_LT(score.missing.precision(), 0.5);
}

}  // namespace
}  // namespace corvanel::compare
