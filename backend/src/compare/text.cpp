// Text helpers: normalising for comparison, similarity and plain number formatting.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "compare/compare.h"
#include "compare/text_internal.h"

namespace corvanel::compare {
namespace {

// Decodes UTF-8 leniently: a malformed byte stands for itself so no input is refused.
std::vector<char32_t> decode(const std::string& text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    const unsigned char lead = bytes[i];
    const std::size_t extra = lead < 0x80           ? 0
                              : (lead >> 5) == 0x6  ? 1
                              : (lead >> 4) == 0xE  ? 2
                              : (lead >> 3) == 0x1E ? 3
                                                    : 4;
    char32_t value = extra == 1 ? (lead & 0x1F) : extra == 2 ? (lead & 0x0F) : (lead & 0x07);
    bool ok = extra > 0 && extra < 4 && i + extra < size;
    for (std::size_t k = 1; ok && k <= extra; ++k) {
      const unsigned char next = bytes[i + k];
      ok = (next & 0xC0) == 0x80;
      value = (value << 6) | (next & 0x3F);
    }
    if (!ok) {
      out.push_back(lead);
      ++i;
      continue;
    }
    out.push_back(value);
    i += extra + 1;
  }
  return out;
}

void encode(char32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool is_space(char32_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == 0xA0 ||
         c == 0x2009 || c == 0x200A || c == 0x202F || c == 0x3000 || c == 0x200B;
}

// Case folding for the scripts pages mostly use; anything else compares as written.
char32_t fold(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  if (c >= 0x391 && c <= 0x3A9) return c + 32;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c >= 0x100 && c <= 0x17F && c % 2 == 0) return c + 1;
  // Typographic quotes and dashes differ between a design and its build for no visible reason.
  if (c == 0x2018 || c == 0x2019) return '\'';
  if (c == 0x201C || c == 0x201D) return '"';
  if (c == 0x2013 || c == 0x2014) return '-';
  return c;
}

std::size_t edit_distance(const std::u32string& a, const std::u32string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + cost});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// A page's text pieces come trimmed and are joined back by a guess (a space unless punctuation
// glues them): whether a space stood beside punctuation is lost, as in code set in coloured
// pieces ("compare(design" read as "compare (design", "result.score" as "result. score"). A
// space beside punctuation is no difference; between two words it is.
bool punctuation(char32_t c) {
  return c < 0x80 && std::ispunct(static_cast<int>(c)) != 0;
}

}  // namespace

std::u32string normalise_code_points(const std::string& text) {
  std::u32string out;
  bool pending_space = false;
  for (char32_t c : decode(text)) {
    if (is_space(c)) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space && !punctuation(c) && !punctuation(out.back())) {
      out.push_back(' ');
    }
    pending_space = false;
    out.push_back(fold(c));
  }
  return out;
}

std::vector<std::uint64_t> bigrams(const std::u32string& text) {
  std::vector<std::uint64_t> out;
  if (text.size() < 2) {
    if (!text.empty()) out.push_back(static_cast<std::uint64_t>(text[0]));
    return out;
  }
  out.reserve(text.size() - 1);
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    out.push_back((static_cast<std::uint64_t>(text[i]) << 32) | text[i + 1]);
  }
  std::sort(out.begin(), out.end());
  return out;
}

double similarity(const std::u32string& a, const std::vector<std::uint64_t>& a_bigrams,
                  const std::u32string& b, const std::vector<std::uint64_t>& b_bigrams) {
  if (a == b) return 1.0;
  if (a.empty() || b.empty()) return 0.0;
  const std::size_t longest = std::max(a.size(), b.size());
  const std::size_t shortest = std::min(a.size(), b.size());
  // The length difference bounds the edit distance from below: skip hopeless pairs early.
  if (static_cast<double>(shortest) / static_cast<double>(longest) < 0.2) {
    return static_cast<double>(shortest) / static_cast<double>(longest) * 0.5;
  }
  if (longest <= 64) {
    return 1.0 - static_cast<double>(edit_distance(a, b)) / static_cast<double>(longest);
  }
  // Long texts: the Dice coefficient of character pairs tracks the edit ratio closely at a
  // fraction of the cost.
  std::size_t common = 0;
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a_bigrams.size() && j < b_bigrams.size()) {
    if (a_bigrams[i] == b_bigrams[j]) {
      ++common;
      ++i;
      ++j;
    } else if (a_bigrams[i] < b_bigrams[j]) {
      ++i;
    } else {
      ++j;
    }
  }
  return 2.0 * static_cast<double>(common) /
         static_cast<double>(a_bigrams.size() + b_bigrams.size());
}

std::string normalise_text(const std::string& text) {
  std::string out;
  for (char32_t c : normalise_code_points(text)) encode(c, out);
  return out;
}

double text_similarity(const std::string& a, const std::string& b) {
  const auto na = normalise_code_points(a);
  const auto nb = normalise_code_points(b);
  return similarity(na, bigrams(na), nb, bigrams(nb));
}

std::string format_number(double value) {
  if (!std::isfinite(value)) return "0";
  double rounded = std::round(value * 100.0) / 100.0;
  if (rounded == 0) rounded = 0;  // no "-0"
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f", rounded);
  std::string text = buffer;
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

int word_count(const std::u32string& text) {
  int words = 0;
  bool in_word = false;
  for (const char32_t c : text) {
    const bool space = is_space(c);
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words;
}

}  // namespace corvanel::compare
