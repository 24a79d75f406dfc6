// Records: argument and result objects described once by a table of fields, which gives both
// their reader and their writer. Included through framework/framework.h.
//
//   constexpr std::array kFields{field<&AuthUrlResponse::url>("url"),
//                                field<&AuthUrlResponse::state>("state")};
//   read_record(json, out, "AuthUrlResponse", kFields);   write_record(value, kFields);
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/base.h"
#include "framework/arg_reader.h"
#include "framework/result_writer.h"

namespace corvanel::framework {

// One field of a record: the key it is written and reported under ("missing field `key`"), a
// second spelling the reader accepts too (empty if none), and how to read and write it.
template <class R>
struct FieldSpec {
  std::string_view key;
  std::string_view alias;
  bool required = true;
  ReadResult (*read)(const Json&, R&) = nullptr;
  OrderedJson (*write)(const R&) = nullptr;
};

template <auto Member>
struct MemberOf;
template <class C, class T, T C::*M>
struct MemberOf<M> {
  using Record = C;
  using Type = T;
};

// field<&Record::member>("key"[, "alias"]): required unless the member is a std::optional.
template <auto Member>
constexpr FieldSpec<typename MemberOf<Member>::Record> field(std::string_view key,
                                                             std::string_view alias = {}) {
  using R = typename MemberOf<Member>::Record;
  return FieldSpec<R>{
      key, alias, !kIsOptional<typename MemberOf<Member>::Type>,
      [](const Json& value, R& record) -> ReadResult { return read_value(value, record.*Member); },
      [](const R& record) -> OrderedJson { return write_value(record.*Member); }};
}

std::string missing_field_text(std::string_view key);
std::string duplicate_field_text(std::string_view key);
std::string array_length_text(std::size_t got, std::size_t want, std::string_view record_name);

// Reads a record from an object or from an array of exactly N values in field order.
// Object: keys are visited in their sorted order, unknown keys ignored, type errors and a field
// given under both spellings ("duplicate field") reported as met; then the first missing required
// field in declaration order.
template <class R, std::size_t N>
ReadResult read_record(const Json& value, R& out, std::string_view record_name,
                       const std::array<FieldSpec<R>, N>& fields) {
  if (value.is_array()) {
    if (value.size() != N) return std::unexpected(array_length_text(value.size(), N, record_name));
    for (std::size_t i = 0; i < N; ++i) {
      if (auto read = fields[i].read(value[i], out); !read) return read;
    }
    return {};
  }
  if (!value.is_object()) {
    return std::unexpected(invalid_type(value, "struct " + std::string(record_name)));
  }
  std::array<bool, N> seen{};
  for (const auto& [key, item] : value.items()) {
    for (std::size_t i = 0; i < N; ++i) {
      const auto& f = fields[i];
      if (key != f.key && (f.alias.empty() || key != f.alias)) continue;
      if (seen[i]) return std::unexpected(duplicate_field_text(f.key));
      seen[i] = true;
      if (auto read = f.read(item, out); !read) return read;
      break;
    }
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (fields[i].required && !seen[i]) return std::unexpected(missing_field_text(fields[i].key));
  }
  return {};
}

// An object with every field under its key, in field order; absent values are null.
template <class R, std::size_t N>
OrderedJson write_record(const R& value, const std::array<FieldSpec<R>, N>& fields) {
  auto object = OrderedJson::object();
  for (const auto& f : fields) object[std::string(f.key)] = f.write(value);
  return object;
}

}  // namespace corvanel::framework
