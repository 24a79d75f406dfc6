// Small helpers shared by every subsystem: JSON text that never throws on bad UTF-8.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace corvanel {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Serialises compactly; invalid UTF-8 in any string is replaced by U+FFFD instead of throwing.
// Any thread.
std::string dump_json(const Json& value);
std::string dump_json(const OrderedJson& value);

}  // namespace corvanel
