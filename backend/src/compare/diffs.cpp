#include "compare/diffs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "compare/style_values.h"

namespace corvanel::compare {
namespace {

constexpr std::string_view kNotSet = "(not set)";

struct StyleKey {
  std::string_view css;
  std::string_view display;
  bool text_only;
};

// In the order a developer reads them: type first, then paint, then spacing and layout.
constexpr std::array<StyleKey, 14> kStyleKeys{{
    {"font-size", "Font Size", true},
    {"color", "Text Color", true},
    {"font-family", "Font Family", true},
    {"font-weight", "Font Weight", true},
    {"background-color", "Background Color", false},
    {"border", "Border", false},
    {"border-radius", "Border Radius", false},
    {"gap", "Gap", false},
    {"padding", "Padding", false},
    {"line-height", "Line Height", true},
    {"letter-spacing", "Letter Spacing", true},
    {"align-items", "Align Items", false},
    {"justify-content", "Justify Content", false},
    {"flex-direction", "Flex Direction", false},
}};

double position_tolerance(const Box& b) {
  return std::clamp(0.05 * std::max(b.width, b.height), 6.0, 24.0);
}

double size_tolerance(Kind kind, double a, double b) {
  const double larger = std::max(a, b);
  if (kind == Kind::kText) return std::max(6.0, 0.10 * larger);
  return std::max(3.0, 0.04 * larger);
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

bool paints(const Node& node) {
  const auto fill = node.style.find("background-color");
  if (fill != node.style.end()) {
    const auto colour = parse_colour(fill->second);
    if (colour && colour->a >= 0.02) return true;
  }
  const auto border = node.style.find("border");
  return border != node.style.end() && parse_number(border->second).value_or(0) > 0;
}

double padding_side(const Node& node, int side) {
  const auto it = node.style.find("padding");
  if (it == node.style.end()) return 0;
  std::size_t start = 0;
  for (int i = 0; i < side; ++i) {
    start = it->second.find(' ', start);
    if (start == std::string::npos) return 0;
    ++start;
  }
  return parse_number(it->second.substr(start)).value_or(0);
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
  if (narrow.x < wide.x - tolerance || narrow.x + narrow.width > wide.x + wide.width + tolerance) {
    return false;
  }
  const double left = wide.x + padding_side(wide_node, 3);
  const double right = wide.x + wide.width - padding_side(wide_node, 1);
  const auto align = wide_node.style.find("text-align");
  const std::string how = align == wide_node.style.end() ? "left" : align->second;
  if (how == "center") {
    return std::fabs(narrow.x + narrow.width / 2 - (left + right) / 2) <= tolerance;
  }
  if (how == "right" || how == "end")
    return std::fabs(narrow.x + narrow.width - right) <= tolerance;
  return std::fabs(narrow.x - left) <= tolerance;
}

}  // namespace

std::vector<PropertyDiff> property_diffs(const Node& e, const Node& d, const PreparedNode& pe,
                                         const PreparedNode& pd, const Offsets& offsets) {
  std::vector<PropertyDiff> out;
  // A position is off only when it is off against both references: the drift of the
  // neighbourhood (so a parent's changed padding does not move every child) and the paired
  // parent (so a block pushed down by the blocks above does not count as moved).
  const double tolerance = position_tolerance(pe.box);
  const auto off = [&](double e_pos, double d_pos, double local, double parent) {
    return std::fabs(d_pos - (e_pos + local)) > tolerance &&
           std::fabs(d_pos - (e_pos + parent)) > tolerance;
  };
  bool run_inside = false;
  for (const auto& [dx, dy] :
       {std::pair{offsets.local_x, offsets.local_y}, std::pair{offsets.parent_x, offsets.parent_y},
        std::pair{0.0, 0.0}}) {
    run_inside = run_inside || text_run_inside(e, d, shifted(pe.box, dx, dy), pd.box, tolerance);
  }
  if (!run_inside && off(pe.box.x, pd.box.x, offsets.local_x, offsets.parent_x)) {
    add(out, "X Position", "x", format_number(e.box.x), format_number(d.box.x));
  }
  if (off(pe.box.y, pd.box.y, offsets.local_y, offsets.parent_y)) {
    add(out, "Y Position", "y", format_number(e.box.y), format_number(d.box.y));
  }
  const Kind kind = e.kind == Kind::kText || d.kind == Kind::kText ? Kind::kText : e.kind;
  if (!run_inside &&
      std::fabs(pd.box.width - pe.box.width) > size_tolerance(kind, pd.box.width, pe.box.width)) {
    add(out, "Width", "width", format_number(e.box.width), format_number(d.box.width));
  }
  if (std::fabs(pd.box.height - pe.box.height) >
      size_tolerance(kind, pd.box.height, pe.box.height)) {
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
  for (const StyleKey& key : kStyleKeys) {
    if (key.text_only && !both_text) continue;
    if (rules && (key.css == "background-color" || key.css == "border")) continue;
    const std::string css(key.css);
    const auto a = e.style.find(css);
    const auto b = d.style.find(css);
    if (a == e.style.end() || b == d.style.end()) continue;
    // A line height the page leaves to the font ("normal") cannot be held against a number.
    if (css == "line-height" && (a->second == "normal" || b->second == "normal")) continue;
    if (!values_differ(css, a->second, b->second)) continue;
    add(out, key.display, key.css, display_value(css, a->second), display_value(css, b->second));
  }
  return out;
}

}  // namespace corvanel::compare
