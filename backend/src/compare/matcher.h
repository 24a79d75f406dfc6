// Pairing of the two sides: content elements by text, kind and geometry after drift correction,
// then containers by the pairs they hold.
#pragma once

#include <vector>

#include "compare/prepared.h"

namespace corvanel::compare {

struct Pairing {
  std::vector<int> expected_to_delivered;  // -1 when unpaired
  std::vector<int> delivered_to_expected;
  std::vector<double> score;  // per expected node, 0 when unpaired
  // Per expected node: the text child it is compared together with, as one text (the page read
  // a painted element and its lone label as one), -1 for none. That child is paired through it.
  std::vector<int> label;
  // Per expected node: the page's text it is compared together with, where the page kept apart
  // an unpainted box and the words it holds that the design draws as one painted text (a cell
  // whose rule the page left out), -1 for none. That text is paired through its box.
  std::vector<int> words_in;
};

Pairing pair_nodes(const PreparedSide& expected, const PreparedSide& delivered,
                   const Options& options);

// The drift field built from the confident pairs of a pairing; `words_only` keeps the pairs of
// elements with text.
DriftField drift_from_pairs(const PreparedSide& expected, const PreparedSide& delivered,
                            const Pairing& pairing, double min_score, bool content_only,
                            bool words_only = false);

// How well two elements agree in place and size once the drift is removed, 0..1.
double geometry_score(const PreparedNode& e, const PreparedNode& d, double dx, double dy);

}  // namespace corvanel::compare
