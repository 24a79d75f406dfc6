// Reading command arguments (internal to the plug-ins).
#pragma once

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

namespace corvanel::plugins {

// A whole number >= 0, however the JSON reader stored it.
inline std::optional<std::uint64_t> whole_number(const nlohmann::json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(v.get<std::int64_t>());
  }
  return std::nullopt;
}

inline std::optional<std::uint64_t> whole_number(const nlohmann::json& obj, const char* key) {
  if (!obj.is_object() || !obj.contains(key)) return std::nullopt;
  return whole_number(obj[key]);
}

}  // namespace corvanel::plugins
