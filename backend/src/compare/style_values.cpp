/*
 * Reads style values written as CSS text into numbers, colours, shadows and gaps, and decides with
 * a tolerance for each property whether two values differ. values_differ picks the comparison by
 * key; most comparisons parse both strings first, so "#fff" equals "rgb(255, 255, 255)". A number
 * or colour that cannot be read comes back as nullopt, and the caller chooses the fallback. A
 * colour with alpha below 0.02 counts as invisible in the comparisons and in the checks of what a
 * node paints. The last functions work on whole nodes: their padding, whether they paint, and the
 * colour that lies behind them.
 */
#include "compare/style_values.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "compare/compare.h"

namespace corvanel::compare {
namespace {

std::string lower(std::string text) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // the bytes of non-ASCII names can be.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\n\r");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\n\r");
  return text.substr(first, last - first + 1);
}

// Knows lower-case digits only; parse_colour lowers its text before it gets here.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<Colour> parse_hex(const std::string& digits) {
  std::vector<int> values;
  for (char c : digits) {
    const int value = hex_value(c);
    if (value < 0) return std::nullopt;
    values.push_back(value);
  }
  Colour colour;
  // One digit stands for the same digit twice, which is a multiplication by 17: "f80" gives 255,
  // 136, 0. A fourth digit is the alpha, brought to 0..1.
  if (values.size() == 3 || values.size() == 4) {
    colour.r = values[0] * 17;
    colour.g = values[1] * 17;
    colour.b = values[2] * 17;
    if (values.size() == 4) colour.a = values[3] * 17 / 255.0;
    return colour;
  }
  if (values.size() == 6 || values.size() == 8) {
    colour.r = values[0] * 16 + values[1];
    colour.g = values[2] * 16 + values[3];
    colour.b = values[4] * 16 + values[5];
    if (values.size() == 8) colour.a = (values[6] * 16 + values[7]) / 255.0;
    return colour;
  }
  return std::nullopt;
}

// Numbers inside "rgb(...)": commas, spaces and a slash all separate them.
std::vector<double> numbers_in(const std::string& text) {
  std::vector<double> out;
  const char* p = text.c_str();
  while (*p != '\0') {
    if (std::isdigit(static_cast<unsigned char>(*p)) || *p == '.' || *p == '-') {
      char* end = nullptr;
      const double value = std::strtod(p, &end);
      // A lone "-" or "." starts no number, so strtod does not move; stepping over it keeps the
      // loop from running forever.
      if (end == p) {
        ++p;
        continue;
      }
      // A percentage is put on the 0..255 scale, so 50% becomes 127.5. The alpha goes through here
      // too, and parse_colour brings it back to 0..1.
      out.push_back(*end == '%' ? value * 2.55 : value);
      p = end;
    } else {
      ++p;
    }
  }
  return out;
}

// Colours come exactly from both sides (computed styles, the design's paints); a channel off
// by more than this is a different colour a designer picked, not rounding.
constexpr double kColourChannelTolerance = 6.0;

// A difference must exceed the value returned, so font sizes of 16px and 16.5px still count as
// equal.
double px_tolerance(const std::string& key) {
  if (key == "font-size") return 0.5;
  if (key == "letter-spacing") return 0.25;
  if (key == "border-radius") return 1.0;
  return 1.0;
}

// Rows and columns apart each within the tolerance: "24px" is "24px 24px".
bool gaps_differ(const std::string& a, const std::string& b) {
  const Gaps ga = parse_gaps(a);
  const Gaps gb = parse_gaps(b);
  return std::fabs(ga.row - gb.row) > px_tolerance("gap") ||
         std::fabs(ga.column - gb.column) > px_tolerance("gap");
}

