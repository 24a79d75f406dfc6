// Scores an engine result against a page pair's truth: precision and recall of the reported
// property differences, of missing and of extra elements, and how many pairs were right.
#pragma once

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
  void add(const Score& other) {
    diffs.add(other.diffs);
    missing.add(other.missing);
    extra.add(other.extra);
    pairs += other.pairs;
    right_pairs += other.right_pairs;
  }
};

Score score_result(const PagePair& pair, const Side& expected, const Side& delivered,
                   const Result& result);

}  // namespace corvanel::compare::bench
