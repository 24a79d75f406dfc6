// Code-point level text helpers shared inside the engine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvanel::compare {

// Case-folded code points with runs of white space collapsed to one space and the ends trimmed.
std::u32string normalise_code_points(const std::string& text);
// Sorted character pairs, for the similarity of long texts.
std::vector<std::uint64_t> bigrams(const std::u32string& text);
// How many words a text holds, between white space.
int word_count(const std::u32string& text);
// 1 for equal texts, 0 for nothing in common.
double similarity(const std::u32string& a, const std::vector<std::uint64_t>& a_bigrams,
                  const std::u32string& b, const std::vector<std::uint64_t>& b_bigrams);

}  // namespace corvanel::compare
