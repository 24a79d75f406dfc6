/*
 * Turns JSON values into typed C++ values, or into a text saying what was found and what was
 * expected. The read_value overloads check the JSON type first and convert only on a match; the
 * byte and map readers apply an element reader to each item and stop at the first failure.
 * ArgReader looks a key up in the payload and wraps the resulting cause with the key and command
 * name. Nothing here throws on a mismatch by design of the checks: failures travel back as the
 * error of a ReadResult.
 */
#include "framework/arg_reader.h"

#include <limits>

#include <fmt/format.h>

namespace corvanel::framework {
namespace {

// How a value is named in a fault description, e.g. `string "abc"`, "integer `256`", "map".
std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", dump_json(value));
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", dump_json(value));
    case Json::value_t::string:
      // The dumped form brings its own quotes and escapes, so no backticks are added here.
      return "string " + dump_json(value);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "byte array";
  }
}

std::string invalid_value(const Json& value, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe(value), expected);
}

// Integers within [0, max]; floats and other types are type errors, out-of-range integers are
// value errors.
template <class U>
ReadResult read_unsigned(const Json& value, U& out, std::uint64_t max, std::string_view expected) {
  // The unsigned test has to come first, since is_number_integer is also true for unsigned values.
  // With max 255, 255 is stored and 256 gives "invalid value: integer `256`, expected u8".
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > max) return std::unexpected(invalid_value(value, expected));
    out = static_cast<U>(number);
    return {};
  }
  // The JSON parser stores non-negative integers as unsigned, so a parsed number that gets here is
  // negative: right type, wrong range. A float such as 1.0 falls through to the type error.
  if (value.is_number_integer()) return std::unexpected(invalid_value(value, expected));
  return std::unexpected(invalid_type(value, expected));
}

template <class V>
ReadResult read_map(const Json& value, std::map<std::string, V>& out) {
  if (!value.is_object()) return std::unexpected(invalid_type(value, "a map"));
  out.clear();
  for (const auto& [key, item] : value.items()) {
    V element{};
    // Returns the element's own cause, which does not name the map key. Entries read before the
    // failure stay in out, so its content is meaningful only on success.
    if (auto read = read_value(item, element); !read) return read;
    out.emplace(key, std::move(element));
  }
  return {};
}

}  // namespace

std::string invalid_type(const Json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(value), expected);
}

ReadResult read_value(const Json& value, std::string& out) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  out = value.get<std::string>();
  return {};
}

ReadResult read_value(const Json& value, bool& out) {
  if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
  out = value.get<bool>();
  return {};
}

ReadResult read_value(const Json& value, double& out) {
  // Integers are accepted too and converted; beyond 2^53 they may lose precision.
  if (!value.is_number()) return std::unexpected(invalid_type(value, "f64"));
  out = value.get<double>();
  return {};
}

ReadResult read_value(const Json& value, std::uint32_t& out) {
  return read_unsigned(value, out, std::numeric_limits<std::uint32_t>::max(), "u32");
}

ReadResult read_value(const Json& value, std::uint64_t& out) {
  return read_unsigned(value, out, std::numeric_limits<std::uint64_t>::max(), "u64");
}

ReadResult read_value(const Json& value, Bytes& out) {
  if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
  out.clear();
  out.reserve(value.size());
  for (const auto& element : value) {
    std::uint8_t byte = 0;
    // Reads through the range check instead of converting directly, which would silently narrow
    // 256 to 0. As with maps, a failure leaves out partly filled.
    if (auto read = read_unsigned(element, byte, 255, "u8"); !read) return read;
    out.push_back(byte);
  }
  return {};
}

ReadResult read_value(const Json& value, TextMap& out) {
  return read_map(value, out);
}

ReadResult read_value(const Json& value, NumberMap& out) {
  return read_map(value, out);
}

std::string missing_field_text(std::string_view key) {
  return fmt::format("missing field `{}`", key);
}

std::string duplicate_field_text(std::string_view key) {
  return fmt::format("duplicate field `{}`", key);
}

std::string array_length_text(std::size_t got, std::size_t want, std::string_view record_name) {
  // Too many elements and too few are worded differently: 3 for 2 gives "invalid length 3,
  // expected fewer elements in array", while 1 for 2 names the record and its size.
  if (got > want) return fmt::format("invalid length {}, expected fewer elements in array", got);
  return fmt::format("invalid length {}, expected struct {} with {} elements", got, record_name,
                     want);
}

const Json* ArgReader::find(std::string_view key) const {
  // A payload of another type counts as having no keys, so optional arguments come back empty and
  // required ones are reported missing.
  if (!payload_.is_object()) return nullptr;
  const auto it = payload_.find(key);
  // Points into the payload, without a copy; a key that is present with null is found and left to
  // the reader to judge.
  return it == payload_.end() ? nullptr : &*it;
}

std::string ArgReader::missing_key_text(std::string_view key) const {
  // This text becomes the cause inside invalid_args, so the command and key both appear twice in
  // the final message.
  return fmt::format("command {} missing required key {}", command_, key);
}

std::string ArgReader::invalid_args(std::string_view key, std::string_view cause) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, cause);
}

}  // namespace corvanel::framework