// Walks both lists token by token and ignores units, since parse_number stops at them. Lists of
// different length differ, so "8px" is not "8px 8px" here, unlike in gaps_differ. When either
// token is not a number, as with "normal", the two are compared as words without regard to case.
bool numbers_differ(const std::string& key, const std::string& a, const std::string& b) {
  std::istringstream sa(a);
  std::istringstream sb(b);
  std::string ta;
  std::string tb;
  while (true) {
    const bool more_a = static_cast<bool>(sa >> ta);
    const bool more_b = static_cast<bool>(sb >> tb);
    if (!more_a && !more_b) return false;
    if (more_a != more_b) return true;
    const auto na = parse_number(ta);
    const auto nb = parse_number(tb);
    if (!na || !nb) {
      if (lower(ta) != lower(tb)) return true;
      continue;
    }
    if (std::fabs(*na - *nb) > px_tolerance(key)) return true;
  }
}

// Shadows as CSS writes them: "rgba(0, 0, 0, 0.1) 0px 1px 3px 0px, …", "none" for none.
struct Shadow {
  Colour colour;
  std::vector<double> lengths;  // x, y, blur, spread
  bool inset = false;
};

std::vector<Shadow> parse_shadows(const std::string& text) {
  std::vector<Shadow> out;
  int depth = 0;
  std::size_t start = 0;
  // Reads the text from `start` up to `end`, so the loop must call it before it moves `start` past
  // the comma.
  const auto take = [&](std::size_t end) {
    const std::string part = trim(text.substr(start, end - start));
    if (part.empty() || lower(part) == "none") return;
    Shadow shadow;
    std::string rest = part;
    const auto open = part.find("rgb");
    if (open != std::string::npos) {
      const auto close = part.find(')', open);
      shadow.colour = parse_colour(part.substr(open, close - open + 1)).value_or(Colour{});
      // The colour is cut out before the lengths are read, otherwise its channels would be taken
      // for offsets.
      rest =
          part.substr(0, open) + " " + (close == std::string::npos ? "" : part.substr(close + 1));
    }
    std::istringstream tokens(rest);
    std::string token;
    while (tokens >> token) {
      if (lower(token) == "inset") shadow.inset = true;
      if (const auto n = parse_number(token)) shadow.lengths.push_back(*n);
    }
    // CSS lets blur and spread be left out; filling up to four zeros lets shadows_differ and
    // inset_rule index all four.
    shadow.lengths.resize(4, 0.0);
    // An invisible shadow paints nothing, whatever its geometry.
    if (shadow.colour.a >= 0.02) out.push_back(shadow);
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '(') ++depth;
    if (text[i] == ')') --depth;
    // Only a comma outside brackets ends a shadow; those inside "rgba(0, 0, 0, 0.1)" belong to the
    // colour.
    if (text[i] == ',' && depth == 0) {
      take(i);
      start = i + 1;
    }
  }
  take(text.size());
  return out;
}

bool colours_differ(const Colour& a, const Colour& b) {
  // "transparent" is read as black with alpha 0, so without this test it would differ from a white
  // with alpha 0.
  if (a.a < 0.02 && b.a < 0.02) return false;
  const double channel =
      std::max({std::fabs(a.r - b.r), std::fabs(a.g - b.g), std::fabs(a.b - b.b)});
  return channel > kColourChannelTolerance || std::fabs(a.a - b.a) > 0.06;
}

// Blur is soft at its edge: a designer does not see 2px of it; offsets and spread are sharper.
bool shadows_differ(const std::string& a, const std::string& b) {
  const auto sa = parse_shadows(a);
  const auto sb = parse_shadows(b);
  // Invisible shadows are already dropped, so a fully transparent one equals "none". The rest are
  // compared in the order written.
  if (sa.size() != sb.size()) return true;
  for (std::size_t i = 0; i < sa.size(); ++i) {
    if (sa[i].inset != sb[i].inset || colours_differ(sa[i].colour, sb[i].colour)) return true;
    for (std::size_t k = 0; k < 4; ++k) {
      const double tolerance = k == 2 ? 2.0 : 1.0;
      if (std::fabs(sa[i].lengths[k] - sb[i].lengths[k]) > tolerance) return true;
    }
  }
  return false;
}

