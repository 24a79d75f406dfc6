// Labelled page pairs for measuring the comparison engine: a design frame's node tree and the
// properties file of a built page made from the same random layout, with differences planted
// on the built side and the truth about them recorded.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace corvanel::compare::bench {

// What a planted difference is about; geometry is reduced to "position" and "size".
struct PlantedElement {
  std::set<std::string> design_ids;  // the design layers that stand for the element
  std::set<std::string> page_marks;  // the data-gt marks of its page elements
  std::set<std::string> planted;     // property groups that were changed on purpose
  std::set<std::string> tolerated;   // groups that changed as a consequence (layout flow)
};

struct Truth {
  std::vector<PlantedElement> elements;      // every element present on both sides
  std::set<std::string> missing_design_ids;  // layers whose element the page lacks
  std::set<std::string> extra_page_marks;    // page elements the design lacks
  std::map<std::string, int> planted_kinds;  // how many of each kind were planted
  // What each element is on the page ("card", "toggle", "nav-link"), by design layer id and by
  // page mark; empty for pairs that do not say.
  std::map<std::string, std::string> constructs;
};

struct PagePair {
  std::string name;
  std::string design_json;
  std::string page_json;
  double design_width = 0;
  double design_height = 0;
  double page_width = 0;
  double page_height = 0;
  Truth truth;
};

struct PairOptions {
  std::uint32_t seed = 1;
  int sections = 6;       // content blocks between header and footer
  int plants = 10;        // differences planted
  bool noise = true;      // font metrics and rounding differ slightly, as in real builds
  int leaf_wrappers = 0;  // wrapper elements around every page leaf, as frameworks add
};

PagePair make_page_pair(const PairOptions& options);

// The group a property key belongs to when planted and reported differences are compared.
std::string property_group(const std::string& css_property);

// The truth as JSON text, and back (for fixtures kept as files).
std::string truth_to_json(const Truth& truth);
Truth truth_from_json(const std::string& text);

// A committed fixture folder: design.json, page.json, sizes.json and truth.json.
PagePair load_fixture(const std::filesystem::path& dir);

}  // namespace corvanel::compare::bench
