// Reading a command's arguments from the call's JSON object. Included through
// framework/framework.h.
//
// Every reader returns the cause of a failure in the wording of a JSON deserialiser, e.g.
// "invalid type: string \"abc\", expected a sequence" or "invalid value: integer `256`, expected
// u8". ArgReader wraps it into the command's argument-error text. Records: framework/record.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/base.h"

namespace corvanel::framework {

using Bytes = std::vector<std::uint8_t>;
using TextMap = std::map<std::string, std::string>;
using NumberMap = std::map<std::string, double>;
using Null = std::monostate;  // the result of a command that answers nothing (JSON null)

using ReadResult = std::expected<void, std::string>;

// "invalid type: <what value is>, expected <expected>".
std::string invalid_type(const Json& value, std::string_view expected);

// Readers of the argument types. Each accepts exactly the JSON form of its type.
ReadResult read_value(const Json& value, std::string& out);    // a string
ReadResult read_value(const Json& value, bool& out);           // true or false
ReadResult read_value(const Json& value, double& out);         // any number
ReadResult read_value(const Json& value, std::uint32_t& out);  // integer 0..4294967295
ReadResult read_value(const Json& value, std::uint64_t& out);  // non-negative integer
ReadResult read_value(const Json& value, Bytes& out);          // array of integers 0..255
ReadResult read_value(const Json& value, TextMap& out);        // object of strings
ReadResult read_value(const Json& value, NumberMap& out);      // object of numbers

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

// null gives no value; anything else is read as T.
template <class T>
ReadResult read_value(const Json& value, std::optional<T>& out) {
  if (value.is_null()) {
    out.reset();
    return {};
  }
  T inner{};
  if (auto read = read_value(value, inner); !read) return read;
  out = std::move(inner);
  return {};
}

// ---- Top-level arguments ----

// Reads the keys of one call's argument object for one command. A payload that is not an object
// has no keys. Any thread; the payload must outlive the reader.
class ArgReader {
 public:
  ArgReader(std::string_view command, const Json& payload) : command_(command), payload_(payload) {}

  // A required key that is absent fails with the missing-key text; an optional one gives no
  // value. A value of the wrong form fails with the reader's cause.
  template <class T>
  std::expected<T, std::string> read(std::string_view key) const {
    T value{};
    const Json* found = find(key);
    if (found == nullptr) {
      if constexpr (kIsOptional<T>) return value;
      return std::unexpected(invalid_args(key, missing_key_text(key)));
    }
    if (auto read = read_value(*found, value); !read) {
      return std::unexpected(invalid_args(key, read.error()));
    }
    return value;
  }

  std::string_view command() const { return command_; }

 private:
  const Json* find(std::string_view key) const;
  std::string missing_key_text(std::string_view key) const;
  std::string invalid_args(std::string_view key, std::string_view cause) const;

  std::string_view command_;
  const Json& payload_;
};

}  // namespace corvanel::framework
