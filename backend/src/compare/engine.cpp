// compare_sides: the pipeline from two sides to pairs, sections and differences.
#include <algorithm>
#include <cmath>

#include "compare/compare.h"
#include "compare/diffs.h"
#include "compare/matcher.h"
#include "compare/sections.h"

namespace corvanel::compare {
namespace {

bool related(const Side& side, int a, int b) {
  if (a == b) return true;
  for (int p = side.nodes[static_cast<std::size_t>(a)].parent; p >= 0;
       p = side.nodes[static_cast<std::size_t>(p)].parent) {
    if (p == b) return true;
  }
  for (int p = side.nodes[static_cast<std::size_t>(b)].parent; p >= 0;
       p = side.nodes[static_cast<std::size_t>(p)].parent) {
    if (p == a) return true;
  }
  return false;
}

}  // namespace

Result compare_sides(const Side& expected, const Side& delivered, const Options& options) {
  const double scale = expected.image_width > 0 && delivered.image_width > 0
                           ? expected.image_width / delivered.image_width
                           : 1.0;
  const PreparedSide es = prepare_side(expected, 1.0);
  const PreparedSide ds = prepare_side(delivered, scale);
  const Pairing pairing = pair_nodes(es, ds, options);
  const DriftField drift = drift_from_pairs(es, ds, pairing, 0.6, true);

  Result result;
  result.expected_listed.assign(expected.nodes.size(), false);
  result.delivered_listed.assign(delivered.nodes.size(), false);
  std::vector<int> match_of_expected(expected.nodes.size(), -1);
  for (std::size_t i = 0; i < expected.nodes.size(); ++i) {
    const int di = pairing.expected_to_delivered[i];
    if (di < 0) {
      if (expected.nodes[i].visual) {
        result.expected_listed[i] = true;
        result.missing.push_back(static_cast<int>(i));
      }
      continue;
    }
    result.expected_listed[i] = true;
    result.delivered_listed[static_cast<std::size_t>(di)] = true;
    const int ei = static_cast<int>(i);
    // The element's own family must not vote on the drift it is measured against: a moved
    // card would otherwise excuse itself through its children.
    double dx = 0;
    double dy = 0;
    drift.offset_at(
        es.nodes[i].cx, es.nodes[i].cy, [&](int anchor) { return related(expected, anchor, ei); },
        dx, dy);
    Match match;
    match.expected = ei;
    match.delivered = di;
    match.score = std::clamp(pairing.score[i], 0.0, 1.0);
    const auto& pd = ds.nodes[static_cast<std::size_t>(di)];
    match.corrected_score = std::clamp(geometry_score(es.nodes[i], pd, dx, dy), 0.0, 1.0);
    match.offset_x = dx;
    match.offset_y = dy;
    Offsets offsets{dx, dy, 0, 0};
    for (int a = expected.nodes[i].parent; a >= 0;
         a = expected.nodes[static_cast<std::size_t>(a)].parent) {
      const int da = pairing.expected_to_delivered[static_cast<std::size_t>(a)];
      if (da < 0) continue;
      offsets.parent_x = ds.nodes[static_cast<std::size_t>(da)].box.x -
                         es.nodes[static_cast<std::size_t>(a)].box.x;
      offsets.parent_y = ds.nodes[static_cast<std::size_t>(da)].box.y -
                         es.nodes[static_cast<std::size_t>(a)].box.y;
      break;
    }
    match.diffs = property_diffs(expected.nodes[i], delivered.nodes[static_cast<std::size_t>(di)],
                                 es.nodes[i], pd, offsets);
    match_of_expected[i] = static_cast<int>(result.matches.size());
    result.matches.push_back(std::move(match));
  }
  for (std::size_t i = 0; i < delivered.nodes.size(); ++i) {
    if (pairing.delivered_to_expected[i] < 0 && delivered.nodes[i].visual) {
      result.delivered_listed[i] = true;
      result.extra.push_back(static_cast<int>(i));
    }
  }
  build_sections(es, ds, pairing, match_of_expected, result);
  return result;
}

}  // namespace corvanel::compare