// Families a stack names first to reach the platform's own font: they stand for the next one.
bool system_alias(const std::string& family) {
  // Names are matched as lower-case text without quotes, the form first_font_family passes in.
  return family == "-apple-system" || family == "blinkmacsystemfont" || family == "system-ui" ||
         family == "ui-sans-serif";
}

// "Inter var", "Inter Variable" and "Inter" are one family to a designer.
std::string family_core(std::string family) {
  for (const std::string suffix : {" variable", " var", "-variable", " vf"}) {
    // The size test leaves a family whose whole name is the suffix as it is, so the result does
    // not become empty.
    if (family.size() > suffix.size() &&
        family.compare(family.size() - suffix.size(), suffix.size(), suffix) == 0) {
      family.resize(family.size() - suffix.size());
    }
  }
  return family;
}

// "1px solid rgb(...)": width, style and colour compared on their own terms.
bool borders_differ(const std::string& a, const std::string& b) {
  // Cuts at the first two spaces only, so the third part keeps a colour such as "rgb(0, 0, 0)"
  // whole.
  const auto split = [](const std::string& text) {
    const auto first = text.find(' ');
    const auto second = first == std::string::npos ? first : text.find(' ', first + 1);
    std::vector<std::string> parts;
    parts.push_back(text.substr(0, first));
    if (first != std::string::npos) parts.push_back(text.substr(first + 1, second - first - 1));
    if (second != std::string::npos) parts.push_back(text.substr(second + 1));
    return parts;
  };
  const auto pa = split(a);
  const auto pb = split(b);
  const double wa = parse_number(pa[0]).value_or(0);
  const double wb = parse_number(pb[0]).value_or(0);
  if (std::fabs(wa - wb) > 0.5) return true;
  // Two borders without width draw nothing, so their colours no longer matter.
  if (wa == 0 && wb == 0) return false;
  if (pa.size() > 2 && pb.size() > 2) return values_differ("color", pa[2], pb[2]);
  return false;
}

// What a text transform does to the first letters a reader sees; "none" when nothing.
std::string transform_value(const std::string& text) {
  const std::string value = lower(trim(text));
  return value.empty() ? "none" : value;
}

}  // namespace

// Accepts hex, rgb and rgba in comma or space form, and three names. Other text gives nullopt,
// which values_differ handles by comparing the strings.
std::optional<Colour> parse_colour(const std::string& raw) {
  const std::string text = lower(trim(raw));
  if (text.empty()) return std::nullopt;
  if (text == "transparent") return Colour{0, 0, 0, 0};
  if (text == "white") return Colour{255, 255, 255, 1};
  if (text == "black") return Colour{0, 0, 0, 1};
  if (text[0] == '#') return parse_hex(text.substr(1));
  if (text.rfind("rgb", 0) == 0) {
    const auto values = numbers_in(text.substr(3));
    if (values.size() < 3) return std::nullopt;
    Colour colour{values[0], values[1], values[2], values.size() > 3 ? values[3] : 1.0};
    // "rgb(0 0 0 / 50%)" arrives with alpha 127.5 and leaves with 0.5.
    if (colour.a > 1.0) colour.a /= 255.0;  // a percentage alpha read as a channel
    colour.a = std::clamp(colour.a, 0.0, 1.0);
    return colour;
  }
  return std::nullopt;
}

