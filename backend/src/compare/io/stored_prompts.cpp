// Fix suggestions rebuilt from a stored result folder's files, so they keep working after the
// folder was renamed (the files carry everything; the folder name carries nothing).
#include <nlohmann/json.hpp>

#include "compare/io/compare_io.h"

namespace corvanel::compare::io {
namespace {

using nlohmann::json;

// A value that is no object, a missing key and a value of another type all give an empty string.
// The library's own getters would throw on some of these, and the stored text may have any shape.
std::string string_at(const json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Accepts whole and fractional numbers alike; anything else reads as 0.
double number_at(const json& object, const char* key) {
  if (!object.is_object()) return 0;
  const auto it = object.find(key);
  return it != object.end() && it->is_number() ? it->get<double>() : 0.0;
}

// Serves both item lists. A key that one side does not write simply comes out empty, such as
// selector, which item_json adds to delivered items alone.
ElementFacts facts_from(const json& item) {
  ElementFacts facts;
  facts.html_name = string_at(item, "html_name");
  facts.element_name = string_at(item, "element_name");
  facts.tag = string_at(item, "tag");
  facts.text = string_at(item, "text");
  facts.selector = string_at(item, "selector");
  facts.box = Box{number_at(item, "x"), number_at(item, "y"), number_at(item, "width"),
                  number_at(item, "height")};
  return facts;
}

// A linear search in which the first item with the id wins. The empty id has to be refused up
// front: an item without an id also reads as empty and would otherwise be taken for a hit.
std::optional<ElementFacts> find_item(const json& items, const std::string& id) {
  if (id.empty() || !items.is_array()) return std::nullopt;
  for (const json& item : items) {
    if (string_at(item, "id") == id) return facts_from(item);
  }
  return std::nullopt;
}

// Undoes diffs_json. An entry that is not an object still yields a diff, with four empty fields.
std::vector<PropertyDiff> diffs_from(const json& list) {
  std::vector<PropertyDiff> diffs;
  if (!list.is_array()) return diffs;
  for (const json& d : list) {
    diffs.push_back({string_at(d, "property"), string_at(d, "css_property"),
                     string_at(d, "expected"), string_at(d, "delivered")});
  }
  return diffs;
}

// The side is checked for presence and then for being an object before it is used, since indexing
// a constant object needs an existing key and value() throws on a non-object.
std::string wrapper_name(const json& section, const char* side) {
  const json wrapper = section.is_object() && section.contains(side) && section[side].is_object()
                           ? section[side].value("wrapper", json::object())
                           : json::object();
  // From the most telling name to the least: a div without names is called "div".
  for (const char* key : {"element_name", "html_name", "tag"}) {
    const std::string name = string_at(wrapper, key);
    if (!name.empty()) return name;
  }
  return {};
}

// A section found on the delivered side alone has an empty expected wrapper, so the other wrapper
// is tried next, and the id is the last resort.
std::string section_name(const json& section) {
  std::string name = wrapper_name(section, "expected_section");
  if (name.empty()) name = wrapper_name(section, "delivered_section");
  return name.empty() ? string_at(section, "cluster_id") : name;
}

// The last argument turns exceptions off, so broken text comes back as a discarded value and is
// swapped for the fallback. Valid JSON of another type passes through, which is why find_item and
// sections_of test the type again.
json parse_or_empty(const std::string& text, json fallback) {
  if (text.empty()) return fallback;
  json parsed = json::parse(text, nullptr, false);
  return parsed.is_discarded() ? fallback : parsed;
}

// Returns a copy, because the parsed document lives only inside this function. Callers loop over
// that copy directly, which keeps it alive for the whole loop.
json sections_of(const StoredResult& stored) {
  const json comparisons = parse_or_empty(stored.property_comparisons, json::object());
  return comparisons.is_object() && comparisons.contains("sections") &&
                 comparisons["sections"].is_array()
             ? comparisons["sections"]
             : json::array();
}

}  // namespace

// Looks up the element in the item files first, then searches the sections for the stored pair,
// which supplies the other side, the differences and the section's name for the prompt.
std::expected<std::string, std::string> element_prompt(const StoredResult& stored,
                                                       const std::string& expected_id,
                                                       const std::string& delivered_id) {
  if (expected_id.empty() && delivered_id.empty()) {
    return std::unexpected("Name an element: exp_item_id or del_item_id is required");
  }
  const json expected_items = parse_or_empty(stored.expected_items, json::array());
  const json delivered_items = parse_or_empty(stored.delivered_items, json::array());
  auto expected = find_item(expected_items, expected_id);
  auto delivered = find_item(delivered_items, delivered_id);
  // An element missing from both item lists ends here. One known id is enough to go on, even if
  // the other was not found.
  if (!expected && !delivered) {
    return std::unexpected("The element was not found in this comparison");
  }
  std::vector<PropertyDiff> diffs;
  std::string where;
  for (const json& section : sections_of(stored)) {
    const json members = section.value("member_comparisons", json::array());
    for (const json& member : members) {
      const std::string e = string_at(member, "exp_item_id");
      const std::string d = string_at(member, "del_item_id");
      // The expected id leads. When both ids are given, a row that holds just the delivered one is
      // no hit; the delivered id decides only when no expected id was named.
      const bool hit = (!expected_id.empty() && e == expected_id) ||
                       (expected_id.empty() && !delivered_id.empty() && d == delivered_id);
      if (!hit) continue;
      // The stored pair is the truth: a request naming only one side still gets both.
      if (!expected && !e.empty()) expected = find_item(expected_items, e);
      if (!delivered && !d.empty()) delivered = find_item(delivered_items, d);
      const json comparison = member.value("comparison", json::object());
      diffs = diffs_from(comparison.value("property_diffs", json::array()));
      where = section_name(section);
      break;
    }
    // The break above leaves the member loop alone; a filled section name stops the outer loop
    // too.
    if (!where.empty()) break;
  }
  // An element that belongs to no section still gets a prompt, with no differences and no place
  // name.
  return element_fix_prompt(expected, delivered, diffs, where);
}

// Prefers the property comparisons, which hold pairs and differences, and turns to the cluster
// file when they have no section with this id.
std::expected<std::string, std::string> section_prompt(const StoredResult& stored,
                                                       const std::string& cluster_id) {
  if (cluster_id.empty()) return std::unexpected("cluster_id is required");
  const json expected_items = parse_or_empty(stored.expected_items, json::array());
  const json delivered_items = parse_or_empty(stored.delivered_items, json::array());
  for (const json& section : sections_of(stored)) {
    if (string_at(section, "cluster_id") != cluster_id) continue;
    std::vector<SectionMemberFacts> members;
    for (const json& member : section.value("member_comparisons", json::array())) {
      SectionMemberFacts facts;
      facts.status = string_at(member, "status");
      // A one-sided member stores an empty id for its absent side, which find_item turns into no
      // element.
      facts.expected = find_item(expected_items, string_at(member, "exp_item_id"));
      facts.delivered = find_item(delivered_items, string_at(member, "del_item_id"));
      facts.diffs = diffs_from(
          member.value("comparison", json::object()).value("property_diffs", json::array()));
      members.push_back(std::move(facts));
    }
    return section_fix_prompt(section_name(section),
                              diffs_from(section.value("wrapper_diffs", json::array())), members);
  }
  // Without property comparisons the cluster file still says what is missing and extra.
  const json formation = parse_or_empty(stored.cluster_formation, json::object());
  for (const json& cluster : formation.value("clusters", json::array())) {
    if (string_at(cluster, "cluster_id") != cluster_id) continue;
    std::vector<SectionMemberFacts> members;
    for (const json& id : cluster.value("missing_member_ids", json::array())) {
      // Reading a non-string as a string would throw, so such an entry is passed over.
      if (!id.is_string()) continue;
      // The member is added even when the item list does not know its id, so the count of missing
      // elements stays right.
      members.push_back({"missing", find_item(expected_items, id.get<std::string>()), {}, {}});
    }
    for (const json& id : cluster.value("extra_member_ids", json::array())) {
      if (!id.is_string()) continue;
      members.push_back({"extra", {}, find_item(delivered_items, id.get<std::string>()), {}});
    }
    // This path passes no wrapper differences and uses the id as the section's name.
    return section_fix_prompt(cluster_id, {}, members);
  }
  return std::unexpected("The section was not found in this comparison");
}

}  // namespace corvanel::compare::io
