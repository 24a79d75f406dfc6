// Reading and comparing CSS-like values written by either side.
#pragma once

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

// Whether two values of a CSS property differ beyond what a designer would notice.
bool values_differ(const std::string& css_property, const std::string& expected,
                   const std::string& delivered);

// Whether an element shows anything of its own: a visible fill or a border with width.
bool paints(const Node& node);
// An icon's wrapper (an icon button) that draws no fill, border or shadow round it: only its icon
// shows.
bool unpainted_wrapper(const Node& node);

// What shows through an element of a side where it paints no fill of its own: its ancestors'
// fills laid over each other up to the nearest opaque one, over the white a page's canvas shows
// where nothing paints. Always opaque.
Colour backdrop(const Side& side, int index);

}  // namespace corvanel::compare
