// Fix suggestions rebuilt from stored result files.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "compare/compare.h"
#include "compare/io/compare_io.h"

namespace corvanel::compare::io {
namespace {

using nlohmann::json;

// Builds one side of a comparison by hand: a container as node 0 and texts under it. An id is the
// prefix plus the node's one-based position, so "e2" and "d2" are the "Welcome aboard" heading and
// "d4" is the badge. The tests name these ids directly, so adding, dropping or reordering the add
// calls changes what they ask for.
Side side_of(const std::string& prefix, double font_size, bool with_badge) {
  Side side;
  side.image_width = 800;
  side.image_height = 400;
  const auto add = [&](Kind kind, Box box, std::string text, int parent) {
    Node n;
    n.id = prefix + std::to_string(side.nodes.size() + 1);
    n.kind = kind;
    n.box = box;
    n.text = std::move(text);
    n.parent = parent;
    n.visual = true;
    n.tag = kind == Kind::kText ? "h1" : "div";
    n.html_name = n.tag + ".hero";
    n.element_name = "Hero";
    n.style = {{"background-color", "rgb(255, 255, 255)"},
               {"border", "0px none"},
               {"border-radius", "0px"}};
    if (kind == Kind::kText) {
      n.style["font-size"] = format_number(font_size) + "px";
      n.style["color"] = "rgb(0, 0, 0)";
    }
    // The child's index is the list's size before the push below, so this step has to come first;
    // after the push it would point one past the node. The parent must already be in the list.
    if (parent >= 0)
      side.nodes[static_cast<std::size_t>(parent)].children.push_back(
          static_cast<int>(side.nodes.size()));
    side.nodes.push_back(n);
  };
  add(Kind::kContainer, {0, 0, 800, 300}, "", -1);
  add(Kind::kText, {40, 40, 400, 40}, "Welcome aboard", 0);
  add(Kind::kText, {40, 120, 400, 24}, "Plans for every team", 0);
  if (with_badge) add(Kind::kText, {600, 40, 120, 24}, "Limited offer", 0);
  return side;
}

// Sorts the files by name into the fields the prompt functions read and ignores the rest. With
// with_comparisons false the property comparisons stay as StoredResult makes them, which stands
// for a result stored without that optional file.
StoredResult stored(const std::vector<ResultFile>& files, bool with_comparisons = true) {
  StoredResult out;
  for (const auto& f : files) {
    if (f.name == "expected_items.json") out.expected_items = f.text;
    if (f.name == "delivered_items.json") out.delivered_items = f.text;
    if (f.name == "graphs/cluster_formation.json") out.cluster_formation = f.text;
    if (f.name == "graphs/property_comparisons.json" && with_comparisons)
      out.property_comparisons = f.text;
  }
  return out;
}

class FixPrompts : public ::testing::Test {
 protected:
  void SetUp() override {
    expected_ = side_of("e", 32, false);
    delivered_ = side_of("d", 24, true);
    // The sides differ in two ways the tests look for: heading and text at 32px against 24px, and
    // a badge on the delivered side. Both calls must get the sides in the same order, expected
    // first.
    files_ = result_files(expected_, delivered_, compare_sides(expected_, delivered_));
  }
  Side expected_;
  Side delivered_;
  std::vector<ResultFile> files_;
};

TEST_F(FixPrompts, ElementPromptNamesEachDifferenceWithTheDesignValue) {
  const auto prompt = element_prompt(stored(files_), "e2", "d2");
  ASSERT_TRUE(prompt) << prompt.error();
  EXPECT_NE(prompt->find("font-size: 24px → should be 32px"), std::string::npos) << *prompt;
  EXPECT_NE(prompt->find("Welcome aboard"), std::string::npos) << *prompt;
  // Either id alone finds the same pair.
  const auto by_expected = element_prompt(stored(files_), "e2", "");
  const auto by_delivered = element_prompt(stored(files_), "", "d2");
  ASSERT_TRUE(by_expected && by_delivered);
  EXPECT_EQ(*by_expected, *prompt);
  EXPECT_EQ(*by_delivered, *prompt);
}

TEST_F(FixPrompts, ElementPromptCoversExtraMissingAndUnknownElements) {
  // The badge is the delivered side's fourth node and the expected side has three, so "d4" is
  // asked for with no partner.
  const auto extra = element_prompt(stored(files_), "", "d4");
  ASSERT_TRUE(extra) << extra.error();
  EXPECT_NE(extra->find("Remove or justify"), std::string::npos) << *extra;
  EXPECT_NE(extra->find("Limited offer"), std::string::npos);
  const auto reverse = result_files(delivered_, expected_, compare_sides(delivered_, expected_));
  const auto missing = element_prompt(stored(reverse), "d4", "");  // the sides swapped roles
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_NE(missing->find("Add the missing element"), std::string::npos) << *missing;
  EXPECT_FALSE(element_prompt(stored(files_), "", ""));
  EXPECT_FALSE(element_prompt(stored(files_), "e99", "d99"));
  EXPECT_FALSE(element_prompt(StoredResult{}, "e2", "d2"));
}

TEST_F(FixPrompts, SectionPromptListsWrapperAndMembers) {
  const json formation = json::parse(stored(files_).cluster_formation);
  ASSERT_FALSE(formation["clusters"].empty());
  // The cluster's id is read from the stored file, not written here, so the test does not depend
  // on how ids are formed.
  const std::string cluster = formation["clusters"][0]["cluster_id"];
  const auto prompt = section_prompt(stored(files_), cluster);
  ASSERT_TRUE(prompt) << prompt.error();
  EXPECT_NE(prompt->find("font-size: 24px → should be 32px"), std::string::npos) << *prompt;
  EXPECT_NE(prompt->find("Limited offer"), std::string::npos) << *prompt;
  // Without the optional property file the cluster file still gives missing and extra members.
  const auto fallback = section_prompt(stored(files_, false), cluster);
  ASSERT_TRUE(fallback) << fallback.error();
  EXPECT_NE(fallback->find("Limited offer"), std::string::npos) << *fallback;
  EXPECT_FALSE(section_prompt(stored(files_), "no-such-section"));
  EXPECT_FALSE(section_prompt(stored(files_), ""));
}

}  // namespace
}  // namespace corvanel::compare::io