std::optional<InsetRule> inset_rule(const std::string& box_shadow) {
  const auto shadows = parse_shadows(box_shadow);
  if (shadows.size() != 1 || !shadows[0].inset) return std::nullopt;
  const auto& l = shadows[0].lengths;  // x, y, blur, spread
  // Only a sharp shadow moved along exactly one axis looks like a line along one side; the last
  // test rejects both no offset and an offset on both axes.
  if (l[2] != 0 || l[3] != 0 || (l[0] != 0) == (l[1] != 0)) return std::nullopt;
  // The shadow is the box's edge moved by the offset: a line shows where it came in from.
  const int side = l[1] > 0 ? 0 : l[0] < 0 ? 1 : l[1] < 0 ? 2 : 3;
  // One of the two offsets is 0, so their sum is the other one and its size is the line's
  // thickness. Offsets 0 and -1 give side 2, the bottom, with thickness 1.
  return InsetRule{side, std::fabs(l[0] + l[1]), format_colour(shadows[0].colour)};
}

// Channels are clamped and rounded to whole numbers, and an alpha from 0.999 up is left out.
// parse_colour can read the result, but the fractions of blended channels are lost.
std::string format_colour(const Colour& colour) {
  const auto channel = [](double v) {
    return static_cast<int>(std::lround(std::clamp(v, 0.0, 255.0)));
  };
  char buffer[96];
  if (colour.a >= 0.999) {
    std::snprintf(buffer, sizeof buffer, "rgb(%d, %d, %d)", channel(colour.r), channel(colour.g),
                  channel(colour.b));
  } else {
    std::snprintf(buffer, sizeof buffer, "rgba(%d, %d, %d, %s)", channel(colour.r),
                  channel(colour.g), channel(colour.b), format_number(colour.a).c_str());
  }
  return buffer;
}

