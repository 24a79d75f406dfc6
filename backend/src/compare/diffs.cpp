#include "compare/diffs.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <string_view>
#include <utility>

#include "compare/style_values.h"

namespace corvanel::compare {
namespace {

constexpr std::string_view kNotSet = "(not set)";

struct StyleKey {
  std::string_view css;
  std::string_view display;
  bool text_only;
};

// In the order a developer reads them: type first, then paint, then spacing and layout. The
// border and the radius are compared on their own terms (sides, the box), the alignment by its
// effect on the children (in the engine, which sees them).
constexpr std::array<StyleKey, 14> kStyleKeys{{
    {"font-size", "Font Size", true},
    {"color", "Text Color", true},
    {"font-family", "Font Family", true},
    {"font-weight", "Font Weight", true},
    {"background-color", "Background Color", false},
    {"gap", "Gap", false},
    {"padding", "Padding", false},
    {"line-height", "Line Height", true},
    {"letter-spacing", "Letter Spacing", true},
    {"text-decoration", "Text Decoration", true},
    {"text-transform", "Text Case", true},
    {"box-shadow", "Box Shadow", false},
    {"flex-direction", "Flex Direction", false},
    {"opacity", "Opacity", false},
}};

// Rendering moves things by a pixel or two (sub-pixel layout, rounding, baselines); anything
// further is a move a designer sees. Text also shifts with its width when it is centred or set
// after other text, and text widths vary by a few per cent between a design tool and a browser.
constexpr double kPositionNoise = 3.0;
constexpr double kTextWidthNoise = 0.03;
constexpr double kScaffoldEdgeNoise = 0.04;

// A centred text moves by half of its width's noise.
double position_tolerance_x(Kind kind, const Box& b) {
  return kind == Kind::kText ? kPositionNoise + kTextWidthNoise / 2 * b.width : kPositionNoise;
}

double size_tolerance(Kind kind, double a, double b, bool horizontal) {
  const double larger = std::max(a, b);
  if (kind == Kind::kText) {
    return horizontal ? std::max(5.0, 2 * kTextWidthNoise * larger) : std::max(6.0, 0.10 * larger);
  }
  return std::max(3.0, 0.012 * larger);
}

// A radius as drawn: a percentage is of the box, and no corner is rounder than half the shorter
// side (9999px and 50% make the same pill or circle).
std::vector<double> effective_radii(const std::string& text, const Box& box) {
  const double side = std::min(box.width, box.height);
  std::vector<double> out;
  std::size_t start = 0;
  const std::string value = text.substr(0, text.find('/'));
  while (start < value.size()) {
    const auto end = value.find(' ', start);
    const std::string token = value.substr(start, end == std::string::npos ? end : end - start);
    if (const auto number = parse_number(token)) {
      const double px = token.find('%') != std::string::npos ? *number / 100 * side : *number;
      out.push_back(std::clamp(px, 0.0, side / 2));
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (out.empty()) out.push_back(0);
  if (out.size() == 1) out.assign(4, out[0]);
  if (out.size() == 2) out = {out[0], out[1], out[0], out[1]};
  if (out.size() == 3) out = {out[0], out[1], out[2], out[1]};
  return out;
}

bool radii_differ(const std::string& a, const Box& box_a, const std::string& b, const Box& box_b) {
  const auto ra = effective_radii(a, box_a);
  const auto rb = effective_radii(b, box_b);
  const double round_a = std::min(box_a.width, box_a.height) / 2 - 0.5;
  const double round_b = std::min(box_b.width, box_b.height) / 2 - 0.5;
  for (std::size_t i = 0; i < 4; ++i) {
    // Fully rounded on both sides: the same pill or circle whatever the numbers.
    if (ra[i] >= round_a && rb[i] >= round_b) continue;
    if (std::fabs(ra[i] - rb[i]) > 1.0) return true;
  }
  return false;
}

// The four sides of a border: the side keys when an element has them, else its one border.
std::array<std::string, 4> border_sides(const Node& node) {
  const auto all = node.style.find("border");
  const std::string common = all == node.style.end() ? std::string("0px none") : all->second;
  std::array<std::string, 4> out;
  const char* names[4] = {"border-top", "border-right", "border-bottom", "border-left"};
  for (int i = 0; i < 4; ++i) {
    const auto it = node.style.find(names[i]);
    out[static_cast<std::size_t>(i)] = it == node.style.end() ? common : it->second;
  }
  return out;
}

// A paragraph whose words break onto one line more or fewer: text widths differ a little
// between a design tool and a browser, and a line break follows. Not a difference of its own.
bool rewrapped(const Node& e, const Node& d, double expected_height, double delivered_height) {
  if (e.kind != Kind::kText) return false;
  // A single-line field sets its words on one line whatever its height.
  if (d.tag == "input" || d.tag == "select") return false;
  const auto size = e.style.find("font-size");
  const auto height = e.style.find("line-height");
  double line = height != e.style.end() ? parse_number(height->second).value_or(0) : 0;
  if (line <= 0 && size != e.style.end()) line = 1.2 * parse_number(size->second).value_or(0);
  if (line <= 0) return false;
  const double lines_e = std::round(expected_height / line);
  const double lines_d = std::round(delivered_height / line);
  return std::max(lines_e, lines_d) >= 2 && std::fabs(lines_e - lines_d) == 1 &&
         std::fabs(delivered_height - expected_height - (lines_d - lines_e) * line) <= 3;
}

// What a text transform makes of a text (letters of the Latin alphabet; others stay).
std::string transformed(const std::string& text, const std::string& transform) {
  std::string out = text;
  bool word_start = true;
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (transform == "uppercase" || (transform == "capitalize" && word_start)) {
      c = static_cast<char>(std::toupper(u));
    } else if (transform == "lowercase") {
      c = static_cast<char>(std::tolower(u));
    }
    word_start = std::isspace(u) != 0;
  }
  return out;
}

void add(std::vector<PropertyDiff>& out, std::string_view display, std::string_view css,
         std::string expected, std::string delivered) {
  out.push_back(
      {std::string(display), std::string(css), std::move(expected), std::move(delivered)});
}

std::string display_value(const std::string& css, const std::string& value) {
  if (css == "color" || css == "background-color") {
    if (const auto colour = parse_colour(value)) return format_colour(*colour);
  }
  return value;
}

bool thin(const Box& b) {
  return std::min(b.width, b.height) <= 3.0;
}

// The colour a thin rule shows: its fill, else its border (a design draws a divider as a filled
// rectangle, a page often as an element with one border).
std::string line_colour(const Node& node) {
  const auto fill = node.style.find("background-color");
  if (fill != node.style.end()) {
    const auto colour = parse_colour(fill->second);
    if (colour && colour->a >= 0.02) return fill->second;
  }
  const auto border = node.style.find("border");
  if (border != node.style.end()) {
    // "<width> <style> <colour>"
    const std::string& text = border->second;
    const auto first = text.find(' ');
    const auto second = first == std::string::npos ? first : text.find(' ', first + 1);
    if (second != std::string::npos && parse_number(text).value_or(0) > 0) {
      return text.substr(second + 1);
    }
  }
  return "transparent";
}

// Where along its box a text's words stand, as a share of the room its words leave: 0 at its
// start, 1/2 centred, 1 at its end.
double words_share(const Node& node) {
  const auto align = node.style.find("text-align");
  const std::string how = align == node.style.end() ? "left" : align->second;
  if (how == "center") return 0.5;
  return how == "right" || how == "end" ? 1.0 : 0.0;
}

// How wide a line of words may be: its characters are between 0.4 and 0.75 of its font size
// wide in the faces pages use (figures about 0.6), letter spacing aside.
std::pair<double, double> words_width_range(const Node& node) {
  const auto size = node.style.find("font-size");
  const double font_size =
      size == node.style.end() ? 16.0 : parse_number(size->second).value_or(16.0);
  double characters = 0;
  for (const char c : node.text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
  }
  return {0.4 * font_size * characters, 0.75 * font_size * characters};
}

// The page's flex box places its line but does not hug its words: they are narrower than the
// box by as much as the page does not tell. The two texts stand alike when a width its words
// may have (and that fits in that box) starts them at one place in both boxes (a day's number
// centred in its cell against the design's wider text set at its start, where the number begins).
bool placed_alike_for_some_width(const Node& wide_node, double left, double right,
                                 const Node& line_node, const Box& line, double tolerance) {
  const double k_wide = words_share(wide_node);
  const double k_line = words_share(line_node);
  auto [narrowest, widest] = words_width_range(line_node);
  widest = std::min(widest, line.width);
  narrowest = std::min(narrowest, widest);
  // Where the words start in the wide box less where they start in the line, for words w wide.
  const auto apart = [&](double w) {
    return left + k_wide * (right - left - w) - (line.x + k_line * (line.width - w));
  };
  const double a = apart(narrowest);
  const double b = apart(widest);
  if ((a <= 0) != (b <= 0)) return true;
  return std::min(std::fabs(a), std::fabs(b)) <= tolerance;
}

bool flex_line(const Node& node) {
  const auto display = node.style.find("display");
  return display != node.style.end() &&
         (display->second == "flex" || display->second == "inline-flex");
}

// A design often sizes a text layer to its words while the page gives the same text a whole
// block (or the other way round). When the narrower box sits inside the wider one where the
// wider one's text alignment puts it, the text is where the design wants it, whatever the widths.
bool text_run_inside(const Node& e, const Node& d, const Box& eb, const Box& db, double tolerance) {
  if (e.kind != Kind::kText || d.kind != Kind::kText || paints(e) || paints(d)) return false;
  const bool page_wider = db.width >= eb.width;
  const Node& wide_node = page_wider ? d : e;
  const Box& wide = page_wider ? db : eb;
  const Box& narrow = page_wider ? eb : db;
  // An unpainted element's box is already its content box (the page reader took the padding
  // off); a painted one sets its text inside its padding.
  const double inset_left = paints(wide_node) ? padding_of(wide_node)[3] : 0;
  const double inset_right = paints(wide_node) ? padding_of(wide_node)[1] : 0;
  const double left = wide.x + inset_left;
  const double right = wide.x + wide.width - inset_right;
  if (!page_wider && flex_line(d)) {
    return placed_alike_for_some_width(wide_node, left, right, d, narrow, tolerance);
  }
  if (narrow.x < wide.x - tolerance || narrow.x + narrow.width > wide.x + wide.width + tolerance) {
    return false;
  }
  const auto align = wide_node.style.find("text-align");
  const std::string how = align == wide_node.style.end() ? "left" : align->second;
  if (how == "center") {
    return std::fabs(narrow.x + narrow.width / 2 - (left + right) / 2) <= tolerance;
  }
  if (how == "right" || how == "end")
    return std::fabs(narrow.x + narrow.width - right) <= tolerance;
  return std::fabs(narrow.x - left) <= tolerance;
}

// One "border" difference when each side draws the same border all round, else one per side
// that differs (a header's bottom rule against a design without one).
void add_border_diffs(const Node& e, const Node& d, std::vector<PropertyDiff>& out) {
  const auto es = border_sides(e);
  const auto ds = border_sides(d);
  const auto uniform = [](const std::array<std::string, 4>& s) {
    return s[0] == s[1] && s[1] == s[2] && s[2] == s[3];
  };
  if (uniform(es) && uniform(ds)) {
    if (values_differ("border", es[0], ds[0])) add(out, "Border", "border", es[0], ds[0]);
    return;
  }
  const char* names[4] = {"border-top", "border-right", "border-bottom", "border-left"};
  const char* displays[4] = {"Border Top", "Border Right", "Border Bottom", "Border Left"};
  for (std::size_t i = 0; i < 4; ++i) {
    if (values_differ(names[i], es[i], ds[i])) add(out, displays[i], names[i], es[i], ds[i]);
  }
}

// A box left transparent shows what lies behind it: a section the page leaves unpainted over a
// white page looks the same as the design's white-filled frame (designers fill frames that the
// page leaves bare, and the other way round). Against an opaque fill, the transparent side counts
// as the colour showing through it.
bool fills_differ_where_drawn(const std::string& expected, const Colour& expected_backdrop,
                              const std::string& delivered, const Colour& delivered_backdrop) {
  const auto a = parse_colour(expected);
  const auto b = parse_colour(delivered);
  if (!a || !b) return true;
  const auto opaque = [](const Colour& c) { return c.a >= 0.98; };
  const auto bare = [](const Colour& c) { return c.a < 0.02; };
  if (bare(*a) && opaque(*b)) {
    return values_differ("background-color", format_colour(expected_backdrop), delivered);
  }
  if (opaque(*a) && bare(*b)) {
    return values_differ("background-color", expected, format_colour(delivered_backdrop));
  }
  return true;
}

}  // namespace

std::vector<PropertyDiff> property_diffs(const Node& e, const Node& d, const PreparedNode& pe,
                                         const PreparedNode& pd, const Offsets& offsets,
                                         const Backdrops& backdrops) {
  std::vector<PropertyDiff> out;
  // A position is off only when it is off against both references: the drift of the
  // neighbourhood (so a parent's changed padding does not move every child) and the paired
  // parent (so a block pushed down by the blocks above does not count as moved).
  const Kind kind = e.kind == Kind::kText || d.kind == Kind::kText ? Kind::kText : e.kind;
  // Scaffolding sits where its text content puts it: it shifts with the text's width. Measured by
  // its content (placed_by_content_x), it is placed as sharply as a box: a move shifts all three
  // of its content's edges, while a text's width noise moves only the far edge and the centre.
  // Boxes as wide on both sides (a paragraph set in a fixed measure) leave no width noise to
  // allow for: the text is placed as sharply as a box.
  const bool same_width = std::fabs(pe.box.width - pd.box.width) <= 1.0;
  const double tolerance_x =
      e.visual || d.visual || offsets.placed_by_content_x
          ? position_tolerance_x(offsets.placed_by_content_x || same_width ? Kind::kBox : kind,
                                 pe.box)
          : std::max(position_tolerance_x(Kind::kText, pe.box),
                     kPositionNoise + kScaffoldEdgeNoise * pe.box.width);
  bool is_x = true;  // which axis the sibling shifts are read on
  const auto off = [&](double e_pos, double d_pos, double local, double parent, double tolerance) {
    if (std::fabs(d_pos - (e_pos + local)) <= tolerance) return false;
    if (std::fabs(d_pos - (e_pos + parent)) <= tolerance) return false;
    const bool horizontal = is_x;
    if (offsets.has_aligned &&
        std::fabs(d_pos - (e_pos + (horizontal ? offsets.aligned_x : offsets.aligned_y))) <=
            tolerance) {
      return false;
    }
    for (const auto& [sx, sy] : offsets.siblings) {
      if (std::fabs(d_pos - (e_pos + (horizontal ? sx : sy))) <= tolerance) return false;
    }
    // Between a neighbour that shifted and one that did not, the free space of the line was
    // shared out again (a centred or spaced-out row after its first item grew): an element that
    // shifted by part of the difference kept its place in the flow.
    if (offsets.siblings.size() == 2 && (offsets.flow == 0 || (offsets.flow == 1) == horizontal)) {
      const double before = horizontal ? offsets.siblings[0].first : offsets.siblings[0].second;
      const double after = horizontal ? offsets.siblings[1].first : offsets.siblings[1].second;
      const double shift = d_pos - e_pos;
      if (shift >= std::min(before, after) - tolerance &&
          shift <= std::max(before, after) + tolerance) {
        return false;
      }
    }
    return true;
  };
  bool run_inside = false;
  for (const auto& [dx, dy] :
       {std::pair{offsets.local_x, offsets.local_y}, std::pair{offsets.parent_x, offsets.parent_y},
        std::pair{0.0, 0.0}}) {
    run_inside = run_inside || text_run_inside(e, d, shifted(pe.box, dx, dy), pd.box, tolerance_x);
  }
  // A move shifts both edges; a box that grew from an edge or its centre kept its place (the
  // size difference tells it).
  const auto moved = [&](double e_start, double e_size, double d_start, double d_size, double local,
                         double parent, double tolerance) {
    return off(e_start, d_start, local, parent, tolerance) &&
           off(e_start + e_size, d_start + d_size, local, parent, tolerance) &&
           off(e_start + e_size / 2, d_start + d_size / 2, local, parent, tolerance);
  };
  if (!run_inside && moved(pe.box.x, pe.box.width, pd.box.x, pd.box.width, offsets.local_x,
                           offsets.parent_x, tolerance_x)) {
    add(out, "X Position", "x", format_number(e.box.x), format_number(d.box.x));
    // Once the move is told, a run of words set in a wider box is judged where it went: aligned
    // in it as its text-align says, its width is the line's, not a difference of its own.
    for (const double shift : {pd.box.x - pe.box.x,
                               pd.box.x + pd.box.width - pe.box.x - pe.box.width,
                               pd.cx - pe.cx}) {
      run_inside = run_inside || text_run_inside(e, d, shifted(pe.box, shift, 0), pd.box,
                                                 tolerance_x);
    }
  }
  // The edge of a large box that paints nothing is no sharp line: a designer sees its content.
  const double tolerance_y = e.visual || d.visual || offsets.placed_by_content_y
                                 ? kPositionNoise
                                 : kPositionNoise + kScaffoldEdgeNoise * pe.box.height;
  is_x = false;
  // Words in a box that paints nothing show where they are set in it, at its top or its middle,
  // wherever the box's top edge went as it grew with its row.
  const bool bare_words =
      e.kind == Kind::kText && d.kind == Kind::kText && !paints(e) && !paints(d);
  const bool moved_y =
      offsets.height_follows && !bare_words
          ? off(pe.box.y, pd.box.y, offsets.local_y, offsets.parent_y, tolerance_y) &&
                std::fabs(pd.box.y - pe.box.y - offsets.before_start.second) > tolerance_y &&
                std::fabs(pd.box.y - pe.box.y - offsets.parent_y +
                          offsets.grown_share_y * (pd.box.height - pe.box.height)) > tolerance_y
          : moved(pe.box.y, pe.box.height, pd.box.y, pd.box.height, offsets.local_y,
                  offsets.parent_y, tolerance_y);
  if (moved_y) {
    add(out, "Y Position", "y", format_number(e.box.y), format_number(d.box.y));
  }
  // The box of an element that paints nothing is invisible; only where its content sits shows.
  // A design's group has no box of its own to hold against the page's: it is its layers' extent.
  const bool seen = (e.visual || d.visual) && (e.visual || e.type != "GROUP");
  // Nor is the width of a text's box that paints nothing: the words show, and the box that hugs
  // them fits inside the one that fills its line wherever the two stand (a link moved along its
  // line is a move, not a link grown to its column's width).
  const bool words_only =
      e.kind == Kind::kText && d.kind == Kind::kText && !paints(e) && !paints(d);
  if (seen && !run_inside && !words_only &&
      std::fabs(pd.box.width - pe.box.width) >
          size_tolerance(kind, pd.box.width, pe.box.width, true)) {
    add(out, "Width", "width", format_number(e.box.width), format_number(d.box.width));
  }
  // A text set in a painted box on both sides (a field, a button, a badge) shows the box's
  // edges, which are as sharp as any box's: its line's height does not blur them.
  const Kind height_kind = kind == Kind::kText && paints(e) && paints(d) ? Kind::kBox : kind;
  if (seen &&
      std::fabs(pd.box.height - pe.box.height) >
          size_tolerance(height_kind, pd.box.height, pe.box.height, false) &&
      !rewrapped(e, d, pe.box.height, pd.box.height)) {
    add(out, "Height", "height", format_number(e.box.height), format_number(d.box.height));
  }
  if (pe.text != pd.text) {
    add(out, "Text Content", "text", e.text.empty() ? std::string(kNotSet) : e.text,
        d.text.empty() ? std::string(kNotSet) : d.text);
  }
  const bool both_text = e.kind == Kind::kText && d.kind == Kind::kText;
  const bool rules = thin(pe.box) && thin(pd.box);
  if (rules) {
    const std::string a = line_colour(e);
    const std::string b = line_colour(d);
    if (values_differ("background-color", a, b)) {
      add(out, "Background Color", "background-color", display_value("background-color", a),
          display_value("background-color", b));
    }
  }
  if (!rules) add_border_diffs(e, d, out);
  if (e.style.contains("border-radius") && d.style.contains("border-radius") &&
      radii_differ(e.style.at("border-radius"), e.box, d.style.at("border-radius"), d.box)) {
    add(out, "Border Radius", "border-radius", e.style.at("border-radius"),
        d.style.at("border-radius"));
  }
  for (const StyleKey& key : kStyleKeys) {
    if (key.text_only && !both_text) continue;
    if (rules && key.css == "background-color") continue;
    const std::string css(key.css);
    auto a = e.style.find(css);
    auto b = d.style.find(css);
    // Either side may leave out an opacity of 1.
    if (css == "opacity" && (a != e.style.end() || b != d.style.end())) {
      const std::string ea = a == e.style.end() ? "1" : a->second;
      const std::string db = b == d.style.end() ? "1" : b->second;
      if (values_differ(css, ea, db)) add(out, key.display, key.css, ea, db);
      continue;
    }
    if (a == e.style.end() || b == d.style.end()) continue;
    // A line height the page leaves to the font ("normal") cannot be held against a number.
    if (css == "line-height" && (a->second == "normal" || b->second == "normal")) continue;
    if (!values_differ(css, a->second, b->second)) continue;
    if (css == "background-color" &&
        !fills_differ_where_drawn(a->second, backdrops.expected, b->second, backdrops.delivered)) {
      continue;
    }
    // A case transform that leaves the design's text as it was changes nothing on screen.
    if (css == "text-transform" &&
        transformed(e.text, a->second) == transformed(e.text, b->second)) {
      continue;
    }
    add(out, key.display, key.css, display_value(css, a->second), display_value(css, b->second));
  }
  return out;
}

}  // namespace corvanel::compare
