/*
 * Parses the result files into a map by name and cross-checks them in stages that build on each
 * other, with one Checker gathering the text of each broken rule. A file that does not parse or is
 * absent ends the run early, because the stages look up the files by name without asking again.
 * The item lists come first and give the known ids. Matches and the final missing and extra lists
 * are counted against those ids, and clusters, property sections and associations are then held to
 * the sets collected so far, so the stages can't change places.
 */
#include "result_invariants.h"

#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

namespace corvanel::compare::test {
namespace {

using nlohmann::json;

// Collects problems in the order they are found. The helpers record a problem and go on, and each
// takes a label that says where in the results the value stood.
struct Checker {
  std::vector<std::string> problems;
  void fail(const std::string& text) { problems.push_back(text); }

  // Gives 0 for an absent or non-numeric value once that is recorded, so callers can go on
  // calculating without a check of their own.
  double number(const json& object, const char* key, const std::string& where) {
    // The order counts: operator[] on a const JSON object requires the key to exist, so contains
    // has to be asked first.
    if (!object.is_object() || !object.contains(key) || !object[key].is_number()) {
      fail(where + ": " + key + " is not a number");
      return 0;
    }
    const double value = object[key].get<double>();
    if (!std::isfinite(value)) fail(where + ": " + key + " is not finite");
    return value;
  }

  void box_inside(const json& box, double width, double height, const std::string& where) {
    const double x = number(box, "x", where);
    const double y = number(box, "y", where);
    const double w = number(box, "width", where);
    const double h = number(box, "height", where);
    if (w < 0 || h < 0) fail(where + ": negative size");
    // Each edge may overshoot by 0.01 to allow for rounding. In an image 800 wide, a box at x
    // 700.005 with width 100 ends at 800.005 and passes, while one at 700.02 ends at 800.02 and is
    // reported.
    if (x < -0.01 || y < -0.01 || x + w > width + 0.01 || y + h > height + 0.01) {
      fail(where + ": box outside its image");
    }
  }

  void score(const json& object, const char* key, const std::string& where) {
    const double value = number(object, key, where);
    // A missing score was read as 0, which lies in the range, so it is reported once and not
    // twice.
    if (value < 0 || value > 1) fail(where + ": " + key + " outside 0..1");
  }