// Reads the number at the start and ignores what follows, so "16px" gives 16 and "1px solid" gives
// 1. Callers rely on this to take a border's width from the whole value. Empty text, words and
// non-finite values give nullopt.
std::optional<double> parse_number(const std::string& text) {
  const std::string trimmed = trim(text);
  if (trimmed.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(trimmed.c_str(), &end);
  if (end == trimmed.c_str() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Skips system aliases at the head of the stack: "-apple-system, 'Inter var', sans-serif" gives
// "inter". The last entry is kept even when it is an alias, so a stack of aliases still has a name
// to compare.
std::string first_font_family(const std::string& text) {
  std::size_t start = 0;
  std::string first;
  while (start <= text.size()) {
    const auto comma = text.find(',', start);
    first =
        trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (first.size() >= 2 && (first.front() == '"' || first.front() == '\'') &&
        first.back() == first.front()) {
      first = first.substr(1, first.size() - 2);
    }
    first = lower(trim(first));
    if (comma == std::string::npos || !system_alias(first)) break;
    start = comma + 1;
  }
  return family_core(first);
}

// One value serves for both directions, and a column that cannot be read takes the row's value. A
// row that cannot be read, such as "normal", counts as 0.
Gaps parse_gaps(const std::string& text) {
  std::istringstream in(text);
  std::string row;
  std::string column;
  in >> row >> column;
  Gaps out;
  out.row = parse_number(row).value_or(0);
  out.column = column.empty() ? out.row : parse_number(column).value_or(out.row);
  return out;
}

std::string format_gaps(const Gaps& gaps) {
  const std::string row = format_number(gaps.row) + "px";
  return gaps.row == gaps.column ? row : row + " " + format_number(gaps.column) + "px";
}

bool values_differ(const std::string& key, const std::string& expected,
                   const std::string& delivered) {
  if (expected == delivered) return false;
  if (key == "color" || key == "background-color" || key == "background") {
    const auto a = parse_colour(expected);
    const auto b = parse_colour(delivered);
    if (!a || !b) return lower(trim(expected)) != lower(trim(delivered));
    // Two invisible colours are the same whatever their channels say.
    return colours_differ(*a, *b);
  }
  if (key == "box-shadow") return shadows_differ(expected, delivered);
  if (key == "opacity") {
    // An opacity that cannot be read counts as 1, fully opaque.
    return std::fabs(parse_number(expected).value_or(1) - parse_number(delivered).value_or(1)) >
           0.05;
  }
  if (key == "text-transform") return transform_value(expected) != transform_value(delivered);
  // The single sides, such as border-top, are compared like a whole border; border-radius shares
  // the prefix but holds lengths, so it goes on to numbers_differ.
  if (key.rfind("border-", 0) == 0 && key != "border-radius") {
    return borders_differ(expected, delivered);
  }
  if (key == "font-family") return first_font_family(expected) != first_font_family(delivered);
  if (key == "border") return borders_differ(expected, delivered);
  if (key == "font-weight") {
    const auto a = parse_number(expected);
    const auto b = parse_number(delivered);
    // Weights 400 and 440 pass as equal, while 400 and 450 differ.
    if (a && b) return std::fabs(*a - *b) >= 50;
    return lower(expected) != lower(delivered);
  }
  if (key == "gap") return gaps_differ(expected, delivered);
  if (key == "font-size" || key == "line-height" || key == "letter-spacing" ||
      key == "border-radius" || key == "padding" || key == "margin") {
    return numbers_differ(key, expected, delivered);
  }
  return lower(trim(expected)) != lower(trim(delivered));
}

// Expects the four values written out with single spaces between them, as format_padding writes
// them; sides that are not written stay 0.
std::array<double, 4> padding_of(const Node& node) {
  std::array<double, 4> sides{0, 0, 0, 0};
  const auto it = node.style.find("padding");
  if (it == node.style.end()) return sides;
  std::size_t start = 0;
  for (std::size_t i = 0; i < sides.size() && start != std::string::npos; ++i) {
    sides[i] = parse_number(it->second.substr(start)).value_or(0);
    start = it->second.find(' ', start);
    if (start != std::string::npos) ++start;
  }
  return sides;
}

std::string format_padding(const std::array<double, 4>& sides) {
  return format_number(sides[0]) + "px " + format_number(sides[1]) + "px " +
         format_number(sides[2]) + "px " + format_number(sides[3]) + "px";
}

// Looks at fill and border only; unpainted_wrapper tests the shadow itself.
bool paints(const Node& node) {
  const auto fill = node.style.find("background-color");
  if (fill != node.style.end()) {
    const auto colour = parse_colour(fill->second);
    if (colour && colour->a >= 0.02) return true;
  }
  const auto border = node.style.find("border");
  return border != node.style.end() && parse_number(border->second).value_or(0) > 0;
}

bool unpainted_wrapper(const Node& node) {
  if (!node.wraps_icon || paints(node)) return false;
  const auto shadow = node.style.find("box-shadow");
  return shadow == node.style.end() || shadow->second == "none";
}

// Starts at the parent, so the node's own fill is left out. An index below 0, or no ancestor with
// a visible fill, gives white.
Colour backdrop(const Side& side, int index) {
  std::vector<Colour> fills;  // innermost first
  for (int a = index < 0 ? -1 : side.nodes[static_cast<std::size_t>(index)].parent; a >= 0;
       a = side.nodes[static_cast<std::size_t>(a)].parent) {
    const Node& node = side.nodes[static_cast<std::size_t>(a)];
    const auto fill = node.style.find("background-color");
    if (fill == node.style.end()) continue;
    const auto colour = parse_colour(fill->second);
    if (!colour || colour->a < 0.02) continue;
    fills.push_back(*colour);
    // Nothing behind an opaque fill shows through, so the walk can stop here.
    if (colour->a >= 0.999) break;
  }
  Colour out{255, 255, 255, 1};
  // Layers go on from the outermost to the innermost, as each one covers what lies behind it.
  // Black at alpha 0.5 over white gives 127.5 in each channel.
  for (auto it = fills.rbegin(); it != fills.rend(); ++it) {
    const double a = std::clamp(it->a, 0.0, 1.0);
    out.r = it->r * a + out.r * (1 - a);
    out.g = it->g * a + out.g * (1 - a);
    out.b = it->b * a + out.b * (1 - a);
  }
  return out;
}

}  // namespace corvanel::compare
