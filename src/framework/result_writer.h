// Turning a command's result into the JSON the page receives. Included through
// framework/framework.h.
//
// Records keep their field order (each record supplies `OrderedJson write_value(const R&)`, found
// by argument-dependent lookup); free maps (Json, TextMap, NumberMap) come out with alphabetical
// keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/base.h"
#include "framework/arg_reader.h"

namespace corvanel::framework {

// Same content; object keys keep the sorted order `value` iterates in.
OrderedJson to_ordered(const Json& value);

inline OrderedJson write_value(const std::string& value) {
  return value;
}
inline OrderedJson write_value(bool value) {
  return value;
}
inline OrderedJson write_value(double value) {
  return value;
}
inline OrderedJson write_value(std::uint32_t value) {
  return value;
}
inline OrderedJson write_value(std::uint64_t value) {
  return value;
}
inline OrderedJson write_value(Null) {
  return nullptr;
}
inline OrderedJson write_value(const Bytes& value) {
  return OrderedJson(value);
}
inline OrderedJson write_value(const Json& value) {
  return to_ordered(value);
}
OrderedJson write_value(const TextMap& value);
OrderedJson write_value(const NumberMap& value);

template <class T>
OrderedJson write_value(const std::optional<T>& value) {
  if (!value) return nullptr;
  return write_value(*value);
}

template <class T>
OrderedJson write_value(const std::vector<T>& values) {
  auto array = OrderedJson::array();
  for (const auto& value : values) array.push_back(write_value(value));
  return array;
}

// The JSON text of a result; invalid UTF-8 in any string is replaced, never thrown.
template <class T>
std::string result_text(const T& value) {
  return dump_json(write_value(value));
}

}  // namespace corvanel::framework
