// Envelope checks of the telemetry sink.
#include "envelope_check.h"

#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace corvanel::devstack {
namespace {

using Json = nlohmann::json;
using KeySet = std::set<std::string>;

// Each value here must also be a key of kBaseDataKeys, because check_base_data looks it up with
// at(), which throws for a missing key. A new envelope kind therefore needs an entry in both
// tables.
const std::map<std::string, std::string> kBaseTypes = {
    {"Microsoft.ApplicationInsights.Event", "EventData"},
    {"Microsoft.ApplicationInsights.Metric", "MetricData"},
    {"Microsoft.ApplicationInsights.Exception", "ExceptionData"},
};

// These sets are compared for equality, so a missing key and an extra one both fail, and even
// "properties" has to be present.
const std::map<std::string, KeySet> kBaseDataKeys = {
    {"EventData", {"measurements", "name", "properties", "ver"}},
    {"MetricData", {"metrics", "properties", "ver"}},
    {"ExceptionData", {"exceptions", "properties", "ver"}},
};

const KeySet kTags = {"ai.cloud.role", "ai.cloud.roleInstance", "ai.device.osVersion",
                      "ai.application.ver"};

KeySet keys_of(const Json& object) {
  KeySet keys;
  for (const auto& [key, value] : object.items()) keys.insert(key);
  return keys;
}

bool is_guid(const std::string& text) {
  static const std::regex kGuid(
      "^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$");
  return std::regex_match(text, kGuid);
}

// Exactly three fractional digits and a literal Z are required: "2024-01-02T03:04:05.678Z" passes,
// while the same time without ".678" or with "+00:00" does not.
bool is_time(const std::string& text) {
  static const std::regex kTime(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$)");
  return std::regex_match(text, kTime);
}

// An empty object passes; one null or numeric member is enough to fail.
bool is_text_map(const Json& value) {
  if (!value.is_object()) return false;
  for (const auto& [key, member] : value.items()) {
    if (!member.is_string()) return false;
  }
  return true;
}

// Adds at most one problem per list. The size test has to come first, since list[0] exists only
// after it.
void check_entries(const Json& list, const KeySet& keys, const std::string& what,
                   std::vector<std::string>& problems) {
  if (!list.is_array() || list.size() != 1) {
    problems.push_back(what + " must hold exactly one entry");
    return;
  }
  if (!list[0].is_object() || keys_of(list[0]) != keys) {
    problems.push_back(what + " entry has the wrong keys");
  }
}

void check_base_data(const std::string& base_type, const Json& data,
                     std::vector<std::string>& problems) {
  // Returning here keeps the lookups below valid: operator[] on a const Json must not be given a
  // key that is absent.
  if (!data.is_object() || keys_of(data) != kBaseDataKeys.at(base_type)) {
    problems.push_back("baseData has the wrong keys for " + base_type);
    return;
  }
  if (data["ver"] != 2) problems.push_back("ver must be 2");
  if (!is_text_map(data["properties"])) problems.push_back("properties must map text to text");
  if (base_type == "MetricData") {
    check_entries(data["metrics"], {"count", "name", "value"}, "metrics", problems);
  } else if (base_type == "ExceptionData") {
    check_entries(data["exceptions"], {"hasFullStack", "message", "stack", "typeName"},
                  "exceptions", problems);
  }
}

}  // namespace

std::vector<std::string> envelope_problems(const Json& item, const std::string& expected_ikey) {
  std::vector<std::string> problems;
  if (!item.is_object()) return {"an item must be an object"};
  // A wrong key set ends the check at once, as the lookups below rely on all five keys being
  // there. Past this point problems accumulate, so one item can report several.
  if (keys_of(item) != KeySet{"name", "time", "iKey", "tags", "data"}) {
    problems.push_back("the envelope must have exactly name, time, iKey, tags and data");
    return problems;
  }
  // A name that is not a string falls back to text that kBaseTypes does not hold, so it is
  // reported as unknown instead of throwing.
  const auto name = item["name"].is_string() ? item["name"].get<std::string>() : "";
  const auto kind = kBaseTypes.find(name);
  if (kind == kBaseTypes.end()) problems.push_back("unknown envelope name");
  if (!item["time"].is_string() || !is_time(item["time"].get<std::string>())) {
    problems.push_back("time must read YYYY-MM-DDTHH:MM:SS.mmmZ");
  }
  const auto ikey = item["iKey"].is_string() ? item["iKey"].get<std::string>() : "";
  if (!is_guid(ikey)) {
    // is_guid takes either letter case, but this comparison is exact: the configured key written
    // in other case is refused here.
    problems.push_back("iKey must be a GUID");
  } else if (!expected_ikey.empty() && ikey != expected_ikey) {
    problems.push_back("iKey is not the configured key");
  }
  if (!is_text_map(item["tags"]) || keys_of(item["tags"]) != kTags) {
    problems.push_back("tags must be exactly the four context tags");
  }
  const Json& data = item["data"];
  if (!data.is_object() || keys_of(data) != KeySet{"baseType", "baseData"}) {
    problems.push_back("data must have exactly baseType and baseData");
    return problems;
  }
  // The unknown name is already reported, and without a table entry there is no baseType to
  // compare with, nor may kind be dereferenced.
  if (kind == kBaseTypes.end()) return problems;
  if (data["baseType"] != kind->second) {
    problems.push_back("baseType does not match the envelope name");
    return problems;
  }
  check_base_data(kind->second, data["baseData"], problems);
  return problems;
}

// Tries the body as one document first, so an object spread over several lines still counts as one
// item. Two objects on two lines fail that parse and are then read line by line. Parsing with
// exceptions off gives a discarded value on bad input.
std::vector<Json> track_items(const std::string& body) {
  Json whole = Json::parse(body, nullptr, false);
  if (!whole.is_discarded()) {
    if (whole.is_array()) return {whole.begin(), whole.end()};
    // A bare scalar such as 5 also comes back as one item; envelope_problems then refuses it for
    // not being an object.
    return {whole};
  }
  std::vector<Json> items;
  std::istringstream lines(body);
  for (std::string line; std::getline(lines, line);) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    Json item = Json::parse(line, nullptr, false);
    // One unreadable line drops the items before it too, so the sink reports a body without items
    // and not a partial success.
    if (item.is_discarded()) return {};
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace corvanel::devstack
