// The design tool's node tree (one frame and its layers) read into the expected side.
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <string_view>

#include "compare/io/compare_io.h"
#include "compare/io/tree.h"
#include "compare/style_values.h"

namespace corvanel::compare::io {
namespace {

using nlohmann::json;

constexpr int kMaxDepth = 200;
constexpr double kIconSize = 96;

double number(const json& node, const char* key, double fallback = 0) {
  const auto it = node.find(key);
  if (it == node.end() || !it->is_number()) return fallback;
  const double value = it->get<double>();
  return std::isfinite(value) ? value : fallback;
}

std::string text_of(const json& node, const char* key) {
  const auto it = node.find(key);
  return it != node.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool visible(const json& node) {
  const auto it = node.find("visible");
  if (it != node.end() && it->is_boolean() && !it->get<bool>()) return false;
  return number(node, "opacity", 1.0) > 0.01;
}

// The top-most visible solid paint of a fills or strokes list.
std::optional<Colour> solid_paint(const json& node, const char* key) {
  const auto it = node.find(key);
  if (it == node.end() || !it->is_array()) return std::nullopt;
  std::optional<Colour> found;
  for (const json& paint : *it) {
    if (!paint.is_object() || !visible(paint) || text_of(paint, "type") != "SOLID") continue;
    const auto colour = paint.find("color");
    if (colour == paint.end() || !colour->is_object()) continue;
    found =
        Colour{number(*colour, "r") * 255, number(*colour, "g") * 255, number(*colour, "b") * 255,
               number(*colour, "a", 1.0) * number(paint, "opacity", 1.0)};
  }
  return found;
}

bool has_image_paint(const json& node) {
  const auto it = node.find("fills");
  if (it == node.end() || !it->is_array()) return false;
  for (const json& paint : *it) {
    if (paint.is_object() && visible(paint) && text_of(paint, "type") == "IMAGE") return true;
  }
  return false;
}

bool paints(const json& node) {
  const auto fill = solid_paint(node, "fills");
  const auto stroke = solid_paint(node, "strokes");
  return (fill && fill->a > 0.01) ||
         (stroke && stroke->a > 0.01 && number(node, "strokeWeight", 1.0) > 0);
}

// A frame that strokes some of its sides only (a table cell's bottom rule, a row's divider) is
// layout, as it is on the page: it holds controls and icons, it is not one.
bool partial_stroke_only(const json& node) {
  const auto fill = solid_paint(node, "fills");
  if (fill && fill->a > 0.01) return false;
  const auto stroke = solid_paint(node, "strokes");
  if (!stroke || stroke->a <= 0.01) return false;
  const auto sides = node.find("individualStrokeWeights");
  if (sides == node.end() || !sides->is_object()) return false;
  const double weight = number(node, "strokeWeight", 1.0);
  for (const char* side : {"top", "right", "bottom", "left"}) {
    if (number(*sides, side, weight) <= 0) return true;
  }
  return false;
}

bool is_vector_type(const std::string& type) {
  return type == "VECTOR" || type == "BOOLEAN_OPERATION" || type == "STAR" || type == "LINE" ||
         type == "ELLIPSE" || type == "REGULAR_POLYGON" || type == "POLYGON";
}

bool only_vectors(const json& node, int depth) {
  if (depth > kMaxDepth) return false;
  const auto it = node.find("children");
  // Hidden layers (a tooltip, a state kept for later) are no part of what the layer draws.
  const bool drawn = it != node.end() && it->is_array() &&
                     std::any_of(it->begin(), it->end(),
                                 [](const json& child) { return child.is_object() && visible(child); });
  if (!drawn) return is_vector_type(text_of(node, "type"));
  for (const json& child : *it) {
    if (!child.is_object() || !visible(child)) continue;
    const std::string type = text_of(child, "type");
    if (type == "TEXT" || has_image_paint(child)) return false;
    if (is_vector_type(type) || type == "RECTANGLE") continue;
    // A painted frame among the layers is a box of its own (a timeline's marker, a tile behind
    // an icon) that the layers around it only place, as the page's painted element is.
    if (paints(child) || !only_vectors(child, depth + 1)) return false;
  }
  return true;
}

// Nothing but shapes below: no text layer, no picture; `has_vector` tells whether a vector is
// among them (an icon) or only plain shapes (a knob, a track).
bool only_shapes(const json& node, int depth, bool& has_vector) {
  if (depth > kMaxDepth) return false;
  const auto it = node.find("children");
  if (it == node.end() || !it->is_array()) return true;
  for (const json& child : *it) {
    if (!child.is_object() || !visible(child)) continue;
    const std::string type = text_of(child, "type");
    if (type == "TEXT" || has_image_paint(child)) return false;
    if (is_vector_type(type)) has_vector = true;
    if (!only_shapes(child, depth + 1, has_vector)) return false;
  }
  return true;
}

std::string px(double value) {
  return format_number(value) + "px";
}

// A rounded corner's outer edge lies as far out as the stroke drawn outside it.
std::string radius_of(const json& node, double outside) {
  const auto rounded = [outside](double r) { return r > 0 ? r + outside : r; };
  const auto corners = node.find("rectangleCornerRadii");
  if (corners != node.end() && corners->is_array() && corners->size() == 4) {
    std::vector<double> values;
    for (const json& v : *corners) values.push_back(rounded(v.is_number() ? v.get<double>() : 0.0));
    if (values[0] == values[1] && values[1] == values[2] && values[2] == values[3]) {
      return px(values[0]);
    }
    return px(values[0]) + " " + px(values[1]) + " " + px(values[2]) + " " + px(values[3]);
  }
  return px(rounded(number(node, "cornerRadius")));
}

std::string align_value(const std::string& figma) {
  if (figma == "CENTER") return "center";
  if (figma == "MAX") return "flex-end";
  if (figma == "SPACE_BETWEEN") return "space-between";
  if (figma == "BASELINE") return "baseline";
  return "flex-start";
}

std::string text_align_value(const std::string& figma) {
  if (figma == "CENTER") return "center";
  if (figma == "RIGHT") return "right";
  if (figma == "JUSTIFIED") return "justify";
  return "left";
}

struct Frame {
  double origin_x = 0;
  double origin_y = 0;
  double scale = 1;
  // The box of the nearest frame that clips its content, in image pixels: nothing drawn past it
  // shows (a picture placed larger than its frame shows the frame's part of it).
  std::optional<Box> clip;
};

Box union_of(const Box& a, const Box& b) {
  const double x1 = std::min(a.x, b.x);
  const double y1 = std::min(a.y, b.y);
  return Box{x1, y1, std::max(a.x + a.width, b.x + b.width) - x1,
             std::max(a.y + a.height, b.y + b.height) - y1};
}

std::optional<Box> intersect(const Box& a, const Box& b) {
  const double x1 = std::max(a.x, b.x);
  const double y1 = std::max(a.y, b.y);
  const double x2 = std::min(a.x + a.width, b.x + b.width);
  const double y2 = std::min(a.y + a.height, b.y + b.height);
  if (x2 <= x1 || y2 <= y1) return std::nullopt;
  return Box{x1, y1, x2 - x1, y2 - y1};
}

// What a stroke drawn centred on or outside a layer's edge adds to the layer's box, per side
// (top, right, bottom, left): a page's border lies inside its box, a design's stroke need not.
std::array<double, 4> stroke_outside(const json& node) {
  std::array<double, 4> out{};
  const auto stroke = solid_paint(node, "strokes");
  if (!stroke || stroke->a <= 0.01) return out;
  const std::string align = text_of(node, "strokeAlign");
  const double share = align == "OUTSIDE" ? 1.0 : align == "CENTER" ? 0.5 : 0.0;
  if (share == 0) return out;
  const double weight = number(node, "strokeWeight", 1.0);
  const auto sides = node.find("individualStrokeWeights");
  const char* names[4] = {"top", "right", "bottom", "left"};
  for (std::size_t i = 0; i < 4; ++i) {
    const double w = sides != node.end() && sides->is_object() ? number(*sides, names[i], weight)
                                                                : weight;
    out[i] = share * std::max(0.0, w);
  }
  return out;
}

std::string text_case_value(const std::string& figma) {
  if (figma == "UPPER") return "uppercase";
  if (figma == "LOWER") return "lowercase";
  if (figma == "TITLE") return "capitalize";
  return "none";
}

std::string decoration_value(const std::string& figma) {
  if (figma == "UNDERLINE") return "underline";
  if (figma == "STRIKETHROUGH") return "line-through";
  return "none";
}

// The visible drop and inner shadows as CSS writes them, "none" without any.
std::string shadow_value(const json& node) {
  const auto effects = node.find("effects");
  std::string out;
  if (effects != node.end() && effects->is_array()) {
    for (const json& effect : *effects) {
      if (!effect.is_object() || !visible(effect)) continue;
      const std::string type = text_of(effect, "type");
      if (type != "DROP_SHADOW" && type != "INNER_SHADOW") continue;
      const auto colour = effect.find("color");
      const Colour c = colour != effect.end() && colour->is_object()
                           ? Colour{number(*colour, "r") * 255, number(*colour, "g") * 255,
                                    number(*colour, "b") * 255, number(*colour, "a", 1.0)}
                           : Colour{0, 0, 0, 0.25};
      const auto offset = effect.find("offset");
      const json none = json::object();
      const json& o = offset != effect.end() && offset->is_object() ? *offset : none;
      if (!out.empty()) out += ", ";
      out += format_colour(c) + " " + px(number(o, "x")) + " " + px(number(o, "y")) + " " +
             px(number(effect, "radius")) + " " + px(number(effect, "spread"));
      if (type == "INNER_SHADOW") out += " inset";
    }
  }
  return out.empty() ? "none" : out;
}

// The override a text's characters show most, or none when most show the text's own style: a
// text restyled character by character keeps a base style that may no longer show anywhere.
const json* dominant_override(const json& node) {
  const auto overrides = node.find("characterStyleOverrides");
  const auto table = node.find("styleOverrideTable");
  if (overrides == node.end() || !overrides->is_array() || table == node.end() ||
      !table->is_object()) {
    return nullptr;
  }
  std::size_t characters = 0;
  for (const char c : text_of(node, "characters")) {
    // Counted in code points; UTF-16 units only differ beyond the basic plane.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
  }
  std::map<std::string, std::size_t> counts;
  std::size_t own = characters > overrides->size() ? characters - overrides->size() : 0;
  for (const json& key : *overrides) {
    const std::string name = key.is_number_integer() ? std::to_string(key.get<long long>())
                             : key.is_string()        ? key.get<std::string>()
                                                      : std::string();
    if (name.empty() || name == "0" || !table->contains(name)) {
      ++own;
    } else {
      ++counts[name];
    }
  }
  const json* best = nullptr;
  std::size_t most = own;
  for (const auto& [name, count] : counts) {
    if (count > most && (*table)[name].is_object()) {
      most = count;
      best = &(*table)[name];
    }
  }
  return best;
}

void add_text_style(const json& node, Node& out) {
  json merged;
  const json* style = nullptr;
  if (const auto own = node.find("style"); own != node.end() && own->is_object()) style = &*own;
  const json* shown = dominant_override(node);
  if (shown != nullptr) {
    merged = style != nullptr ? *style : json::object();
    for (const auto& [key, value] : shown->items()) merged[key] = value;
    style = &merged;
  }
  if (style != nullptr) {
    if (style->contains("fontSize")) out.style["font-size"] = px(number(*style, "fontSize"));
    if (style->contains("fontWeight")) {
      out.style["font-weight"] = format_number(number(*style, "fontWeight", 400));
    }
    const std::string family = text_of(*style, "fontFamily");
    if (!family.empty()) out.style["font-family"] = family;
    if (style->contains("lineHeightPx")) {
      out.style["line-height"] = px(number(*style, "lineHeightPx"));
    }
    out.style["letter-spacing"] = px(number(*style, "letterSpacing"));
    out.style["text-align"] = text_align_value(text_of(*style, "textAlignHorizontal"));
    out.style["text-transform"] = text_case_value(text_of(*style, "textCase"));
    out.style["text-decoration"] = decoration_value(text_of(*style, "textDecoration"));
  }
  const json& painted = shown != nullptr && shown->contains("fills") ? *shown : node;
  if (const auto colour = solid_paint(painted, "fills")) out.style["color"] = format_colour(*colour);
}

void add_box_style(const json& node, Node& out) {
  const auto fill = solid_paint(node, "fills");
  out.style["background-color"] = fill ? format_colour(*fill) : "transparent";
  const auto stroke = solid_paint(node, "strokes");
  const double weight = number(node, "strokeWeight", 1.0);
  const bool stroked = stroke && stroke->a > 0.01;
  const auto side = [&](double w) {
    return stroked && w > 0 ? px(w) + " solid " + format_colour(*stroke) : std::string("0px none");
  };
  out.style["border"] = side(weight);
  // A stroke drawn on some sides only (a header's bottom rule, an alert's left bar).
  const auto sides = node.find("individualStrokeWeights");
  if (stroked && sides != node.end() && sides->is_object()) {
    const char* names[4] = {"top", "right", "bottom", "left"};
    std::string values[4];
    std::string first_drawn = "0px none";
    for (int i = 0; i < 4; ++i) {
      values[i] = side(number(*sides, names[i], weight));
      if (first_drawn == "0px none") first_drawn = values[i];
    }
    if (values[0] == values[1] && values[1] == values[2] && values[2] == values[3]) {
      out.style["border"] = values[0];
    } else {
      out.style["border"] = first_drawn;
      for (int i = 0; i < 4; ++i) out.style[std::string("border-") + names[i]] = values[i];
    }
  }
  out.style["box-shadow"] = shadow_value(node);
  const auto outside = stroke_outside(node);
  out.style["border-radius"] = radius_of(node, *std::max_element(outside.begin(), outside.end()));
  const std::string mode = text_of(node, "layoutMode");
  if (mode == "HORIZONTAL" || mode == "VERTICAL") {
    out.style["display"] = "flex";
    out.style["flex-direction"] = mode == "HORIZONTAL" ? "row" : "column";
    // A wrapping layout spaces its lines by the counter axis's spacing, its items by its own.
    const double items = number(node, "itemSpacing");
    const double lines = number(node, "counterAxisSpacing", items);
    const bool wraps = text_of(node, "layoutWrap") == "WRAP";
    out.style["gap"] = !wraps ? px(items)
                       : format_gaps(mode == "HORIZONTAL" ? Gaps{lines, items}
                                                          : Gaps{items, lines});
    out.style["padding"] = px(number(node, "paddingTop")) + " " + px(number(node, "paddingRight")) +
                           " " + px(number(node, "paddingBottom")) + " " +
                           px(number(node, "paddingLeft"));
    out.style["justify-content"] = align_value(text_of(node, "primaryAxisAlignItems"));
    out.style["flex-wrap"] = text_of(node, "layoutWrap") == "WRAP" ? "wrap" : "nowrap";
    const std::string counter = text_of(node, "counterAxisAlignItems");
    if (!counter.empty()) out.style["align-items"] = align_value(counter);
  }
  read_inset_rule_as_border(out);
  if (fill && fill->a > 0.01) out.visual = true;
  if (out.style["border"] != "0px none") out.visual = true;
  if (out.style["box-shadow"] != "none") out.visual = true;
}

void read_node(const json& node, const Frame& frame, int parent, int depth, double opacity,
               Tree& tree);
bool is_shadow_layer(const json& node);
void read_children(const json& children, const Frame& frame, int parent, int depth,
                   double opacity, Tree& tree);

// A straight line the designer drew as a rule (a divider, a border of one side), not a drawn
// stroke of an icon: it lies flat along one axis.
bool is_rule_line(const json& node) {
  if (text_of(node, "type") != "LINE") return false;
  const auto bounds = node.find("absoluteBoundingBox");
  if (bounds == node.end() || !bounds->is_object()) return false;
  return std::min(number(*bounds, "width"), number(*bounds, "height")) < 1.0 &&
         std::max(number(*bounds, "width"), number(*bounds, "height")) > 0;
}

// A straight line has no thickness of its own: its stroke, centred on it, is what shows.
Box with_line_stroke(Box box, double weight) {
  if (box.height < box.width) {
    box.y -= weight / 2;
    box.height += weight;
  } else {
    box.x -= weight / 2;
    box.width += weight;
  }
  return box;
}

// A layer's bounds in the tool's units.
Box bounds_of(const json& bounds) {
  return Box{number(bounds, "x"), number(bounds, "y"), number(bounds, "width"),
             number(bounds, "height")};
}

// The icon layers (instances and frames of paths) directly inside a layer, by their boxes; the
// paths of one drawing are no icons of their own.
std::vector<Box> child_icons(const json& node) {
  std::vector<Box> out;
  const auto children = node.find("children");
  if (children == node.end() || !children->is_array()) return out;
  for (const json& child : *children) {
    if (!child.is_object() || !visible(child)) continue;
    const std::string type = text_of(child, "type");
    if (type != "INSTANCE" && type != "COMPONENT" && type != "FRAME") continue;
    const auto bounds = child.find("absoluteBoundingBox");
    if (bounds == child.end() || !bounds->is_object()) continue;
    out.push_back(bounds_of(*bounds));
  }
  return out;
}

// The boxes of the drawn layers under an icon layer, in the tool's units: layers that paint
// nothing (the transparent square many icon sets keep for the icon's bounds) and masks, which
// only cut what they cover, are left out.
void drawn_parts(const json& node, int depth, std::vector<Box>& out) {
  const auto children = node.find("children");
  if (depth > kMaxDepth || children == node.end() || !children->is_array()) return;
  for (const json& child : *children) {
    if (!child.is_object() || !visible(child)) continue;
    if (const auto mask = child.find("isMask");
        mask != child.end() && mask->is_boolean() && mask->get<bool>()) {
      continue;
    }
    const auto bounds = child.find("absoluteBoundingBox");
    if (is_vector_type(text_of(child, "type")) || text_of(child, "type") == "RECTANGLE") {
      if (paints(child) && bounds != child.end() && bounds->is_object()) {
        out.push_back(Box{number(*bounds, "x"), number(*bounds, "y"), number(*bounds, "width"),
                          number(*bounds, "height")});
      }
    }
    drawn_parts(child, depth + 1, out);
  }
}

// Which side of `parent` a thin layer running along all of it draws, or -1: 0 top, 1 right,
// 2 bottom, 3 left.
int edge_rule_side(const Node& rule, const Node& parent) {
  constexpr double kThickest = 4.0;
  constexpr double kAtEdge = 1.0;
  const Box& r = rule.box;
  const Box& p = parent.box;
  const bool across = r.width >= r.height;
  const double thickness = across ? r.height : r.width;
  if (thickness > kThickest || (across ? p.height : p.width) < 4 * thickness) return -1;
  if (across) {
    if (r.width < 0.95 * p.width || r.x < p.x - kAtEdge || r.x + r.width > p.x + p.width + kAtEdge)
      return -1;
    if (std::fabs(r.y - p.y) <= kAtEdge) return 0;
    if (std::fabs(r.y + r.height - p.y - p.height) <= kAtEdge) return 2;
    return -1;
  }
  if (r.height < 0.95 * p.height || r.y < p.y - kAtEdge ||
      r.y + r.height > p.y + p.height + kAtEdge)
    return -1;
  if (std::fabs(r.x - p.x) <= kAtEdge) return 3;
  if (std::fabs(r.x + r.width - p.x - p.width) <= kAtEdge) return 1;
  return -1;
}

// A frame holding a thin shape along the whole of one side: its border drawn as a layer (see
// fold_edge_rules), which no icon's frame is drawn with.
bool has_edge_rule(const json& node) {
  const std::string type = text_of(node, "type");
  const auto bounds = node.find("absoluteBoundingBox");
  const auto children = node.find("children");
  if ((type != "FRAME" && type != "INSTANCE" && type != "COMPONENT") || bounds == node.end() ||
      !bounds->is_object() || children == node.end() || !children->is_array()) {
    return false;
  }
  Node frame;
  frame.box = Box{number(*bounds, "x"), number(*bounds, "y"), number(*bounds, "width"),
                  number(*bounds, "height")};
  for (const json& child : *children) {
    if (!child.is_object() || !visible(child)) continue;
    const std::string kind = text_of(child, "type");
    const auto at = child.find("absoluteBoundingBox");
    if ((kind != "RECTANGLE" && !is_rule_line(child)) || at == child.end() || !at->is_object()) {
      continue;
    }
    Node rule;
    rule.box = Box{number(*at, "x"), number(*at, "y"), number(*at, "width"), number(*at, "height")};
    if (is_rule_line(child)) {
      rule.box = with_line_stroke(rule.box, number(child, "strokeWeight", 1.0));
    }
    if (edge_rule_side(rule, frame) >= 0) return true;
  }
  return false;
}

// An icon drawn by the design tool: a drawn path (a plain ellipse or rectangle is a shape, such as
// a knob), or a group of paths that paints nothing itself.
bool is_icon_layer(const json& node, int depth) {
  const std::string type = text_of(node, "type");
  if (is_vector_type(type)) return type != "ELLIPSE";
  const auto children = node.find("children");
  return children != node.end() && children->is_array() && !children->empty() &&
         only_vectors(node, depth) && !paints(node);
}

// The icons inside a control drawn from shapes stay elements of their own (its knob and track do
// not): an icon in a button or a tick in a checkbox has a size and a place a designer checks.
void read_control_icons(const json& node, const Frame& frame, int control, int depth,
                        double opacity, Tree& tree) {
  const auto children = node.find("children");
  if (depth > kMaxDepth || children == node.end() || !children->is_array()) return;
  const Box control_box = tree.nodes[static_cast<std::size_t>(control)].box;
  for (const json& child : *children) {
    // A knob's shadow drawn as a blurred layer reaches past the control, but is no dot on it.
    if (!child.is_object() || !visible(child) || is_shadow_layer(child)) continue;
    // A dot or a count on the control's corner is a thing of its own; a knob stays inside.
    const auto bounds = child.find("absoluteBoundingBox");
    const bool outside =
        bounds != child.end() && bounds->is_object() && paints(child) &&
        reaches_outside(Box{(number(*bounds, "x") - frame.origin_x) * frame.scale,
                            (number(*bounds, "y") - frame.origin_y) * frame.scale,
                            number(*bounds, "width") * frame.scale,
                            number(*bounds, "height") * frame.scale},
                        control_box);
    if (is_icon_layer(child, depth + 1) || outside) {
      read_node(child, frame, control, depth + 1, opacity, tree);
    } else {
      read_control_icons(child, frame, control, depth + 1,
                         opacity * std::clamp(number(child, "opacity", 1.0), 0.0, 1.0), tree);
    }
  }
}

void read_node(const json& node, const Frame& frame, int parent, int depth, double opacity,
               Tree& tree) {
  if (depth > kMaxDepth || !node.is_object() || !visible(node)) return;
  // A layer's opacity applies to everything in it: what shows is the product down the tree.
  opacity *= std::clamp(number(node, "opacity", 1.0), 0.0, 1.0);
  const auto bounds = node.find("absoluteBoundingBox");
  if (bounds == node.end() || !bounds->is_object()) return;
  Node out;
  out.type = text_of(node, "type");
  out.box = Box{(number(*bounds, "x") - frame.origin_x) * frame.scale,
                (number(*bounds, "y") - frame.origin_y) * frame.scale,
                number(*bounds, "width") * frame.scale, number(*bounds, "height") * frame.scale};
  const bool rule = is_rule_line(node);
  if (rule) {
    out.box = with_line_stroke(out.box, number(node, "strokeWeight", 1.0) * frame.scale);
  } else if (out.type != "TEXT" && !is_vector_type(out.type)) {
    const auto grow = stroke_outside(node);
    out.box = Box{out.box.x - grow[3] * frame.scale, out.box.y - grow[0] * frame.scale,
                  out.box.width + (grow[1] + grow[3]) * frame.scale,
                  out.box.height + (grow[0] + grow[2]) * frame.scale};
  }
  if (frame.clip) {
    const auto shown = intersect(out.box, *frame.clip);
    if (!shown) return;
    out.box = *shown;
  }
  if (out.box.width <= 0 || out.box.height <= 0) return;
  out.element_name = text_of(node, "name");
  out.sources.push_back(text_of(node, "id"));
  const auto children = node.find("children");
  const bool has_children = children != node.end() && children->is_array() && !children->empty();
  bool descend = has_children;
  Frame inner = frame;
  if (const auto clips = node.find("clipsContent");
      clips != node.end() && clips->is_boolean() && clips->get<bool>()) {
    inner.clip = out.box;
  }
  if (rule) {
    // A rule is a thin filled box to the page: a divider element, or one side's border.
    out.kind = Kind::kBox;
    out.tag = "div";
    const auto stroke = solid_paint(node, "strokes");
    out.style["background-color"] = stroke ? format_colour(*stroke) : "transparent";
    out.style["border"] = "0px none";
    out.style["border-radius"] = "0px";
    out.style["box-shadow"] = "none";
    out.visual = stroke && stroke->a > 0.01;
  } else if (out.type == "TEXT") {
    out.kind = Kind::kText;
    out.tag = "span";
    out.text = text_of(node, "characters");
    out.visual = true;
    add_text_style(node, out);
    descend = false;
  } else if (is_vector_type(out.type) ||
             (has_children && out.box.width <= kIconSize && out.box.height <= kIconSize &&
              !partial_stroke_only(node) && !has_edge_rule(node) && only_vectors(node, depth) &&
              !paints(node) && !icons_side_by_side(child_icons(node)) &&
              !strip_around_icon(child_icons(node), bounds_of(*bounds)))) {
    out.kind = Kind::kImage;
    out.tag = "svg";
    out.visual = true;
    descend = false;
    // A frame around an icon layer (an icon button) rather than the icon's own paths.
    if (has_children) {
      for (const json& child : *children) {
        if (child.is_object() && visible(child) && !is_vector_type(text_of(child, "type")) &&
            text_of(child, "type") != "RECTANGLE") {
          out.wraps_icon = true;
        }
      }
    }
    // A group's box is its paths' extent and tells nothing of where they lie; a frame, a
    // component and its instances keep their own bounds around the outline, as an SVG's view
    // box does.
    const bool own_bounds =
        out.type == "FRAME" || out.type == "INSTANCE" || out.type == "COMPONENT";
    if (has_children && !out.wraps_icon && own_bounds) {
      std::vector<Box> parts;
      drawn_parts(node, depth, parts);
      out.glyph = glyph_within(parts, Box{number(*bounds, "x"), number(*bounds, "y"),
                                          number(*bounds, "width"), number(*bounds, "height")});
    }
  } else if (bool has_vector = false; has_children && out.box.width <= kIconSize &&
                                      out.box.height <= kIconSize && paints(node) &&
                                      !partial_stroke_only(node) && !has_edge_rule(node) &&
                                      only_shapes(node, depth, has_vector)) {
    // A control drawn from shapes (a toggle's track and knob, a checkbox and its tick, an icon
    // button) is one element, as the page's control is.
    out.kind = Kind::kBox;
    out.tag = "div";
    add_box_style(node, out);
    out.visual = true;
    descend = false;
  } else if (has_image_paint(node) && !has_children) {
    out.kind = Kind::kImage;
    out.tag = "img";
    out.visual = true;
    add_box_style(node, out);
  } else {
    out.kind = has_children ? Kind::kContainer : Kind::kBox;
    out.tag = "div";
    add_box_style(node, out);
    if (has_image_paint(node)) out.visual = true;
  }
  if (opacity < 0.999) out.style["opacity"] = format_number(std::round(opacity * 1000) / 1000);
  if (text_of(node, "layoutPositioning") == "ABSOLUTE") out.style["position"] = "absolute";
  // An icon button's icon is an element of its own too: its size and place show.
  const bool control = (out.kind == Kind::kBox || out.wraps_icon) && has_children;
  const int index = tree.add(std::move(out), parent);
  if (control) read_control_icons(node, inner, index, depth, opacity, tree);
  if (!descend) return;
  read_children(*children, inner, index, depth + 1, opacity, tree);
}

// A shadow drawn by hand: a blurred shape of one colour that holds nothing.
bool is_shadow_layer(const json& node) {
  if (!node.is_object() || !visible(node) || text_of(node, "type") == "TEXT") return false;
  const auto children = node.find("children");
  if (children != node.end() && children->is_array() && !children->empty()) return false;
  const auto fill = solid_paint(node, "fills");
  if (!fill || fill->a <= 0.01 || has_image_paint(node)) return false;
  const auto effects = node.find("effects");
  if (effects == node.end() || !effects->is_array()) return false;
  for (const json& effect : *effects) {
    if (effect.is_object() && visible(effect) && text_of(effect, "type") == "LAYER_BLUR" &&
        number(effect, "radius") > 0) {
      return true;
    }
  }
  return false;
}

Box frame_box(const json& node, const Frame& frame) {
  const auto bounds = node.find("absoluteBoundingBox");
  if (bounds == node.end() || !bounds->is_object()) return Box{};
  return Box{(number(*bounds, "x") - frame.origin_x) * frame.scale,
             (number(*bounds, "y") - frame.origin_y) * frame.scale,
             number(*bounds, "width") * frame.scale, number(*bounds, "height") * frame.scale};
}

// The blurred layer is the shadow of the layer it lies under when that layer's centre is on it:
// it is read as that layer's shadow, as CSS writes one (offset, blur, spread).
bool add_drawn_shadow(const json& layer, const Frame& frame, Node& target) {
  const Box shadow = frame_box(layer, frame);
  const Box& box = target.box;
  const double cx = box.x + box.width / 2;
  const double cy = box.y + box.height / 2;
  if (cx < shadow.x || cx > shadow.x + shadow.width || cy < shadow.y ||
      cy > shadow.y + shadow.height) {
    return false;
  }
  Colour colour = *solid_paint(layer, "fills");
  colour.a *= std::clamp(number(layer, "opacity", 1.0), 0.0, 1.0);
  double blur = 0;
  for (const json& effect : layer["effects"]) {
    if (effect.is_object() && visible(effect) && text_of(effect, "type") == "LAYER_BLUR") {
      blur = std::max(blur, number(effect, "radius"));
    }
  }
  // A shadow has its layer's shape, grown evenly by its spread and set off by less than its blur
  // reaches; a blurred glow of another shape behind a heading is a layer of its own.
  const double reach = blur * frame.scale + 8;
  const double grow_x = (shadow.width - box.width) / 2;
  const double grow_y = (shadow.height - box.height) / 2;
  if (std::fabs(grow_x - grow_y) > 2 || std::fabs(grow_x) > reach ||
      std::fabs(shadow.x + shadow.width / 2 - cx) > reach ||
      std::fabs(shadow.y + shadow.height / 2 - cy) > reach) {
    return false;
  }
  const std::string value = format_colour(colour) + " " +
                            px(shadow.x + shadow.width / 2 - cx) + " " +
                            px(shadow.y + shadow.height / 2 - cy) + " " + px(blur * frame.scale) +
                            " " + px((shadow.width - box.width) / 2);
  auto& current = target.style["box-shadow"];
  current = current.empty() || current == "none" ? value : current + ", " + value;
  target.visual = true;
  target.sources.push_back(text_of(layer, "id"));
  return true;
}

void read_children(const json& children, const Frame& frame, int parent, int depth,
                   double opacity, Tree& tree) {
  const json* pending_shadow = nullptr;
  for (const json& child : children) {
    if (pending_shadow == nullptr && is_shadow_layer(child)) {
      pending_shadow = &child;
      continue;
    }
    const std::size_t first = tree.nodes.size();
    read_node(child, frame, parent, depth, opacity, tree);
    if (pending_shadow == nullptr) continue;
    if (tree.nodes.size() == first ||
        !add_drawn_shadow(*pending_shadow, frame, tree.nodes[first])) {
      read_node(*pending_shadow, frame, parent, depth, opacity, tree);
    }
    pending_shadow = nullptr;
  }
  if (pending_shadow != nullptr) read_node(*pending_shadow, frame, parent, depth, opacity, tree);
}

// A bottom layer that fills its parent is the parent's background drawn separately. A parent
// that shows only a shadow (drawn as a blurred layer under a grouped button) still takes it.
void fold_background_layers(Tree& tree) {
  for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
    if (tree.removed[i]) continue;
    Node& parent = tree.nodes[i];
    if (parent.children.size() < 2) continue;
    if (parent.visual && (parent.kind != Kind::kContainer || paints(parent))) continue;
    const int first = parent.children.front();
    const Node& layer = tree.nodes[static_cast<std::size_t>(first)];
    if (layer.kind != Kind::kBox || !layer.visual || !layer.children.empty()) continue;
    const double covered = layer.box.width * layer.box.height;
    if (covered < 0.95 * parent.box.width * parent.box.height) continue;
    for (const char* key : {"background-color", "border", "border-top", "border-right",
                            "border-bottom", "border-left", "border-radius", "box-shadow"}) {
      const auto it = layer.style.find(key);
      // A shadow drawn under the group stays the group's when its background casts none.
      if (key == std::string_view("box-shadow") && it != layer.style.end() &&
          it->second == "none" && parent.style.contains(key)) {
        continue;
      }
      if (it != layer.style.end()) parent.style[key] = it->second;
    }
    parent.visual = true;
    // A stroke drawn outside the layer reaches past its group's box, which holds geometry only.
    parent.box = union_of(parent.box, layer.box);
    parent.sources.insert(parent.sources.end(), layer.sources.begin(), layer.sources.end());
    tree.splice_out(first);
  }
}

// A thin filled layer along one whole side of its frame is that side's border drawn as a layer
// of its own (a header's bottom rule, a table row's divider): the page draws it as a border.
void fold_edge_rules(Tree& tree) {
  const char* names[4] = {"border-top", "border-right", "border-bottom", "border-left"};
  for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
    if (tree.removed[i]) continue;
    for (const int index : std::vector<int>(tree.nodes[i].children)) {
      Node& parent = tree.nodes[i];
      const Node& rule = tree.nodes[static_cast<std::size_t>(index)];
      if (rule.kind != Kind::kBox || !rule.visual || !rule.children.empty()) continue;
      const auto fill = rule.style.find("background-color");
      const auto border = rule.style.find("border");
      const auto shadow = rule.style.find("box-shadow");
      if (fill == rule.style.end() || fill->second == "transparent" ||
          (border != rule.style.end() && border->second != "0px none") ||
          (shadow != rule.style.end() && shadow->second != "none")) {
        continue;
      }
      const int side = edge_rule_side(rule, parent);
      if (side < 0) continue;
      const auto all = parent.style.find("border");
      const std::string common = all == parent.style.end() ? "0px none" : all->second;
      std::array<std::string, 4> sides;
      for (std::size_t k = 0; k < 4; ++k) {
        const auto it = parent.style.find(names[k]);
        sides[k] = it == parent.style.end() ? common : it->second;
      }
      if (sides[static_cast<std::size_t>(side)] != "0px none") continue;
      const double thickness = std::min(rule.box.width, rule.box.height);
      sides[static_cast<std::size_t>(side)] = px(thickness) + " solid " + fill->second;
      if (sides[0] == sides[1] && sides[1] == sides[2] && sides[2] == sides[3]) {
        parent.style["border"] = sides[0];
        for (const char* name : names) parent.style.erase(name);
      } else {
        std::string first_drawn = "0px none";
        for (const auto& value : sides) {
          if (first_drawn == "0px none") first_drawn = value;
        }
        parent.style["border"] = first_drawn;
        for (std::size_t k = 0; k < 4; ++k) parent.style[names[k]] = sides[k];
      }
      parent.visual = true;
      parent.sources.insert(parent.sources.end(), rule.sources.begin(), rule.sources.end());
      tree.splice_out(index);
    }
  }
}

const json* find_frame(const json& root, int depth) {
  if (depth > kMaxDepth || !root.is_object()) return nullptr;
  if (const auto document = root.find("document"); document != root.end()) {
    return find_frame(*document, depth + 1);
  }
  if (const auto nodes = root.find("nodes"); nodes != root.end() && nodes->is_object()) {
    for (const auto& [key, value] : nodes->items()) {
      if (const json* found = find_frame(value, depth + 1)) return found;
    }
    return nullptr;
  }
  const std::string type = text_of(root, "type");
  if (type == "DOCUMENT" || type == "CANVAS") {
    const auto children = root.find("children");
    if (children == root.end() || !children->is_array()) return nullptr;
    for (const json& child : *children) {
      if (const json* found = find_frame(child, depth + 1)) return found;
    }
    return nullptr;
  }
  return root.contains("absoluteBoundingBox") ? &root : nullptr;
}

}  // namespace

std::expected<Side, std::string> read_design_tree(std::string_view json_text, double image_width,
                                                  double image_height) {
  json root = json::parse(json_text, nullptr, false);
  if (root.is_discarded()) return std::unexpected("The design's node tree is not valid JSON");
  const json* frame_node = find_frame(root, 0);
  if (frame_node == nullptr) return std::unexpected("The design's node tree holds no frame");
  const json& bounds = (*frame_node)["absoluteBoundingBox"];
  Frame frame;
  frame.origin_x = number(bounds, "x");
  frame.origin_y = number(bounds, "y");
  const double frame_width = number(bounds, "width");
  frame.scale = frame_width > 0 && image_width > 0 ? image_width / frame_width : 1.0;
  Tree tree;
  const auto children = frame_node->find("children");
  if (children != frame_node->end() && children->is_array()) {
    read_children(*children, frame, -1, 1, 1.0, tree);
  }
  fold_edge_rules(tree);
  fold_background_layers(tree);
  collapse_same_box_chains(tree);
  fold_lines_around_text(tree);
  fold_text_children(tree);
  return flatten(tree, "e", image_width, image_height);
}

}  // namespace corvanel::compare::io
