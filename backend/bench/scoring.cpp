/*
 * Turns one comparison result into counts by translating both sides into the same terms: indices
 * of the truth's planted elements. Design ids lead there directly, while page paths go through the
 * marks read from the page's DOM tree. Matches are judged first, then the planted differences are
 * walked to find what was missed, then missing and extra nodes are checked. These passes share the
 * running count of reported findings and the split tallies, and the verdict on pairs with nothing
 * planted comes last because it needs the finished counts.
 */
#include "scoring.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

namespace corvanel::compare::bench {
namespace {

using nlohmann::json;

// Element paths as the page reader numbers them ("0" the document, "0.1" its second element
// child, ...) mapped to the truth marks the generator put on the elements.
void marks_by_path(const json& node, const std::string& path,
                   std::map<std::string, std::string>& out) {
  // A page without a DOM tree yields null here and so no marks, rather than an error.
  if (!node.is_object()) return;
  const auto attributes = node.find("attributes");
  if (attributes != node.end() && attributes->is_object() && attributes->contains("data-gt")) {
    out[path] = (*attributes)["data-gt"].get<std::string>();
  }
  const auto children = node.find("children");
  if (children == node.end()) return;
  int index = 0;
  for (const json& child : *children) {
    // Only element children take a number, so a text node between two elements does not shift the
    // second one's path. The numbering must stay equal to the one in the nodes' sources, or marks
    // land on the wrong elements.
    if (child.value("type", "") != "element") continue;
    marks_by_path(child, path + "." + std::to_string(index++), out);
  }
}

}  // namespace

// Node indices from the result are used unchecked, so it must come from comparing exactly these
// two sides.
Score score_result(const PagePair& pair, const Side& expected, const Side& delivered,
                   const Result& result) {
  std::map<std::string, std::string> path_mark;
  marks_by_path(json::parse(pair.page_json)["domTree"], "0", path_mark);
  std::map<std::string, int> element_of_design;
  std::map<std::string, int> element_of_mark;
  // Inverts the truth into lookups from id or mark to element index; an id listed under two
  // elements keeps the later one.
  for (std::size_t k = 0; k < pair.truth.elements.size(); ++k) {
    for (const auto& id : pair.truth.elements[k].design_ids)
      element_of_design[id] = static_cast<int>(k);
    for (const auto& mark : pair.truth.elements[k].page_marks)
      element_of_mark[mark] = static_cast<int>(k);
  }
  // A node can carry the sources of several folded layers, hence a set of elements. Sources the
  // truth does not know are skipped, so the set may be empty.
  const auto expected_elements = [&](int node) {
    std::set<int> out;
    for (const auto& id : expected.nodes[static_cast<std::size_t>(node)].sources) {
      if (const auto it = element_of_design.find(id); it != element_of_design.end())
        out.insert(it->second);
    }
    return out;
  };
  const auto delivered_marks = [&](int node) {
    std::set<std::string> out;
    for (const auto& path : delivered.nodes[static_cast<std::size_t>(node)].sources) {
      if (const auto it = path_mark.find(path); it != path_mark.end()) out.insert(it->second);
    }
    return out;
  };

  // The first of the element's marks that has a construct names it.
  const auto construct_of_element = [&](int k) -> std::string {
    for (const auto& mark : pair.truth.elements[static_cast<std::size_t>(k)].page_marks) {
      if (const auto it = pair.truth.constructs.find(mark); it != pair.truth.constructs.end())
        return it->second;
    }
    return "?";
  };
  const auto construct_of_expected = [&](int node) -> std::string {
    for (const auto& id : expected.nodes[static_cast<std::size_t>(node)].sources) {
      if (const auto it = pair.truth.constructs.find(id); it != pair.truth.constructs.end())
        return it->second;
    }
    return "?";
  };
  const auto construct_of_delivered = [&](int node) -> std::string {
    for (const auto& mark : delivered_marks(node)) {
      if (const auto it = pair.truth.constructs.find(mark); it != pair.truth.constructs.end())
        return it->second;
    }
    return "?";
  };

  Score score;
  // Counts one reported (or missed) finding in the split tallies.
  const auto tally = [&score](const std::string& kind, const std::string& construct,
                              void (*count)(Tally&)) {
    count(score.by_kind[kind]);
    count(score.by_construct[construct]);
  };
  const auto right = [](Tally& t) { ++t.true_positive; };
  const auto wrong = [](Tally& t) { ++t.false_positive; };
  const auto due = [](Tally& t) { ++t.truth; };
  const auto seen = [](Tally& t) { ++t.found; };
  // Counts findings that should spoil a clean result; tolerated differences are left out.
  int reported_count = 0;
  // Keyed by element and group, so a planted difference reported through two matches is found
  // once, though each report counts as a true positive.
  std::set<std::pair<int, std::string>> found;
  for (const Match& m : result.matches) {
    const std::set<int> e = expected_elements(m.expected);
    std::set<int> d;
    for (const auto& mark : delivered_marks(m.delivered)) {
      if (const auto it = element_of_mark.find(mark); it != element_of_mark.end())
        d.insert(it->second);
    }
    std::set<int> common;
    for (int k : e) {
      if (d.contains(k)) common.insert(k);
    }
    // Matches with an unknown side say nothing about pairing and are not counted. One shared
    // element is enough: {2, 3} against {3} is a right pair.
    if (!e.empty() && !d.empty()) {
      ++score.pairs;
      if (!common.empty()) ++score.right_pairs;
    }
    std::set<std::string> groups;
    // Differences are judged per group: two properties of a match that fall in one group make one
    // finding, not two.
    for (const PropertyDiff& diff : m.diffs) groups.insert(property_group(diff.css_property));
    for (const std::string& group : groups) {
      bool planted = false;
      bool tolerated = false;
      // Only elements on both sides can excuse a difference. With a wrong pair this loop runs zero
      // times, so every group reported for it becomes a false positive.
      for (int k : common) {
        const PlantedElement& element = pair.truth.elements[static_cast<std::size_t>(k)];
        if (element.planted.contains(group)) {
          planted = true;
          // One finding can credit several elements: if two shared elements both have this group
          // planted, true positives rise by one but found by two.
          found.insert({k, group});
        }
        if (element.tolerated.contains(group)) tolerated = true;
      }
      // A wrong pair has no shared element to name, so the design side's construct takes the
      // blame.
      const std::string construct = common.empty() ? construct_of_expected(m.expected)
                                                   : construct_of_element(*common.begin());
      // Planted wins over tolerated when the shared elements disagree. A group that is only
      // tolerated counts neither for nor against the engine.
      if (planted || !tolerated) ++reported_count;
      if (planted) {
        ++score.diffs.true_positive;
        tally(group, construct, right);
      } else if (!tolerated) {
        ++score.diffs.false_positive;
        tally(group, construct, wrong);
        if (std::getenv("COMPARE_BENCH_SHOW_WRONG") != nullptr) {
          const Node& en = expected.nodes[static_cast<std::size_t>(m.expected)];
          const Node& dn = delivered.nodes[static_cast<std::size_t>(m.delivered)];
          for (const PropertyDiff& diff : m.diffs) {
            if (property_group(diff.css_property) != group) continue;
            std::fprintf(stderr, "wrong diff %s: %s [%s] vs %s [%s] %s: %s -> %s%s\n",
                         pair.name.c_str(), en.element_name.c_str(), en.type.c_str(),
                         dn.html_name.c_str(), dn.text.substr(0, 20).c_str(),
                         diff.css_property.c_str(), diff.expected.c_str(), diff.delivered.c_str(),
                         common.empty() ? " (pair wrong)" : "");
          }
        }
      }
    }
  }
  // Walks the truth rather than the matches, so planted differences on elements that were never
  // paired still count as due and lower recall.
  for (std::size_t k = 0; k < pair.truth.elements.size(); ++k) {
    const PlantedElement& element = pair.truth.elements[k];
    score.diffs.truth += static_cast<int>(element.planted.size());
    for (const std::string& group : element.planted) {
      const std::string construct = construct_of_element(static_cast<int>(k));
      tally(group, construct, due);
      if (found.contains({static_cast<int>(k), group})) {
        tally(group, construct, seen);
      } else if (std::getenv("COMPARE_BENCH_SHOW_WRONG") != nullptr) {
        std::fprintf(stderr, "missed %s: %s of %s %s\n", pair.name.c_str(), group.c_str(),
                     construct.c_str(),
                     element.page_marks.empty() ? "" : element.page_marks.begin()->c_str());
      }
    }
  }
  // Recall uses this count of distinct planted differences, not the true positives, which could
  // exceed the truth when several matches report the same one.
  score.diffs.found = static_cast<int>(found.size());

  // Missing: listed design elements made of missing layers.
  std::set<int> reported_missing(result.missing.begin(), result.missing.end());
  for (std::size_t i = 0; i < expected.nodes.size(); ++i) {
    // An unlisted node is skipped before the truth is counted, so it is neither due nor judged as
    // a report.
    if (!result.expected_listed[i]) continue;
    bool is_missing = false;
    for (const auto& id : expected.nodes[i].sources) {
      // One missing layer among the node's sources makes the whole node count as missing.
      if (pair.truth.missing_design_ids.contains(id)) is_missing = true;
    }
    const bool reported = reported_missing.contains(static_cast<int>(i));
    const std::string construct = construct_of_expected(static_cast<int>(i));
    if (is_missing) {
      ++score.missing.truth;
      tally("missing", construct, due);
      if (reported) {
        ++score.missing.found;
        tally("missing", construct, seen);
      }
    }
    // Here each node is one finding, so found and true positives rise together, unlike for
    // differences.
    if (reported) {
      ++reported_count;
      (is_missing ? score.missing.true_positive : score.missing.false_positive)++;
      tally("missing", construct, is_missing ? right : wrong);
    }
    if (is_missing && !reported && std::getenv("COMPARE_BENCH_SHOW_WRONG") != nullptr) {
      const Node& n = expected.nodes[i];
      std::fprintf(stderr, "missed missing %s: %s %s [%s] %g,%g %gx%g\n", pair.name.c_str(),
                   n.id.c_str(), n.element_name.c_str(), n.text.substr(0, 20).c_str(), n.box.x,
                   n.box.y, n.box.width, n.box.height);
    }
    if (reported && !is_missing && std::getenv("COMPARE_BENCH_SHOW_WRONG") != nullptr) {
      const Node& n = expected.nodes[i];
      std::fprintf(stderr, "wrong missing %s: %s %s [%s] %g,%g %gx%g\n", pair.name.c_str(),
                   n.id.c_str(), n.element_name.c_str(), n.text.substr(0, 20).c_str(), n.box.x,
                   n.box.y, n.box.width, n.box.height);
    }
  }
  std::set<int> reported_extra(result.extra.begin(), result.extra.end());
  // Mirrors the missing pass on the page side, but through marks: a reported node without any mark
  // is a false positive under "?".
  for (std::size_t i = 0; i < delivered.nodes.size(); ++i) {
    if (!result.delivered_listed[i]) continue;
    bool is_extra = false;
    for (const auto& mark : delivered_marks(static_cast<int>(i))) {
      if (pair.truth.extra_page_marks.contains(mark)) is_extra = true;
    }
    const bool reported = reported_extra.contains(static_cast<int>(i));
    const std::string construct = construct_of_delivered(static_cast<int>(i));
    if (is_extra) {
      ++score.extra.truth;
      tally("extra", construct, due);
      if (reported) {
        ++score.extra.found;
        tally("extra", construct, seen);
      }
    }
    if (reported) {
      ++reported_count;
      (is_extra ? score.extra.true_positive : score.extra.false_positive)++;
      tally("extra", construct, is_extra ? right : wrong);
    }
    if (is_extra && !reported && std::getenv("COMPARE_BENCH_SHOW_WRONG") != nullptr) {
      const Node& n = delivered.nodes[i];
      std::fprintf(stderr, "missed extra %s: %s %s [%s] %g,%g %gx%g\n", pair.name.c_str(),
                   n.id.c_str(), n.selector.c_str(), n.text.substr(0, 20).c_str(), n.box.x,
                   n.box.y, n.box.width, n.box.height);
    }
    if (reported && !is_extra && std::getenv("COMPARE_BENCH_SHOW_WRONG") != nullptr) {
      const Node& n = delivered.nodes[i];
      std::fprintf(stderr, "wrong extra %s: %s %s [%s] %g,%g %gx%g\n", pair.name.c_str(),
                   n.id.c_str(), n.selector.c_str(), n.text.substr(0, 20).c_str(), n.box.x, n.box.y,
                   n.box.width, n.box.height);
    }
  }
  // Must follow the truth walk above, which fills in the planted count. Tolerated differences do
  // not stop a pair from counting as identical.
  const bool nothing_planted = pair.truth.missing_design_ids.empty() &&
                               pair.truth.extra_page_marks.empty() && score.diffs.truth == 0;
  if (nothing_planted) {
    score.identical = 1;
    // Stored as 0 or 1 so that adding up scores gives the number of clean pairs.
    score.identical_clean = reported_count == 0 ? 1 : 0;
  }
  return score;
}

}  // namespace corvanel::compare::bench
