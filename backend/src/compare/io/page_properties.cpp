// The page-properties file of a capture read into the delivered side. The file omits computed
// values equal to "none", "normal", "auto", "0px" and "rgba(0, 0, 0, 0)", so an absent value is
// read as the property's initial value, never as "not set".
#include <algorithm>
#include <cctype>
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>

#include "compare/io/compare_io.h"
#include "compare/io/tree.h"
#include "compare/style_values.h"

namespace corvanel::compare::io {
namespace {

using nlohmann::json;

constexpr int kMaxDepth = 400;

const std::set<std::string, std::less<>> kSkippedTags{"head", "script", "noscript", "style", "meta",
                                                      "link", "title",  "template", "base"};
const std::set<std::string, std::less<>> kImageTags{"img",    "svg",    "picture", "video",
                                                    "canvas", "iframe", "object",  "embed"};
const std::set<std::string, std::less<>> kControlTags{"input", "textarea", "select",
                                                      "hr",    "progress", "meter"};
// Phrasing elements whose text reads as part of their parent's sentence.
const std::set<std::string, std::less<>> kInlineTags{
    "span", "b", "strong", "i",    "em", "small", "code", "br",  "sup", "sub", "mark",
    "u",    "s", "abbr",   "time", "q",  "cite",  "kbd",  "wbr", "del", "ins"};

std::string string_at(const json& object, std::string_view key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

double number_at(const json& object, std::string_view key) {
  if (!object.is_object()) return 0;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return 0;
  const double value = it->get<double>();
  return std::isfinite(value) ? value : 0;
}

std::string style_or(const json& styles, std::string_view key, std::string fallback) {
  std::string value = string_at(styles, key);
  return value.empty() ? fallback : value;
}

bool transparent(const std::string& colour) {
  const auto parsed = parse_colour(colour);
  return !parsed || parsed->a < 0.02;
}

// One side's border as "<width> <style> <colour>", "0px none" when nothing shows. A colour the
// file leaves out was "rgba(0, 0, 0, 0)": such a border takes room but draws nothing.
std::string border_side(const json& styles, const std::string& side) {
  const std::string width = style_or(styles, "border-" + side + "-width", "0px");
  const std::string style = style_or(styles, "border-" + side + "-style", "none");
  const std::string colour = style_or(styles, "border-" + side + "-color", "rgba(0, 0, 0, 0)");
  if (style == "none" || style == "hidden" || parse_number(width).value_or(0) <= 0 ||
      transparent(colour)) {
    return "0px none";
  }
  return width + " " + style + " " + colour;
}

// The four sides; "border" holds the one value when they agree, else the first side drawn (what
// a thin rule shows), and the sides are kept under their own keys.
void add_borders(const json& styles, Node& out) {
  std::string sides[4];
  const char* names[4] = {"top", "right", "bottom", "left"};
  std::string first_drawn;
  for (int i = 0; i < 4; ++i) {
    sides[i] = border_side(styles, names[i]);
    if (first_drawn.empty() && sides[i] != "0px none") first_drawn = sides[i];
  }
  if (sides[0] == sides[1] && sides[1] == sides[2] && sides[2] == sides[3]) {
    out.style["border"] = sides[0];
    return;
  }
  out.style["border"] = first_drawn;
  for (int i = 0; i < 4; ++i) out.style[std::string("border-") + names[i]] = sides[i];
}

// A border that draws nothing takes room as padding does (a tab that keeps its place when a
// hover colours its border): rewritten into the padding a designer sees.
bool undrawn_border(const json& styles) {
  for (const char* side : {"top", "right", "bottom", "left"}) {
    const std::string key = std::string("border-") + side;
    if (parse_number(style_or(styles, key + "-width", "0px")).value_or(0) > 0 &&
        style_or(styles, key + "-style", "none") != "none" &&
        transparent(style_or(styles, key + "-color", "rgba(0, 0, 0, 0)"))) {
      return true;
    }
  }
  return false;
}

json undrawn_border_as_padding(const json& raw) {
  json styles = raw;
  for (const char* name : {"top", "right", "bottom", "left"}) {
    const std::string side = name;
    const std::string key = "border-" + side;
    const double width = parse_number(style_or(styles, key + "-width", "0px")).value_or(0);
    if (width <= 0 || style_or(styles, key + "-style", "none") == "none" ||
        !transparent(style_or(styles, key + "-color", "rgba(0, 0, 0, 0)"))) {
      continue;
    }
    const double padding = parse_number(style_or(styles, "padding-" + side, "0px")).value_or(0);
    styles["padding-" + side] = format_number(padding + width) + "px";
    styles.erase(key + "-width");
    styles.erase(key + "-style");
    styles.erase(key + "-color");
  }
  return styles;
}

// The items a flex container lays out: its element children, those of a child that only groups
// them ("display: contents") included, those taken out of the flow left out.
void flex_items(const json& node, std::vector<const json*>& out, int depth) {
  const auto children = node.find("children");
  if (depth > 8 || children == node.end() || !children->is_array()) return;
  for (const json& child : *children) {
    if (string_at(child, "type") != "element") continue;
    const json& styles =
        child.contains("computedStyles") ? child["computedStyles"] : json::object();
    const std::string display = string_at(styles, "display");
    const std::string position = string_at(styles, "position");
    if (display == "contents") {
      flex_items(child, out, depth + 1);
    } else if (display != "none" && position != "absolute" && position != "fixed") {
      out.push_back(&child);
    }
  }
}

// The room margins put between a flex container's items when it is the same between every two
// of them (a build that spaces its items by margins instead of a gap); 0 otherwise.
double margins_between(const json& node, bool row) {
  std::vector<const json*> items;
  flex_items(node, items, 0);
  if (items.size() < 2) return 0;
  const auto margin = [&](const json* item, const char* side) {
    const json& styles = item->contains("computedStyles") ? (*item)["computedStyles"] : json::object();
    return parse_number(style_or(styles, std::string("margin-") + side, "0px")).value_or(0);
  };
  const char* lead = row ? "left" : "top";
  const char* trail = row ? "right" : "bottom";
  double space = -1;
  for (std::size_t i = 1; i < items.size(); ++i) {
    const double between = margin(items[i - 1], trail) + margin(items[i], lead);
    if (space >= 0 && std::fabs(between - space) > 0.5) return 0;
    space = between;
  }
  return std::max(0.0, space);
}

// "underline solid rgb(…)" → "underline"; the line is what a designer sees.
std::string decoration_line(const std::string& value) {
  for (const char* line : {"underline", "line-through", "overline"}) {
    if (value.find(line) != std::string::npos) return line;
  }
  return "none";
}

bool paints_box(const Node& node, const json& styles) {
  return node.style.at("background-color") != "transparent" ||
         node.style.at("border") != "0px none" || !string_at(styles, "box-shadow").empty();
}

// A box that paints at most a rule on some of its sides (a table cell's bottom line, a row
// between two others) and every table part are layout: they hold controls and icons, they are
// not one. Taking the rule away must not turn a cell into an icon.
bool layout_box(const Node& node, const json& styles, const std::string& display) {
  if (display.starts_with("table")) return true;
  if (node.style.at("background-color") != "transparent" ||
      !string_at(styles, "box-shadow").empty()) {
    return false;
  }
  return node.style.contains("border-top");  // the sides differ: one-sided rules at most
}

// An element whose text sits inside padding draws its text where the padding ends: without a
// fill or a border of its own, that inner box is all a designer sees of it.
void shrink_to_content(Node& node, const json& styles, double scale) {
  const double top = parse_number(style_or(styles, "padding-top", "0px")).value_or(0) * scale;
  const double right = parse_number(style_or(styles, "padding-right", "0px")).value_or(0) * scale;
  const double bottom = parse_number(style_or(styles, "padding-bottom", "0px")).value_or(0) * scale;
  const double left = parse_number(style_or(styles, "padding-left", "0px")).value_or(0) * scale;
  if (top + right + bottom + left <= 0) return;
  if (node.box.width - left - right < 1 || node.box.height - top - bottom < 1) return;
  node.box = Box{node.box.x + left, node.box.y + top, node.box.width - left - right,
                 node.box.height - top - bottom};
}

// A one-line field that paints nothing (the input inside a search box that draws the border)
// shows only its line of text, which the field centres in its height.
void shrink_to_line(Node& node, const json& styles, double scale) {
  const double font_size = parse_number(style_or(styles, "font-size", "16px")).value_or(16);
  const double line = parse_number(style_or(styles, "line-height", "normal"))
                          .value_or(1.2 * font_size) * scale;
  if (line <= 0 || line >= node.box.height) return;
  node.box.y += (node.box.height - line) / 2;
  node.box.height = line;
}

// Nothing but shapes below: no text, no picture. Such an element is drawn as one piece, an icon
// (without paint of its own) or a control such as a toggle or a checkbox (with it).
bool only_shapes(const json& node, int depth, bool& has_vector) {
  if (depth > 16) return false;
  const auto children = node.find("children");
  if (children == node.end() || !children->is_array()) return true;
  for (const json& child : *children) {
    const std::string type = string_at(child, "type");
    if (type == "text") return false;
    if (type != "element") continue;
    const std::string tag = string_at(child, "tag");
    if (tag == "svg") {
      has_vector = true;
      continue;
    }
    if (kImageTags.contains(tag) || kControlTags.contains(tag)) return false;
    const json& attributes = child.contains("attributes") ? child["attributes"] : json::object();
    if (!string_at(attributes, "placeholder").empty()) return false;
    if (!only_shapes(child, depth + 1, has_vector)) return false;
  }
  return true;
}

constexpr double kControlSize = 96;

std::string flex_value(std::string value) {
  if (value == "start" || value == "normal" || value == "left") return "flex-start";
  if (value == "end" || value == "right") return "flex-end";
  return value;
}

struct Walk {
  Tree tree;
  double scale = 1;
};

// A flex box lays its text out as one anonymous item, shrunk to its words and placed as the box
// aligns its items: the text-align it inherits does not move the words, the alignment does.
// When the box holds no more than one line (a day in a date grid, a pager's page number),
// that line is all a box painting nothing shows: its height is the line's, where the cross
// alignment sets it, and its words stand at the start, centre or end of its width.
// Items read as elements of their own (an icon beside the words) share the line with the words:
// the alignment places them together, so where the words stand along it is left as it was.
// A grid places its one item the same way along its height (align-items); how it places it
// along its width is not in the file, so there the text-align read stays.
void place_line_in_flex(Node& node, const json& styles, bool shares_line, double scale) {
  const std::string display = style_or(styles, "display", "inline");
  const bool grid = display == "grid" || display == "inline-grid";
  if (display != "flex" && display != "inline-flex" && !grid) return;
  const std::string direction = grid ? "row" : style_or(styles, "flex-direction", "row");
  if (direction != "row" && direction != "column") return;
  const double font_size = parse_number(style_or(styles, "font-size", "16px")).value_or(16);
  const double line = parse_number(style_or(styles, "line-height", "normal"))
                          .value_or(1.2 * font_size) * scale;
  if (line <= 0 || node.box.height >= 2 * line) return;
  const bool row = direction == "row";
  // Items stretch across the line unless aligned otherwise: a stretched item is as high (in a
  // row) or as wide (in a column) as the box, its words at its top or where its text-align says.
  const std::string across = style_or(styles, "align-items", "normal");
  const std::string along = grid ? "" : flex_value(style_or(styles, "justify-content", "normal"));
  const bool stretched = across == "normal" || across == "stretch";
  const std::string placed = stretched ? "stretch" : flex_value(across);
  const std::string& vertical = row ? placed : along;
  const std::string& horizontal = row ? along : placed;
  const double room = std::max(0.0, node.box.height - line);
  if (vertical == "center") {
    node.box.y += room / 2;
  } else if (vertical == "flex-end") {
    node.box.y += room;
  } else if (vertical != "flex-start" && vertical != "stretch" && vertical != "baseline") {
    return;
  }
  node.box.height = std::min(node.box.height, line);
  if (shares_line) return;
  if (horizontal == "center") node.style["text-align"] = "center";
  if (horizontal == "flex-start") node.style["text-align"] = "left";
  if (horizontal == "flex-end") node.style["text-align"] = "right";
}

// The file keeps each text node trimmed, so the spaces between the pieces of a sentence are
// lost. A space goes back between two pieces unless the next starts with punctuation that closes
// (a comma after a link) or the last ends with one that opens: a sentence reads as written.
void append_piece(std::string& text, const std::string& piece) {
  if (piece.empty()) return;
  static constexpr std::string_view kCloses = ",.;:!?)]}%";
  static constexpr std::string_view kOpens = "([{";
  const bool glued = !text.empty() && (kCloses.find(piece.front()) != std::string_view::npos ||
                                       kOpens.find(text.back()) != std::string_view::npos);
  if (!text.empty() && !glued) text += ' ';
  text += piece;
}

std::string direct_text(const json& node) {
  std::string text;
  const auto children = node.find("children");
  if (children == node.end() || !children->is_array()) return text;
  for (const json& child : *children) {
    if (string_at(child, "type") != "text") continue;
    append_piece(text, string_at(child, "content"));
  }
  return text;
}

// Phrasing by its tag, or any element the page lays out inline (a link, a label inside a
// sentence), except pictures and controls, which are things of their own.
bool phrasing(const json& element) {
  const std::string tag = string_at(element, "tag");
  if (kInlineTags.contains(tag)) return true;
  if (kImageTags.contains(tag) || kControlTags.contains(tag) || tag == "button") return false;
  const json& styles =
      element.contains("computedStyles") ? element["computedStyles"] : json::object();
  return style_or(styles, "display", "inline") == "inline";
}

// When every element child is inline phrasing with nothing but text inside, the whole run is
// the element's text; otherwise only its own text nodes count.
bool inline_run(const json& node, std::string& text, int depth) {
  if (depth > 8) return false;
  const auto children = node.find("children");
  if (children == node.end() || !children->is_array()) return true;
  for (const json& child : *children) {
    const std::string type = string_at(child, "type");
    if (type == "text") {
      append_piece(text, string_at(child, "content"));
    } else if (type == "element") {
      if (!phrasing(child)) return false;
      if (!inline_run(child, text, depth + 1)) return false;
    }
  }
  return true;
}

// The boxes of the shapes an inline SVG draws: definitions (gradients, clip paths, symbols) draw
// nothing where they stand, nor does a shape whose fill and stroke are both "none" (the
// transparent square many icon sets keep for the icon's bounds). Fill and stroke inherit.
const std::set<std::string, std::less<>> kShapeTags{"path", "circle",   "ellipse", "rect",
                                                    "line", "polyline", "polygon", "use"};
const std::set<std::string, std::less<>> kDefinitionTags{
    "defs",   "clippath", "mask",           "symbol",         "pattern",
    "marker", "filter",   "lineargradient", "radialgradient", "style"};

void drawn_shapes(const json& node, const std::string& fill, const std::string& stroke, int depth,
                  std::vector<Box>& out) {
  const auto children = node.find("children");
  if (depth > 16 || children == node.end() || !children->is_array()) return;
  for (const json& child : *children) {
    if (string_at(child, "type") != "element") continue;
    std::string tag = string_at(child, "tag");
    std::transform(tag.begin(), tag.end(), tag.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (kDefinitionTags.contains(tag)) continue;
    const json& attributes = child.contains("attributes") ? child["attributes"] : json::object();
    const json& styles =
        child.contains("computedStyles") ? child["computedStyles"] : json::object();
    if (string_at(styles, "display") == "none" || string_at(styles, "visibility") == "hidden") {
      continue;
    }
    const std::string own_fill = string_at(attributes, "fill");
    const std::string own_stroke = string_at(attributes, "stroke");
    const std::string child_fill = own_fill.empty() ? fill : own_fill;
    const std::string child_stroke = own_stroke.empty() ? stroke : own_stroke;
    const json& layout = child.contains("layout") ? child["layout"] : json::object();
    const Box box{number_at(layout, "x"), number_at(layout, "y"), number_at(layout, "width"),
                  number_at(layout, "height")};
    if (kShapeTags.contains(tag) && (child_fill != "none" || child_stroke != "none") &&
        (box.width > 0 || box.height > 0)) {
      out.push_back(box);
    }
    drawn_shapes(child, child_fill, child_stroke, depth + 1, out);
  }
}

// Where an SVG draws its view box: fitted into the element's box as preserveAspectRatio says
// (by default whole and centred), so an icon given a wider box than its view box is drawn at the
// same size in the middle of it. The whole box without a view box or with "none".
Box drawing_area(const Box& box, const std::string& view_box, const std::string& aspect) {
  std::vector<double> values;
  std::size_t start = 0;
  while (start < view_box.size() && values.size() < 4) {
    const auto end = view_box.find_first_of(" ,", start);
    const std::string token = view_box.substr(start, end == std::string::npos ? end : end - start);
    if (const auto value = parse_number(token)) values.push_back(*value);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (values.size() != 4 || values[2] <= 0 || values[3] <= 0 ||
      aspect.find("none") != std::string::npos) {
    return box;
  }
  const double sx = box.width / values[2];
  const double sy = box.height / values[3];
  const double scale =
      aspect.find("slice") != std::string::npos ? std::max(sx, sy) : std::min(sx, sy);
  const double width = values[2] * scale;
  const double height = values[3] * scale;
  const auto share = [&](const char* low, const char* high) {
    if (aspect.find(low) != std::string::npos) return 0.0;
    if (aspect.find(high) != std::string::npos) return 1.0;
    return 0.5;
  };
  return Box{box.x + share("xMin", "xMax") * (box.width - width),
             box.y + share("YMin", "YMax") * (box.height - height), width, height};
}

// Where an inline SVG's outline lies within what it draws (see Node::glyph).
std::optional<Box> svg_glyph(const json& node) {
  const json& attributes = node.contains("attributes") ? node["attributes"] : json::object();
  const json& layout = node.contains("layout") ? node["layout"] : json::object();
  const std::string fill = string_at(attributes, "fill");
  const std::string stroke = string_at(attributes, "stroke");
  std::vector<Box> parts;
  drawn_shapes(node, fill.empty() ? "black" : fill, stroke.empty() ? "none" : stroke, 0, parts);
  const Box box{number_at(layout, "x"), number_at(layout, "y"), number_at(layout, "width"),
                number_at(layout, "height")};
  std::string view_box = string_at(attributes, "viewBox");
  if (view_box.empty()) view_box = string_at(attributes, "viewbox");
  return glyph_within(parts,
                      drawing_area(box, view_box, string_at(attributes, "preserveAspectRatio")));
}

void read_element(const json& node, const std::string& path, const std::string& parent_selector,
                  int parent, int depth, double opacity, Walk& walk);

void read_children(const json& node, const std::string& path, const std::string& selector,
                   int parent, int depth, double opacity, Walk& walk) {
  const auto children = node.find("children");
  if (children == node.end() || !children->is_array()) return;
  int position = 0;
  for (const json& child : *children) {
    if (string_at(child, "type") != "element") continue;
    read_element(child, path + "." + std::to_string(position++), selector, parent, depth + 1,
                 opacity, walk);
  }
}

// Whether an element's computed styles paint a box: a fill, a drawn border or a shadow.
bool styles_paint(const json& styles) {
  if (!transparent(style_or(styles, "background-color", "rgba(0, 0, 0, 0)"))) return true;
  if (!string_at(styles, "box-shadow").empty()) return true;
  for (const char* side : {"top", "right", "bottom", "left"}) {
    if (border_side(styles, side) != "0px none") return true;
  }
  return false;
}

// Whether an element below paints a box (outside drawn icons): a wrapper that draws nothing
// around a painted control (an icon button left alone in its row) holds that control, it is no
// icon itself.
bool paints_inside(const json& node, int depth) {
  const auto children = node.find("children");
  if (depth > 16 || children == node.end() || !children->is_array()) return false;
  for (const json& child : *children) {
    if (string_at(child, "type") != "element" || string_at(child, "tag") == "svg") continue;
    const json& styles =
        child.contains("computedStyles") ? child["computedStyles"] : json::object();
    if (styles_paint(styles) || paints_inside(child, depth + 1)) return true;
  }
  return false;
}

// An element's box as the page measured it, before any scaling.
Box layout_of(const json& node) {
  const json& layout = node.contains("layout") ? node["layout"] : json::object();
  return Box{number_at(layout, "x"), number_at(layout, "y"), number_at(layout, "width"),
             number_at(layout, "height")};
}

// The inline SVGs directly inside an element, by their boxes.
std::vector<Box> child_icons(const json& node) {
  std::vector<Box> out;
  const auto children = node.find("children");
  if (children == node.end() || !children->is_array()) return out;
  for (const json& child : *children) {
    if (string_at(child, "type") != "element" || string_at(child, "tag") != "svg") continue;
    out.push_back(layout_of(child));
  }
  return out;
}

// The icons inside a control drawn from shapes stay elements of their own (its knob and track do
// not): an icon in a button or a tick in a checkbox has a size and a place a designer checks.
void read_control_icons(const json& node, const std::string& path, const std::string& selector,
                        int control, int depth, double opacity, Walk& walk) {
  const auto children = node.find("children");
  if (depth > kMaxDepth || children == node.end() || !children->is_array()) return;
  int position = 0;
  for (const json& child : *children) {
    if (string_at(child, "type") != "element") continue;
    const std::string child_path = path + "." + std::to_string(position++);
    bool has_vector = string_at(child, "tag") == "svg";
    if (!has_vector) only_shapes(child, 0, has_vector);
    const json& styles =
        child.contains("computedStyles") ? child["computedStyles"] : json::object();
    if (!has_vector) {
      // A dot or a count on the control's corner is a thing of its own; a knob stays inside.
      const json& layout = child.contains("layout") ? child["layout"] : json::object();
      const Box part{number_at(layout, "x") * walk.scale, number_at(layout, "y") * walk.scale,
                     number_at(layout, "width") * walk.scale,
                     number_at(layout, "height") * walk.scale};
      if (styles_paint(styles) &&
          reaches_outside(part, walk.tree.nodes[static_cast<std::size_t>(control)].box)) {
        read_element(child, child_path, selector, control, depth + 1, opacity, walk);
      }
      continue;
    }
    if (string_at(child, "tag") == "svg" || !styles_paint(styles)) {
      read_element(child, child_path, selector, control, depth + 1, opacity, walk);
    } else {
      read_control_icons(child, child_path, selector, control, depth + 1, opacity, walk);
    }
  }
}

// The one element inside a holder when it is an inline SVG of the holder's size (a span that
// holds an icon's size); null otherwise.
const json* svg_of_holders_size(const json& holder, const Box& box, double scale) {
  const auto children = holder.find("children");
  if (children == holder.end() || !children->is_array()) return nullptr;
  const json* svg = nullptr;
  for (const json& child : *children) {
    if (string_at(child, "type") != "element") continue;
    if (svg != nullptr || string_at(child, "tag") != "svg") return nullptr;
    svg = &child;
  }
  if (svg == nullptr) return nullptr;
  const json& layout = svg->contains("layout") ? (*svg)["layout"] : json::object();
  const bool same_size = std::fabs(number_at(layout, "width") * scale - box.width) <= 1 &&
                         std::fabs(number_at(layout, "height") * scale - box.height) <= 1;
  return same_size ? svg : nullptr;
}

void read_element(const json& node, const std::string& path, const std::string& parent_selector,
                  int parent, int depth, double opacity, Walk& walk) {
  if (depth > kMaxDepth || !node.is_object()) return;
  const std::string tag = string_at(node, "tag");
  if (kSkippedTags.contains(tag)) return;
  const json& written =
      node.contains("computedStyles") ? node["computedStyles"] : json::object();
  const json rewritten = undrawn_border(written) ? undrawn_border_as_padding(written) : json();
  const json& styles = rewritten.is_null() ? written : rewritten;
  const json& attributes = node.contains("attributes") ? node["attributes"] : json::object();
  const json& layout = node.contains("layout") ? node["layout"] : json::object();
  if (string_at(styles, "visibility") == "hidden" ||
      string_at(styles, "visibility") == "collapse") {
    return;
  }
  // Opacity multiplies down the tree: what shows is the product along the ancestors.
  opacity *= std::clamp(parse_number(string_at(styles, "opacity")).value_or(1.0), 0.0, 1.0);
  if (opacity <= 0.01) return;
  const std::string id_attribute = string_at(attributes, "id");
  const std::string css_class = string_at(attributes, "class");
  std::string html_name = tag;
  if (!id_attribute.empty()) {
    html_name += "#" + id_attribute;
  } else if (!css_class.empty()) {
    html_name += "." + css_class.substr(0, css_class.find(' '));
  }
  const std::string selector =
      tag == "html" || tag == "body" ? tag : parent_selector + " > " + html_name;
  // The document and the body are the page itself, not elements of it.
  if (tag == "html" || tag == "body") {
    read_children(node, path, selector, parent, depth, opacity, walk);
    return;
  }
  Node out;
  out.type = tag;
  out.tag = tag;
  out.html_name = html_name;
  out.css_class = css_class;
  out.selector = selector;
  out.sources.push_back(path);
  for (const char* key : {"aria-label", "alt", "id", "name", "title"}) {
    out.element_name = string_at(attributes, key);
    if (!out.element_name.empty()) break;
  }
  out.box = Box{number_at(layout, "x") * walk.scale, number_at(layout, "y") * walk.scale,
                number_at(layout, "width") * walk.scale, number_at(layout, "height") * walk.scale};
  const bool has_area = out.box.width > 0 && out.box.height > 0;

  std::string run;
  const bool is_image = kImageTags.contains(tag);
  bool descend = !is_image;
  // Only an element with text of its own reads its inline children as part of its sentence; a
  // wrapper around a lone span leaves the text (and its styles) to the span.
  const std::string own_text = is_image ? std::string() : direct_text(node);
  if (!own_text.empty() && inline_run(node, run, 0)) {
    out.text = run;
    descend = false;
  } else {
    out.text = own_text;
  }
  // A field shows its value, else its placeholder: that is the text a design draws in it. The
  // placeholder's own colour is not in the file, so the field's colour is not its text colour.
  bool placeholder = false;
  const std::string input_type = string_at(attributes, "type");
  const bool shows_no_text = input_type == "checkbox" || input_type == "radio" ||
                             input_type == "range" || input_type == "color" ||
                             input_type == "file" || input_type == "hidden" ||
                             input_type == "image";
  if ((tag == "input" || tag == "textarea") && out.text.empty() && !shows_no_text) {
    out.text = string_at(attributes, "value");
    if (out.text.empty()) {
      out.text = string_at(attributes, "placeholder");
      placeholder = !out.text.empty();
    }
  }

  const std::string background = style_or(styles, "background-color", "rgba(0, 0, 0, 0)");
  const std::string background_image = string_at(styles, "background-image");
  out.style["background-color"] = transparent(background) ? "transparent" : background;
  add_borders(styles, out);
  out.style["border-radius"] = style_or(styles, "border-radius", "0px");
  out.style["padding"] = style_or(styles, "padding-top", "0px") + " " +
                         style_or(styles, "padding-right", "0px") + " " +
                         style_or(styles, "padding-bottom", "0px") + " " +
                         style_or(styles, "padding-left", "0px");
  const std::string display = style_or(styles, "display", "inline");
  out.style["display"] = display;
  if (display == "flex" || display == "inline-flex") {
    out.style["flex-direction"] = style_or(styles, "flex-direction", "row");
    out.style["justify-content"] = flex_value(style_or(styles, "justify-content", "normal"));
    out.style["flex-wrap"] = style_or(styles, "flex-wrap", "nowrap");
    // A line of items that never wraps is spaced by its own axis's gap only: the other one
    // (a row's row gap, set with it by a utility class) spaces nothing.
    // Items spaced by even margins instead are spaced by that much more along the line.
    Gaps gaps = parse_gaps(style_or(styles, "gap", "0px"));
    const bool row = !out.style["flex-direction"].starts_with("column");
    (row ? gaps.column : gaps.row) += margins_between(node, row);
    out.style["gap"] = out.style["flex-wrap"] != "nowrap" ? format_gaps(gaps)
                       : format_gaps(row ? Gaps{gaps.column, gaps.column}
                                         : Gaps{gaps.row, gaps.row});
    const std::string align = string_at(styles, "align-items");
    if (!align.empty()) out.style["align-items"] = flex_value(align);
  } else if (display == "grid" || display == "inline-grid") {
    out.style["gap"] = format_gaps(parse_gaps(style_or(styles, "gap", "0px")));
  }
  const std::string shadow = string_at(styles, "box-shadow");
  out.style["box-shadow"] = shadow.empty() ? "none" : shadow;
  read_inset_rule_as_border(out);
  if (opacity < 0.999) out.style["opacity"] = format_number(std::round(opacity * 1000) / 1000);
  // Placed out of the flow: its box follows the edges it is held to, not its neighbours.
  if (const std::string position = string_at(styles, "position");
      position == "absolute" || position == "fixed") {
    out.style["position"] = "absolute";
  }
  bool has_vector = false;
  const bool shapes_only = !is_image && out.text.empty() && node.contains("children") &&
                           !kControlTags.contains(tag) && !layout_box(out, styles, display) &&
                           only_shapes(node, 0, has_vector);
  const bool small =
      out.box.width <= kControlSize * walk.scale && out.box.height <= kControlSize * walk.scale;
  if (!out.text.empty()) {
    out.kind = Kind::kText;
    out.style["font-size"] = style_or(styles, "font-size", "16px");
    out.style["font-weight"] = style_or(styles, "font-weight", "400");
    out.style["font-family"] = style_or(styles, "font-family", "serif");
    if (!placeholder) out.style["color"] = style_or(styles, "color", "rgb(0, 0, 0)");
    out.style["text-decoration"] = decoration_line(string_at(styles, "text-decoration"));
    out.style["text-transform"] = style_or(styles, "text-transform", "none");
    out.style["line-height"] = style_or(styles, "line-height", "normal");
    const std::string spacing = style_or(styles, "letter-spacing", "0px");
    out.style["letter-spacing"] = spacing == "normal" ? "0px" : spacing;
    out.style["text-align"] = style_or(styles, "text-align", "start");
  } else if (is_image ||
             (!background_image.empty() && background_image.find("url(") != std::string::npos &&
              !node.contains("children"))) {
    out.kind = Kind::kImage;
    if (tag == "svg") out.glyph = svg_glyph(node);
    // A picture shown as an element's background (an avatar drawn by a div) is a picture as
    // much as an <img>: it is never an icon or a control in its place.
    if (!is_image) out.tag = out.type = "img";
  } else if (kControlTags.contains(tag)) {
    out.kind = Kind::kBox;
  } else if (shapes_only && small && paints_box(out, styles)) {
    out.kind = Kind::kBox;  // a toggle with its knob, a checkbox with its tick, an icon button
    descend = false;
  } else if (shapes_only && small && has_vector && !paints_inside(node, 0) &&
             !icons_side_by_side(child_icons(node)) &&
             !strip_around_icon(child_icons(node), layout_of(node))) {
    out.kind = Kind::kImage;  // an icon wrapped in an element that draws nothing itself
    out.wraps_icon = true;
    descend = false;
    // A holder of the icon's own size is the icon: it shows where the icon is drawn (an icon
    // moved within its holder moved) and what it draws.
    if (const json* svg = svg_of_holders_size(node, out.box, walk.scale);
        svg != nullptr && !paints_box(out, styles)) {
      const json& layout = svg->contains("layout") ? (*svg)["layout"] : json::object();
      out.box = Box{number_at(layout, "x") * walk.scale, number_at(layout, "y") * walk.scale,
                    number_at(layout, "width") * walk.scale,
                    number_at(layout, "height") * walk.scale};
      out.glyph = svg_glyph(*svg);
      out.wraps_icon = false;
      out.tag = out.type = "svg";
      out.sources.push_back(path + ".0");  // its only element child
    }
  } else {
    out.kind = Kind::kContainer;
  }
  out.visual = !out.text.empty() || is_image || kControlTags.contains(tag) ||
               out.kind == Kind::kImage || paints_box(out, styles) ||
               (!background_image.empty() && background_image != "none");
  if (out.kind == Kind::kText && !paints_box(out, styles)) {
    shrink_to_content(out, styles, walk.scale);
    if (tag == "input") shrink_to_line(out, styles, walk.scale);
    std::vector<const json*> items;
    if (descend) flex_items(node, items, 0);
    place_line_in_flex(out, styles, !items.empty(), walk.scale);
  }
  // An icon button's icon is an element of its own too: its size and place show.
  const bool control = (out.kind == Kind::kBox || out.wraps_icon) && shapes_only;
  int index = parent;
  if (has_area) index = walk.tree.add(std::move(out), parent);
  if (control && has_area) read_control_icons(node, path, selector, index, depth, opacity, walk);
  if (descend) read_children(node, path, selector, index, depth, opacity, walk);
}

}  // namespace

std::expected<Side, std::string> read_page_properties(std::string_view json_text,
                                                      double image_width, double image_height) {
  json root = json::parse(json_text, nullptr, false);
  if (root.is_discarded() || !root.is_object()) {
    return std::unexpected("The page properties file is not valid JSON");
  }
  const auto tree = root.find("domTree");
  if (tree == root.end() || !tree->is_object()) {
    return std::unexpected("The page properties file holds no element tree");
  }
  Walk walk;
  const auto metrics = root.find("documentMetrics");
  const double inner_width = metrics != root.end() ? number_at(*metrics, "innerWidth") : 0;
  // The properties are measured at the window's width; the image may be wider or narrower.
  walk.scale = inner_width > 0 && image_width > 0 ? image_width / inner_width : 1.0;
  read_element(*tree, "0", "", -1, 0, 1.0, walk);
  collapse_same_box_chains(walk.tree);
  fold_lines_around_text(walk.tree);
  fold_text_children(walk.tree);
  return flatten(walk.tree, "d", image_width, image_height);
}

}  // namespace corvanel::compare::io
