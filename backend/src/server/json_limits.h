// JSON read from a request, from blob storage or from the design tool is parsed only when its
// nesting stays within what any file of this system needs: parsing, copying and destroying a
// value recurse once per level, and a small file nested a hundred thousand levels deep would
// otherwise exhaust a serving thread's stack and end the process.
#pragma once

#include <string_view>

#include "base/base.h"

namespace corvanel::backend {

// Deeper than any page-properties file (the page's element tree, two levels per element) or
// design node tree the readers accept.
inline constexpr int kMaxJsonDepth = 1024;

inline bool is_nested_too_deeply(std::string_view text) {
  return json_nesting_depth(text, kMaxJsonDepth) > kMaxJsonDepth;
}

// The parsed value, or a discarded value when `text` is not JSON or is nested too deeply.
inline Json parse_json(std::string_view text) {
  if (is_nested_too_deeply(text)) return Json(Json::value_t::discarded);
  return Json::parse(text, nullptr, false);
}

}  // namespace corvanel::backend
