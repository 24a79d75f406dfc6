// Scores an engine result against a page pair's truth: precision and recall of the reported
// property differences, of missing and of extra elements, and how many pairs were right.
#pragma once

#include <map>
#include <string>

#include "compare/compare.h"
#include "page_pairs.h"

namespace corvanel::compare::bench {

struct Tally {
  int true_positive = 0;
  int false_positive = 0;
  int truth = 0;  // what should have been found
  int found = 0;  // of that, what was found
  double precision() const {
    return true_positive + false_positive == 0
               ? 1.0
               : static_cast<double>(true_positive) / (true_positive + false_positive);
  }
  double recall() const { return truth == 0 ? 1.0 : static_cast<double>(found) / truth; }
  void add(const Tally& other) {
    true_positive += other.true_positive;
    false_positive += other.false_positive;
    truth += other.truth;
    found += other.found;
  }
};

struct Score {
  Tally diffs;
  Tally missing;
  Tally extra;
  int pairs = 0;        // matches whose both sides belong to known elements
  int right_pairs = 0;  // of those, the ones that pair an element with itself
  // The same tallies split by kind of difference (property group, "missing", "extra") and by
  // what the element is (the truth's construct names; "?" when it names none).
  std::map<std::string, Tally> by_kind;
  std::map<std::string, Tally> by_construct;
  int identical = 0;        // pairs with nothing planted
  int identical_clean = 0;  // of those, the ones reported without a single difference
  void add(const Score& other) {
    diffs.add(other.diffs);
    missing.add(other.missing);
    extra.add(other.extra);
    pairs += other.pairs;
    right_pairs += other.right_pairs;
    for (const auto& [k, t] : other.by_kind) by_kind[k].add(t);
    for (const auto& [k, t] : other.by_construct) by_construct[k].add(t);
    identical += other.identical;
    identical_clean += other.identical_clean;
  }
};

Score score_result(const PagePair& pair, const Side& expected, const Side& delivered,
                   const Result& result);

}  // namespace corvanel::compare::bench
