// The result files a viewer reads: items, pairs, sections, property comparisons and section
// associations. Every box is in its own image's pixels, every number finite and plain.
#include <cmath>
#include <nlohmann/json.hpp>

#include "compare/io/compare_io.h"

namespace corvanel::compare::io {
namespace {

using Json = nlohmann::ordered_json;

// Caps how many direct children element_properties describes, so a long list does not swell the
// comparison file.
constexpr std::size_t kChildSummaries = 12;

// Rounds to two decimals, so 3.14159 becomes 3.14. NaN and infinity turn into 0, because JSON has
// no way to write them as numbers.
double plain(double value) {
  if (!std::isfinite(value)) return 0;
  const double rounded = std::round(value * 100.0) / 100.0;
  // A small negative such as -0.001 rounds to negative zero, which would be printed as -0.0; it
  // compares equal to 0, so a positive zero goes out instead.
  return rounded == 0 ? 0.0 : rounded;
}

// Finiteness is tested first because clamp hands NaN straight through. Infinity therefore gives 0
// here, not 1.
double unit(double value) {
  return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
}

Json box_json(const Box& box) {
  return Json{{"x", plain(box.x)},
              {"y", plain(box.y)},
              {"width", plain(box.width)},
              {"height", plain(box.height)}};
}

// An unset key and a key set to an empty string look the same to the caller: both come back empty.
std::string style_of(const Node& node, const char* key) {
  const auto it = node.style.find(key);
  return it == node.style.end() ? std::string() : it->second;
}

// Keys for text, names, node_id and selector are left out when there is nothing to say, so a
// reader has to treat them as optional. The flag picks the side: expected items can carry node_id,
// delivered ones selector.
Json item_json(const Node& node, bool expected) {
  Json item{{"id", node.id},
            {"x", plain(node.box.x)},
            {"y", plain(node.box.y)},
            {"width", plain(node.box.width)},
            {"height", plain(node.box.height)}};
  if (!node.text.empty()) item["text"] = node.text;
  item["type"] = node.type;
  if (!node.html_name.empty()) item["html_name"] = node.html_name;
  if (!node.element_name.empty()) item["element_name"] = node.element_name;
  item["tag"] = node.tag;
  // A node can hold several sources after folding. The folds in tree.cpp append the absorbed
  // node's sources at the end, so the front one is still the surviving node's own when it had one.
  if (expected && !node.sources.empty()) item["node_id"] = node.sources.front();
  if (!expected && !node.selector.empty()) item["selector"] = node.selector;
  return item;
}

// A short form of a child for its parent's entry. It does not go down to the grandchildren, which
// keeps the size of an entry bounded by the child cap.
Json child_summary(const Node& node) {
  Json child{{"name", !node.element_name.empty() ? node.element_name : node.html_name},
             {"tag", node.tag}};
  // The cut counts bytes, so it can split a multi-byte character; dump replaces the broken tail
  // instead of failing on it.
  if (!node.text.empty()) child["text"] = node.text.substr(0, 200);
  if (!node.css_class.empty()) child["class"] = node.css_class;
  child["x"] = plain(node.box.x);
  child["y"] = plain(node.box.y);
  child["width"] = plain(node.box.width);
  child["height"] = plain(node.box.height);
  // The left name is the key written out, the right one the key looked up in the node's style.
  // Unset styles are skipped by the loop below, unlike the parent styles in element_properties,
  // which are written even when empty.
  const std::pair<const char*, const char*> keys[] = {{"color", "color"},
                                                      {"font_size", "font-size"},
                                                      {"font_weight", "font-weight"},
                                                      {"font_family", "font-family"},
                                                      {"background_color", "background-color"},
                                                      {"border", "border"},
                                                      {"border_radius", "border-radius"},
                                                      {"display", "display"},
                                                      {"gap", "gap"},
                                                      {"padding", "padding"}};
  for (const auto& [name, key] : keys) {
    const std::string value = style_of(node, key);
    if (!value.empty()) child[name] = value;
  }
  return child;
}

// Describes a node together with its surroundings: its first children in short form and the layout
// of its parent, since a gap or an alignment is set there and not on the node itself. The index
// must be valid; result_files passes an empty object instead when a side is absent.
Json element_properties(const Side& side, int index) {
  const Node& node = side.nodes[static_cast<std::size_t>(index)];
  Json props{{"html_name", node.html_name},
             {"element_name", node.element_name},
             {"tag", node.tag},
             {"text", node.text},
             {"x", plain(node.box.x)},
             {"y", plain(node.box.y)},
             {"width", plain(node.box.width)},
             {"height", plain(node.box.height)}};
  Json children = Json::array();
  for (int child : node.children) {
    // Children past the twelfth are dropped without a mark in the output.
    if (children.size() >= kChildSummaries) break;
    children.push_back(child_summary(side.nodes[static_cast<std::size_t>(child)]));
  }
  props["children_summary"] = std::move(children);
  // A root has parent -1, and then the parent keys are missing altogether. With a parent they are
  // all present, with an empty string for a style that is not set.
  if (node.parent >= 0) {
    const Node& parent = side.nodes[static_cast<std::size_t>(node.parent)];
    props["parent_tag"] = parent.tag;
    props["parent_name"] = !parent.element_name.empty() ? parent.element_name : parent.html_name;
    props["parent_display"] = style_of(parent, "display");
    props["parent_gap"] = style_of(parent, "gap");
    props["parent_padding"] = style_of(parent, "padding");
    props["parent_align_items"] = style_of(parent, "align-items");
    props["parent_justify_content"] = style_of(parent, "justify-content");
    props["parent_width"] = plain(parent.box.width);
    props["parent_height"] = plain(parent.box.height);
  }
  return props;
}

// Starting from an explicit array makes an empty list come out as [] and not as null. The four
// keys are the ones diffs_from reads back in stored_prompts.cpp.
Json diffs_json(const std::vector<PropertyDiff>& diffs) {
  Json out = Json::array();
  for (const PropertyDiff& d : diffs) {
    out.push_back(Json{{"property", d.property},
                       {"css_property", d.css_property},
                       {"expected", d.expected},
                       {"delivered", d.delivered}});
  }
  return out;
}

// A negative index means the section has no root on this side. The three keys are still written,
// with empty values, so wrapper_name can move on to the other side's wrapper.
Json wrapper_json(const Side& side, int index) {
  if (index < 0) return Json{{"html_name", ""}, {"element_name", ""}, {"tag", ""}};
  const Node& node = side.nodes[static_cast<std::size_t>(index)];
  return Json{
      {"html_name", node.html_name}, {"element_name", node.element_name}, {"tag", node.tag}};
}

// Unlike item_json, this writes names and text even when they are empty, so the entries of the
// association file share one set of keys.
Json association_item(const Node& node) {
  return Json{{"id", node.id},
              {"html_name", node.html_name},
              {"element_name", node.element_name},
              {"tag", node.tag},
              {"text", node.text},
              {"x", plain(node.box.x)},
              {"y", plain(node.box.y)},
              {"width", plain(node.box.width)},
              {"height", plain(node.box.height)}};
}

// Writes compact JSON with non-ASCII text left as it is. With the library's default strict
// handler, invalid UTF-8 in a page's text would throw and lose the whole result; here the bad
// bytes become replacement characters.
std::string dump(const Json& json) {
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// These words are stored in the files and read back as the member status by section_prompt, which
// also writes "missing" and "extra" itself, so both places must change together.
const char* status_name(MemberStatus status) {
  switch (status) {
    case MemberStatus::kMatched:
      return "matched";
    case MemberStatus::kMissing:
      return "missing";
    case MemberStatus::kExtra:
      return "extra";
  }
  return "matched";
}

}  // namespace

// Builds the six files in memory and returns paths with their contents; nothing is written to disk
// here. The result must come from these same two sides, because its matches, members and lists
// refer to nodes by index.
std::vector<ResultFile> result_files(const Side& expected, const Side& delivered,
                                     const Result& result) {
  const auto& en = expected.nodes;
  const auto& dn = delivered.nodes;
  Json expected_items = Json::array();
  for (std::size_t i = 0; i < en.size(); ++i) {
    // The listed flags run parallel to the nodes and are indexed without a check, so there must be
    // one for each node. An unlisted node is left out here but can still appear as a parent or
    // child in the comparisons.
    if (result.expected_listed[i]) expected_items.push_back(item_json(en[i], true));
  }
  Json delivered_items = Json::array();
  for (std::size_t i = 0; i < dn.size(); ++i) {
    if (result.delivered_listed[i]) delivered_items.push_back(item_json(dn[i], false));
  }

  Json matches = Json::array();
  for (const Match& m : result.matches) {
    const Node& e = en[static_cast<std::size_t>(m.expected)];
    const Node& d = dn[static_cast<std::size_t>(m.delivered)];
    // The score is clamped before it is rounded, so 0.876 is stored as 0.88 and 1.3 as 1.
    Json match{{"expected_node_id", e.id},
               {"delivered_node_id", d.id},
               {"combined_score", plain(unit(m.score))}};
    if (!e.text.empty()) match["expected_text"] = e.text;
    if (!d.text.empty()) match["delivered_text"] = d.text;
    matches.push_back(std::move(match));
  }

  Json clusters = Json::array();
  Json property_sections = Json::array();
  Json associations = Json::array();
  // One pass fills the cluster, comparison and association lists, so a section has the same
  // position, id and counts in the files that hold them.
  for (const Section& s : result.sections) {
    int matched = 0;
    int missing = 0;
    int extra = 0;
    Json missing_ids = Json::array();
    Json extra_ids = Json::array();
    Json members = Json::array();
    Json association_expected = Json::array();
    Json association_delivered = Json::array();
    for (const Member& m : s.members) {
      // Both property keys are written for every member; a side the member lacks becomes an empty
      // object.
      Json comparison;
      comparison["expected_properties"] =
          m.expected >= 0 ? element_properties(expected, m.expected) : Json::object();
      comparison["delivered_properties"] =
          m.delivered >= 0 ? element_properties(delivered, m.delivered) : Json::object();
      double corrected = 0;
      Json diffs = Json::array();
      double offset_x = 0;
      double offset_y = 0;
      // Only a matched member has its match index read, and it must point into result.matches.
      // Missing and extra members keep the zero score, zero offsets and empty diff list set above.
      if (m.status == MemberStatus::kMatched) {
        ++matched;
        const Match& match = result.matches[static_cast<std::size_t>(m.match)];
        corrected = match.corrected_score;
        diffs = diffs_json(match.diffs);
        offset_x = match.offset_x;
        offset_y = match.offset_y;
      } else if (m.status == MemberStatus::kMissing) {
        ++missing;
        missing_ids.push_back(en[static_cast<std::size_t>(m.expected)].id);
      } else {
        ++extra;
        extra_ids.push_back(dn[static_cast<std::size_t>(m.delivered)].id);
      }
      comparison["property_diffs"] = std::move(diffs);
      comparison["position_correction"] = Json{{"combined_score", plain(unit(corrected))},
                                               {"offset_x", plain(offset_x)},
                                               {"offset_y", plain(offset_y)}};
      // Decided by the indexes and not by the status: a matched pair adds an entry to both lists,
      // a one-sided member to one.
      if (m.expected >= 0) {
        association_expected.push_back(association_item(en[static_cast<std::size_t>(m.expected)]));
      }
      if (m.delivered >= 0) {
        association_delivered.push_back(
            association_item(dn[static_cast<std::size_t>(m.delivered)]));
      }
      Json member;
      // An empty id marks the absent side. find_item in stored_prompts.cpp refuses an empty id, so
      // the mark reads back as no element.
      member["exp_item_id"] = m.expected >= 0 ? en[static_cast<std::size_t>(m.expected)].id : "";
      member["del_item_id"] = m.delivered >= 0 ? dn[static_cast<std::size_t>(m.delivered)].id : "";
      member["status"] = status_name(m.status);
      member["comparison"] = std::move(comparison);
      members.push_back(std::move(member));
    }
    // The totals for a side are derived from the member counts: 5 matched, 2 missing and 1 extra
    // give 7 expected and 6 delivered.
    clusters.push_back(Json{{"cluster_id", s.id},
                            {"combined_score", plain(unit(s.score))},
                            {"expected_bbox", box_json(s.expected_box)},
                            {"delivered_bbox", box_json(s.delivered_box)},
                            {"stats",
                             {{"total_expected", matched + missing},
                              {"total_delivered", matched + extra},
                              {"total_matched", matched},
                              {"total_missing", missing},
                              {"total_extra", extra}}},
                            {"missing_member_ids", std::move(missing_ids)},
                            {"extra_member_ids", std::move(extra_ids)}});
    // Built member by member: a braced list would copy every nested comparison.
    Json section;
    section["cluster_id"] = s.id;
    // Indexing a key that does not exist yet creates it as an object, so the wrapper level needs
    // no setup.
    section["expected_section"]["wrapper"] = wrapper_json(expected, s.expected_root);
    section["delivered_section"]["wrapper"] = wrapper_json(delivered, s.delivered_root);
    section["wrapper_diffs"] = diffs_json(s.wrapper_diffs);
    section["member_comparisons"] = std::move(members);
    section["stats"] =
        Json{{"total_matched", matched}, {"total_missing", missing}, {"total_extra", extra}};
    property_sections.push_back(std::move(section));
    Json association;
    // Both keys hold the same id, so an association can be joined to its cluster by either.
    association["section_id"] = s.id;
    association["cluster_id"] = s.id;
    association["expected_items"] = std::move(association_expected);
    association["delivered_items"] = std::move(association_delivered);
    associations.push_back(std::move(association));
  }
  // These come from the result's own lists and not from the sections' members, so they need not
  // equal the sum of the missing_member_ids above.
  Json missing_final = Json::array();
  for (int i : result.missing) missing_final.push_back(en[static_cast<std::size_t>(i)].id);
  Json extra_final = Json::array();
  for (int i : result.extra) extra_final.push_back(dn[static_cast<std::size_t>(i)].id);

  // The finished arrays are moved into their file objects, so nothing may be added to them from
  // here on.
  Json summary;
  summary["matches"] = std::move(matches);
  Json formation;
  formation["clusters"] = std::move(clusters);
  formation["missing_items_final"] = std::move(missing_final);
  formation["extra_items_final"] = std::move(extra_final);
  Json comparisons;
  comparisons["sections"] = std::move(property_sections);
  Json association_file;
  association_file["sections"] = std::move(associations);
  return {
      {"graphs/match_summary.json", dump(summary)},
      {"graphs/cluster_formation.json", dump(formation)},
      {"expected_items.json", dump(expected_items)},
      {"delivered_items.json", dump(delivered_items)},
      {"graphs/property_comparisons.json", dump(comparisons)},
      {"graphs/sections_association.json", dump(association_file)},
  };
}

}  // namespace corvanel::compare::io
