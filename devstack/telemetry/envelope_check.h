// What the telemetry sink checks in each track item it receives, so that tests see a malformed
// envelope as a refusal rather than as silence.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvanel::devstack {

// The problems of one item (empty when it is a well-formed event, metric or exception envelope).
// An empty `expected_ikey` accepts any GUID.
std::vector<std::string> envelope_problems(const nlohmann::json& item,
                                           const std::string& expected_ikey);

// The items of one request body: one object, an array of objects, or one object per line.
// Nothing when the body is none of these.
std::vector<nlohmann::json> track_items(const std::string& body);

}  // namespace corvanel::devstack