  // An empty list is fine. Each entry has to carry all four texts, and an entry that is no object
  // is reported once for each of them.
  void diffs(const json& list, const std::string& where) {
    if (!list.is_array()) {
      fail(where + ": differences are not a list");
      return;
    }
    for (const json& d : list) {
      for (const char* key : {"property", "css_property", "expected", "delivered"}) {
        if (!d.contains(key) || !d[key].is_string())
          fail(where + ": difference " + key + " is not a string");
      }
    }
  }
};

}  // namespace

std::vector<std::string> result_problems(const std::vector<io::ResultFile>& files,
                                         const ImageSizes& sizes) {
  Checker c;
  // A later file of the same name replaces the earlier one. The references taken from this map
  // below stay valid, since std::map does not move its elements.
  std::map<std::string, json> parsed;
  for (const auto& file : files) {
    // The last argument turns exceptions off, so malformed text comes back as a discarded value
    // and the remaining files are still parsed.
    json value = json::parse(file.text, nullptr, false);
    if (value.is_discarded()) {
      c.fail(file.name + ": not JSON");
      continue;
    }
    parsed[file.name] = std::move(value);
  }
  // Only these names are demanded. Files with other names may be present, but they too had to
  // parse as JSON above.
  for (const char* name :
       {"graphs/match_summary.json", "graphs/cluster_formation.json", "expected_items.json",
        "delivered_items.json", "graphs/property_comparisons.json",
        "graphs/sections_association.json"}) {
    if (!parsed.contains(name)) c.fail(std::string(name) + ": missing");
  }
  // Going on would make parsed[name] insert a null for an absent file, and calling value() on that
  // null throws, which would hide the real cause.
  if (!c.problems.empty()) return c.problems;

  // 1. Items: unique ids, boxes inside the image.
  std::map<std::string, json> expected_items;
  std::map<std::string, json> delivered_items;
  // Fills `out` with the items by id, checking each box against the size of the image its side
  // belongs to. The later stages rely on these maps to know which ids exist.
  const auto read_items = [&](const char* name, std::map<std::string, json>& out, double w,
                              double h) {
    const json& items = parsed[name];
    if (!items.is_array()) return c.fail(std::string(name) + ": not an array");
    for (const json& item : items) {
      const std::string id = item.value("id", "");
      if (id.empty()) c.fail(std::string(name) + ": item without id");
      if (out.contains(id)) c.fail(std::string(name) + ": id " + id + " twice");
      c.box_inside(item, w, h, std::string(name) + " " + id);
      for (const char* key : {"text", "type", "html_name", "element_name"}) {
        if (item.contains(key) && !item[key].is_string()) c.fail(id + ": " + key + " not a string");
      }
      // A repeated id, reported above, replaces the earlier item, so the later stages see it once.
      out[id] = item;
    }
  };
  read_items("expected_items.json", expected_items, sizes.expected_width, sizes.expected_height);
  read_items("delivered_items.json", delivered_items, sizes.delivered_width,
             sizes.delivered_height);

  // 2. Every id exactly once among the matches and the missing or extra list.
  std::map<std::string, int> expected_uses;
  // Counts how often each id turns up, in a match or in a final list. The right total is 1 for
  // each item on both sides.
  std::map<std::string, int> delivered_uses;
  // Kept for the property sections, where a member with status "matched" has to be one of these
  // pairs.
  std::set<std::pair<std::string, std::string>> pairs;
  // An absent list reads as empty; the items then have to be accounted for by the missing and
  // extra lists.
  for (const json& match : parsed["graphs/match_summary.json"].value("matches", json::array())) {
    const std::string e = match.value("expected_node_id", "");
    const std::string d = match.value("delivered_node_id", "");
    if (!expected_items.contains(e)) c.fail("match names unknown expected id " + e);
    if (!delivered_items.contains(d)) c.fail("match names unknown delivered id " + d);
    ++expected_uses[e];
    ++delivered_uses[d];
    pairs.insert({e, d});
    c.score(match, "combined_score", "match " + e);
    for (const char* key : {"expected_text", "delivered_text"}) {
      if (match.contains(key) && !match[key].is_string())
        c.fail("match " + e + ": " + key + " not a string");
    }
  }
  const json& formation = parsed["graphs/cluster_formation.json"];
  // These two sets are used again below, to check cluster members and property section members.
  std::set<std::string> missing_final;
  std::set<std::string> extra_final;
  for (const json& id : formation.value("missing_items_final", json::array())) {
    const std::string text = id.get<std::string>();
    if (!expected_items.contains(text)) c.fail("missing id " + text + " is not an expected item");
    ++expected_uses[text];
    missing_final.insert(text);
  }
  for (const json& id : formation.value("extra_items_final", json::array())) {
    const std::string text = id.get<std::string>();
    if (!delivered_items.contains(text)) c.fail("extra id " + text + " is not a delivered item");
    ++delivered_uses[text];
    extra_final.insert(text);
  }
  for (const auto& [id, item] : expected_items) {
    // An id found nowhere gets the count 0 from operator[] and is reported as such. One that is
    // both matched and listed as missing has the count 2.
    if (expected_uses[id] != 1)
      c.fail("expected id " + id + " is matched or missing " + std::to_string(expected_uses[id]) +
             " times");
  }
  for (const auto& [id, item] : delivered_items) {
    if (delivered_uses[id] != 1)
      c.fail("delivered id " + id + " is matched or extra " + std::to_string(delivered_uses[id]) +
             " times");
  }

  // 3. Clusters: stats agree, member lists inside the final lists, boxes inside the images.
  std::set<std::string> cluster_ids;
  for (const json& cluster : formation.value("clusters", json::array())) {
    const std::string id = cluster.value("cluster_id", "");
    // insert both registers the id and tells whether it was new. The empty test comes first, so an
    // empty id never enters the set.
    if (id.empty() || !cluster_ids.insert(id).second) c.fail("cluster id empty or repeated: " + id);
    c.score(cluster, "combined_score", "cluster " + id);
    c.box_inside(cluster["expected_bbox"], sizes.expected_width, sizes.expected_height,
                 "cluster " + id + " expected_bbox");
    c.box_inside(cluster["delivered_bbox"], sizes.delivered_width, sizes.delivered_height,
                 "cluster " + id + " delivered_bbox");
    const json& stats = cluster["stats"];
    const double matched = c.number(stats, "total_matched", id);
    const double missing = c.number(stats, "total_missing", id);
    const double extra = c.number(stats, "total_extra", id);
    // Counts are whole numbers, which a double holds exactly, so comparing with != is sound: 5
    // matched and 2 missing need a total_expected of 7.
    if (matched + missing != c.number(stats, "total_expected", id))
      c.fail(id + ": matched + missing != total_expected");
    if (matched + extra != c.number(stats, "total_delivered", id))
      c.fail(id + ": matched + extra != total_delivered");
    for (const json& m : cluster.value("missing_member_ids", json::array())) {
      if (!missing_final.contains(m.get<std::string>()))
        c.fail(id + ": missing member not in the final list");
    }
    for (const json& m : cluster.value("extra_member_ids", json::array())) {
      if (!extra_final.contains(m.get<std::string>()))
        c.fail(id + ": extra member not in the final list");
    }
    // The list length has to equal the total as well, because the loops above only show that the
    // listed ids are known, not that the list is complete.
    if (static_cast<double>(cluster.value("missing_member_ids", json::array()).size()) != missing) {
      c.fail(id + ": missing member list and total_missing disagree");
    }
    if (static_cast<double>(cluster.value("extra_member_ids", json::array()).size()) != extra) {
      c.fail(id + ": extra member list and total_extra disagree");
    }
  }

  // 4. and 5. Property sections: statuses, pairs and element boxes.
  for (const json& section :
       parsed["graphs/property_comparisons.json"].value("sections", json::array())) {
    const std::string id = section.value("cluster_id", "");
    if (!cluster_ids.contains(id)) c.fail("property section " + id + " has no cluster");
    c.diffs(section["wrapper_diffs"], id + " wrapper");
    // Counted afresh from the member statuses and compared with the section's own stats at the
    // end.
    int matched = 0, missing = 0, extra = 0;
    for (const json& member : section.value("member_comparisons", json::array())) {
      const std::string e = member.value("exp_item_id", "");
      const std::string d = member.value("del_item_id", "");
      const std::string status = member.value("status", "");
      const json& comparison = member["comparison"];
      if (status == "matched") {
        ++matched;
        // Both ids must come from the same match; two ids that are each matched to another partner
        // are reported.
        if (!pairs.contains({e, d}))
          c.fail(id + ": matched member " + e + "|" + d + " is not a match");
      } else if (status == "missing") {
        ++missing;
        // A missing member has an expected side only, so its delivered id must be empty. An extra
        // member is the mirror image.
        if (!d.empty() || !missing_final.contains(e))
          c.fail(id + ": missing member " + e + " malformed");
      } else if (status == "extra") {
        ++extra;
        if (!e.empty() || !extra_final.contains(d))
          c.fail(id + ": extra member " + d + " malformed");
      } else {
        c.fail(id + ": unknown status " + status);
      }
      c.diffs(comparison["property_diffs"], id + " member " + e + "|" + d);
      c.score(comparison["position_correction"], "combined_score", id + " member " + e);
      // Compares the values exactly, without the tolerance of box_inside. JSON numbers compare by
      // value, so 10 and 10.0 are equal.
      const auto same_box = [&](const json& props, const std::map<std::string, json>& items,
                                const std::string& item_id) {
        if (item_id.empty()) return;
        // at() throws for an unknown id, so the calls below first ask whether the item exists.
        const json& item = items.at(item_id);
        for (const char* key : {"x", "y", "width", "height"}) {
          if (!props.contains(key) || props[key] != item[key])
            c.fail(id + ": properties of " + item_id + " disagree on " + key);
        }
      };
      if (!e.empty() && expected_items.contains(e))
        same_box(comparison["expected_properties"], expected_items, e);
      if (!d.empty() && delivered_items.contains(d))
        same_box(comparison["delivered_properties"], delivered_items, d);
    }
    const json& stats = section["stats"];
    // The tallies start at 0, so the default of -1 can't equal one of them and an absent total is
    // reported.
    if (stats.value("total_matched", -1) != matched ||
        stats.value("total_missing", -1) != missing || stats.value("total_extra", -1) != extra) {
      c.fail(id + ": property section stats disagree with member statuses");
    }
  }

  // Checks one direction: what an association names must exist. An item or cluster that no
  // association names is not reported here.
  for (const json& association :
       parsed["graphs/sections_association.json"].value("sections", json::array())) {
    if (!cluster_ids.contains(association.value("cluster_id", "")))
      c.fail("association without cluster");
    for (const json& item : association.value("expected_items", json::array())) {
      if (!expected_items.contains(item.value("id", "")))
        c.fail("association names unknown expected id");
    }
    for (const json& item : association.value("delivered_items", json::array())) {
      if (!delivered_items.contains(item.value("id", "")))
        c.fail("association names unknown delivered id");
    }
  }
  return c.problems;
}

}  // namespace corvanel::compare::test
