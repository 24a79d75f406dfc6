/*
 * Copies parsed JSON and the two map types into the insertion-ordered JSON type, descending
 * through objects and arrays, so that the output order is simply the order in which the source is
 * iterated.
 */
#include "framework/result_writer.h"

namespace corvanel::framework {

OrderedJson to_ordered(const Json& value) {
  if (value.is_object()) {
    auto object = OrderedJson::object();
    for (const auto& [key, item] : value.items()) object[key] = to_ordered(item);
    return object;
  }
  if (value.is_array()) {
    auto array = OrderedJson::array();
    for (const auto& item : value) array.push_back(to_ordered(item));
    return array;
  }
  switch (value.type()) {
    case Json::value_t::null:
      return nullptr;
    case Json::value_t::boolean:
      return value.get<bool>();
    // Signed and unsigned stay apart: 18446744073709551615 read as a signed 64-bit value would
    // become -1.
    case Json::value_t::number_integer:
      return value.get<std::int64_t>();
    case Json::value_t::number_unsigned:
      return value.get<std::uint64_t>();
    case Json::value_t::number_float:
      return value.get<double>();
    case Json::value_t::string:
      return value.get_ref<const std::string&>();
    // Objects and arrays returned above, so a binary value is what remains here.
    default:
      return OrderedJson::binary(value.get_binary());
  }
}

OrderedJson write_value(const TextMap& value) {
  auto object = OrderedJson::object();
  for (const auto& [key, item] : value) object[key] = item;
  return object;
}

OrderedJson write_value(const NumberMap& value) {
  auto object = OrderedJson::object();
  for (const auto& [key, item] : value) object[key] = item;
  return object;
}

}  // namespace corvanel::framework
