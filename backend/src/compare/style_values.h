// Reading and comparing CSS-like values written by either side.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace corvanel::compare {

struct Node;
struct Side;

struct Colour {
  double r = 0;  // 0..255
  double g = 0;
  double b = 0;
  double a = 1;  // 0..1
};

// "rgb(1, 2, 3)", "rgba(1, 2, 3, 0.5)", "#abc", "#aabbcc", "#aabbccdd", "transparent", a few names.
std::optional<Colour> parse_colour(const std::string& text);
// "rgb(r, g, b)" when opaque, else "rgba(r, g, b, a)"; channels rounded.
std::string format_colour(const Colour& colour);
// The leading number of "16px", "1.5", "-2px"; nothing for text without one.
std::optional<double> parse_number(const std::string& text);
// First family of a font-family list, unquoted and lower case.
std::string first_font_family(const std::string& text);

// A shadow list that is one sharp inset line along one side of the box ("inset 0 -1px 0 #e5e7eb"
// draws the bottom rule): the line a border on that side draws. Sides count from the top, clockwise.
struct InsetRule {
  int side = 0;
  double width = 0;
  std::string colour;
};
std::optional<InsetRule> inset_rule(const std::string& box_shadow);

// The two gaps of a CSS gap value: "16px" both ways, "32px 24px" rows 32 apart and columns 24.
struct Gaps {
  double row = 0;
  double column = 0;
};
Gaps parse_gaps(const std::string& text);
// The form both readers write a wrapping layout's gaps in: one value where rows and columns are
// as far apart, else the row gap and the column gap.
std::string format_gaps(const Gaps& gaps);

// Whether two values of a CSS property differ beyond what a designer would notice.
bool values_differ(const std::string& css_property, const std::string& expected,
                   const std::string& delivered);

// Whether an element shows anything of its own: a visible fill or a border with width.
bool paints(const Node& node);

// A node's padding as both readers write it, "top right bottom left"; 0 for a side not written.
std::array<double, 4> padding_of(const Node& node);
// A padding in that form: "12px 24px 12px 24px".
std::string format_padding(const std::array<double, 4>& sides);
// An icon's wrapper (an icon button) that draws no fill, border or shadow round it: only its icon
// shows.
bool unpainted_wrapper(const Node& node);

// What shows through an element of a side where it paints no fill of its own: its ancestors'
// fills laid over each other up to the nearest opaque one, over the white a page's canvas shows
// where nothing paints. Always opaque.
Colour backdrop(const Side& side, int index);

}  // namespace corvanel::compare
