/*
 * Reduces a tree of elements to the ones worth comparing and lays the survivors out as a flat
 * list. Nodes live in one vector and refer to one another by index, and add places a child after
 * its parent, so the folding passes walk from the last index to the first and finish inner layers
 * before the ones around them. splice_out marks a node as removed and relinks its children without
 * erasing it, which keeps the indexes valid during a pass. flatten belongs after the folds: it
 * copies what is left, cuts boxes to the image and gives new ids and indexes.
 */
#include "compare/io/tree.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "compare/style_values.h"

namespace corvanel::compare::io {
namespace {

// Position and size are compared separately with one pixel of slack, so rounding by different
// tools does not keep two equal layers apart.
bool same_box(const Box& a, const Box& b) {
  return std::fabs(a.x - b.x) <= 1 && std::fabs(a.y - b.y) <= 1 &&
         std::fabs(a.width - b.width) <= 1 && std::fabs(a.height - b.height) <= 1;
}

// Whether every number a style value holds is 0 ("0px 0px 0px 0px"); true when it is not set.
bool numbers_all_zero(const std::map<std::string, std::string>& style, const char* key) {
  const auto it = style.find(key);
  return it == style.end() || it->second.find_first_of("123456789") == std::string::npos;
}

// Compared as text: no value, "transparent" and this one rgba spelling count as unpainted, and
// other values as painted.
bool paints_background(const Node& node) {
  const auto it = node.style.find("background-color");
  if (it == node.style.end()) return false;
  return it->second != "transparent" && it->second != "rgba(0, 0, 0, 0)";
}

// Hands the look of a parent about to be spliced out to the child that stays. What the child draws
// itself wins; the parent fills in just what the child leaves plain.
void inherit_paint(Node& child, const Node& parent) {
  if (!paints_background(child) && paints_background(parent)) {
    child.style["background-color"] = parent.style.at("background-color");
  }
  // Plain: nothing drawn or no room taken. "0px 12px 0px 12px" is a padding, not a plain one.
  const auto plain = [&child](const char* key) {
    const auto to = child.style.find(key);
    if (to == child.style.end() || to->second == "none") return true;
    // A border's colour can hold digits, so "0px solid rgb(12, 3, 4)" would seem drawn to the
    // digit search below; its leading width decides instead. border-radius is kept out of this
    // test because it is a list of lengths, where "0px 8px" is not plain.
    if (std::string_view(key).starts_with("border") && key != std::string_view("border-radius")) {
      return to->second.rfind("0px", 0) == 0;
    }
    return to->second.find_first_of("123456789") == std::string::npos;
  };
  // The border goes over with its sides, or not at all.
  if (plain("border") && parent.style.contains("border")) {
    for (const char* side : {"border-top", "border-right", "border-bottom", "border-left"}) {
      const auto from = parent.style.find(side);
      if (from != parent.style.end()) {
        child.style[side] = from->second;
      } else {
        child.style.erase(side);
      }
    }
  }
  for (const char* key : {"border", "border-radius", "padding", "box-shadow"}) {
    const auto from = parent.style.find(key);
    if (from != parent.style.end() && plain(key)) child.style[key] = from->second;
  }
  child.visual = child.visual || parent.visual;
  if (child.element_name.empty()) child.element_name = parent.element_name;
  // Appended, not put in front: item_json writes the first source as the node's id, and that
  // should stay the child's own.
  child.sources.insert(child.sources.end(), parent.sources.begin(), parent.sources.end());
}

// Words in a see-through colour show as words of the full colour at that opacity: one tool writes
// it on the colour, another on the layer. The one form kept is the opacity.
void colour_alpha_as_opacity(Node& node) {
  const auto colour = node.style.find("color");
  if (colour == node.style.end()) return;
  auto parsed = parse_colour(colour->second);
  // Opaque colours have nothing to move, and a fully transparent one is left as it is.
  if (!parsed || parsed->a >= 0.999 || parsed->a <= 0) return;
  const auto own = node.style.find("opacity");
  // An alpha of 0.5 on words with opacity 0.8 gives 0.4. A missing or unreadable opacity counts as
  // 1.
  const double opacity =
      (own == node.style.end() ? 1.0 : parse_number(own->second).value_or(1.0)) * parsed->a;
  // The alpha is now part of the opacity, so it has to leave the colour or it would count twice.
  parsed->a = 1;
  colour->second = format_colour(*parsed);
  node.style["opacity"] = format_number(std::round(opacity * 1000) / 1000);
}

// The words' look goes over with them, their opacity too: it is the words' own (each side's
// reader multiplies the holders' opacity into what they hold), however the holder's paint shows.
void take_words_of(Node& holder, const Node& words) {
  // Only the text keys cross over; the holder's background, border and padding stay its own.
  for (const auto& [key, value] : words.style) {
    if (is_text_style_key(key)) holder.style[key] = value;
  }
  const auto opacity = words.style.find("opacity");
  if (opacity != words.style.end()) holder.style["opacity"] = opacity->second;
}

// Where a line of words sits in the strip holding it, as the strip's text-align: none when the
// strip is no single line round the words, or places them off its start, centre and end.
std::optional<std::string> words_placed_in(const Box& words, const Box& line) {
  constexpr double kEdge = 1.0;
  if (std::fabs(words.height - line.height) > kEdge || std::fabs(words.y - line.y) > kEdge) {
    return std::nullopt;
  }
  // Words as wide as the line fit each alignment equally well, so none can be told.
  if (words.width + kEdge >= line.width) return std::nullopt;
  const double before = words.x - line.x;
  const double after = line.x + line.width - (words.x + words.width);
  // Words that stick out of the line by more than the slack on either side are not placed by it.
  if (before < -kEdge || after < -kEdge) return std::nullopt;
  // Words at the start give no answer, so a left-aligned line is not folded by
  // fold_lines_around_text.
  if (before <= kEdge) return std::nullopt;
  if (std::fabs(before - after) <= std::max(kEdge, 0.02 * line.width)) return "center";
  if (after <= kEdge) return "right";
  return std::nullopt;
}

// Walks depth first and appends a node before its children. The index refers to the tree, the
// parent to the side's new list, and the two must not be mixed.
void flatten_into(const Tree& tree, int index, int parent, Side& side, const std::string& prefix) {
  const Node& source = tree.nodes[static_cast<std::size_t>(index)];
  // Stays the outer parent when this node is dropped, so its children hang on the nearest ancestor
  // that was kept.
  int next_parent = parent;
  if (!tree.removed[static_cast<std::size_t>(index)]) {
    Box box = source.box;
    // Both edges are clamped and the size taken from the result: x -20 with width 100 becomes 0
    // with width 80. Clamping the width alone would leave the right edge wrong. The image size
    // must not be negative, as clamp needs ordered limits.
    const double x1 = std::clamp(box.x, 0.0, side.image_width);
    const double y1 = std::clamp(box.y, 0.0, side.image_height);
    const double x2 = std::clamp(box.x + box.width, 0.0, side.image_width);
    const double y2 = std::clamp(box.y + box.height, 0.0, side.image_height);
    // A box with no area inside the image is dropped, yet its children are still visited below
    // because they may reach into view.
    if (x2 - x1 > 0 && y2 - y1 > 0) {
      Node node = source;
      node.box = Box{x1, y1, x2 - x1, y2 - y1};
      node.parent = parent;
      node.children.clear();
      // Numbers follow the output order from 1 without gaps, as dropped nodes use none up. The id
      // and the index are both taken from the size before the push.
      node.id = prefix + std::to_string(side.nodes.size() + 1);
      next_parent = static_cast<int>(side.nodes.size());
      if (parent >= 0) side.nodes[static_cast<std::size_t>(parent)].children.push_back(next_parent);
      side.nodes.push_back(std::move(node));
    }
  }
  for (int child : source.children) flatten_into(tree, child, next_parent, side, prefix);
}

}  // namespace

// Decides what take_words_of carries from a text to its holder. A key left out here stays behind
// with the absorbed node.
bool is_text_style_key(const std::string& key) {
  return key == "font-size" || key == "font-weight" || key == "font-family" || key == "color" ||
         key == "line-height" || key == "letter-spacing" || key == "text-align" ||
         key == "text-decoration" || key == "text-transform";
}

// Rewrites a line drawn as an inset shadow along one edge into a border on that edge, so both ways
// of drawing it compare as the same thing.
void read_inset_rule_as_border(Node& node) {
  const auto shadow = node.style.find("box-shadow");
  if (shadow == node.style.end()) return;
  const auto rule = inset_rule(shadow->second);
  if (!rule) return;
  const char* names[4] = {"border-top", "border-right", "border-bottom", "border-left"};
  // A side without its own key falls back to the common border, and without that to none, so four
  // full values can be compared below.
  const std::string common = node.style.contains("border") ? node.style.at("border") : "0px none";
  std::array<std::string, 4> sides;
  for (std::size_t i = 0; i < 4; ++i) {
    sides[i] = node.style.contains(names[i]) ? node.style.at(names[i]) : common;
  }
  // The rule's side is used as an index into names, so its numbering must run top, right, bottom,
  // left.
  const auto side = static_cast<std::size_t>(rule->side);
  const auto drawn = [](const std::string& border) {
    return parse_number(border).value_or(0) > 0 && border.find(" none") == std::string::npos;
  };
  // A side that already has a border keeps it, and the shadow stays a shadow: one side cannot hold
  // both.
  if (drawn(sides[side])) return;
  sides[side] = format_number(rule->width) + "px solid " + rule->colour;
  // Happens when the other three sides already had the very same border text and the rule
  // completes the frame. The side keys go, leaving the short form alone.
  if (sides[0] == sides[1] && sides[1] == sides[2] && sides[2] == sides[3]) {
    node.style["border"] = sides[0];
    for (const char* name : names) node.style.erase(name);
  } else {
    // As the readers write sides that differ: the first drawn one, and each under its own key.
    const auto first = std::find_if(sides.begin(), sides.end(), drawn);
    // Relies on at least one drawn side; the one just set is drawn when the rule's width is above
    // 0.
    node.style["border"] = *first;
    for (std::size_t i = 0; i < 4; ++i) node.style[names[i]] = sides[i];
  }
  node.style["box-shadow"] = "none";
  if (node.style.contains("padding")) {
    std::array<double, 4> values = padding_of(node);
    // A border takes room and an inset shadow does not. Padding of 12 with a rule of 2 becomes 10,
    // so the content stays where it was; the floor keeps a thin padding from going negative.
    values[side] = std::max(0.0, values[side] - rule->width);
    node.style["padding"] = format_padding(values);
  }
  node.visual = true;
}

// True once a part passes some edge of the control by more than a pixel. Parts without area draw
// nothing and do not count.
bool reaches_outside(const Box& part, const Box& control) {
  constexpr double kPast = 1.0;
  return part.width > 0 && part.height > 0 &&
         (part.x < control.x - kPast || part.y < control.y - kPast ||
          part.x + part.width > control.x + control.width + kPast ||
          part.y + part.height > control.y + control.height + kPast);
}

// Compares every pair and fails on the first two that overlap. Fewer than two icons cannot stand
// side by side.
bool icons_side_by_side(const std::vector<Box>& icons) {
  if (icons.size() < 2) return false;
  for (std::size_t a = 0; a < icons.size(); ++a) {
    for (std::size_t b = a + 1; b < icons.size(); ++b) {
      const double across = std::min(icons[a].x + icons[a].width, icons[b].x + icons[b].width) -
                            std::max(icons[a].x, icons[b].x);
      const double down = std::min(icons[a].y + icons[a].height, icons[b].y + icons[b].height) -
                          std::max(icons[a].y, icons[b].y);
      // A negative value is the gap between two icons: spans 0 to 16 and 20 to 36 give -4. They
      // overlap only if both directions exceed half a pixel, so icons that touch still pass.
      if (across > 0.5 && down > 0.5) return false;
    }
  }
  return true;
}

bool strip_around_icon(const std::vector<Box>& icons, const Box& holder) {
  if (icons.size() != 1) return false;
  const Box& icon = icons.front();
  const auto same = [](double a, double b) { return std::fabs(a - b) <= 1; };
  // The holder matches the icon in one direction and is more than twice its size in the other: a
  // 24 by 24 icon in a strip 100 wide and 24 high passes, one 48 wide does not.
  return (same(holder.height, icon.height) && holder.width > 2 * icon.width) ||
         (same(holder.width, icon.width) && holder.height > 2 * icon.height);
}

// The parent must already be in the tree, or be negative for a root. Links brought along by the
// node are discarded, so they are made here alone. The push can move the whole vector, so
// references to nodes held across a call become invalid.
int Tree::add(Node node, int parent) {
  const int index = static_cast<int>(nodes.size());
  node.parent = parent;
  node.children.clear();
  nodes.push_back(std::move(node));
  // Grows in step with nodes, as both are read with the same index.
  removed.push_back(false);
  if (parent >= 0) {
    nodes[static_cast<std::size_t>(parent)].children.push_back(index);
  } else {
    roots.push_back(index);
  }
  return index;
}

// Takes a node out and lets its children move up into its place. With siblings 3, 5, 9 and
// children 6, 7 under 5, the list becomes 3, 6, 7, 9, so the order is kept.
void Tree::splice_out(int index) {
  Node& node = nodes[static_cast<std::size_t>(index)];
  removed[static_cast<std::size_t>(index)] = true;
  std::vector<int>& siblings =
      node.parent >= 0 ? nodes[static_cast<std::size_t>(node.parent)].children : roots;
  const auto at = std::find(siblings.begin(), siblings.end(), index);
  const std::vector<int> moved = node.children;
  for (int child : moved) nodes[static_cast<std::size_t>(child)].parent = node.parent;
  if (at != siblings.end()) {
    const auto position = siblings.erase(at);
    siblings.insert(position, moved.begin(), moved.end());
  }
  // The children now belong to the parent; leaving them here too would list them twice.
  node.children.clear();
}

// Gives back a copy, so a caller can splice nodes out while looping over it. Spliced nodes are
// already gone from the list.
std::vector<int> Tree::live_children(int index) const {
  return nodes[static_cast<std::size_t>(index)].children;
}

// Turns a visible holder of a single plain text, such as a button with its label, into one text
// node that keeps the holder's box and paint.
void fold_text_children(Tree& tree) {
  for (std::size_t i = tree.nodes.size(); i-- > 0;) {
    if (tree.removed[i]) continue;
    Node& parent = tree.nodes[i];
    if (parent.children.size() != 1 || !parent.text.empty() || !parent.visual) continue;
    // Copied because splice_out changes the children list it is read from. The node references
    // stay valid, as splicing does not resize the vector.
    const int child_index = parent.children[0];
    const Node& child = tree.nodes[static_cast<std::size_t>(child_index)];
    if (child.kind != Kind::kText || !child.children.empty()) continue;
    // A text that paints its own box (a badge in a table cell, a chip in a card) is a thing of
    // its own: its place and size inside the parent are what a designer checks.
    if (paints(child)) continue;
    parent.kind = Kind::kText;
    parent.text = child.text;
    // The node keeps the larger box of the holder, so the exact place of the words is stored
    // apart.
    parent.words = child.box;
    take_words_of(parent, child);
    parent.sources.insert(parent.sources.end(), child.sources.begin(), child.sources.end());
    tree.splice_out(child_index);
  }
}

// The counterpart for holders that draw nothing: a strip around one line of words becomes the text
// itself, and the place of the words in it becomes its text-align.
void fold_lines_around_text(Tree& tree) {
  for (std::size_t i = tree.nodes.size(); i-- > 0;) {
    if (tree.removed[i]) continue;
    Node& line = tree.nodes[i];
    if (line.children.size() != 1 || !line.text.empty() || line.visual || paints(line)) continue;
    if (line.kind != Kind::kContainer) continue;
    const int child_index = line.children[0];
    const Node& words = tree.nodes[static_cast<std::size_t>(child_index)];
    if (words.kind != Kind::kText || !words.children.empty() || paints(words)) continue;
    const auto align = words_placed_in(words.box, line.box);
    // Without a clear centre or right placement the strip says nothing about alignment, and both
    // nodes stay.
    if (!align) continue;
    line.kind = Kind::kText;
    line.visual = true;
    line.text = words.text;
    take_words_of(line, words);
    // Has to follow take_words_of, which copies text-align from the words and would overwrite the
    // one measured here.
    line.style["text-align"] = *align;
    line.sources.insert(line.sources.end(), words.sources.begin(), words.sources.end());
    tree.splice_out(child_index);
  }
}

// The box inside an element's border: where a child that fills it sits.
Box inside_border(const Node& node) {
  // A side's own key outranks the common border, and no border counts as 0. A 1px border all round
  // a box of 100 by 40 leaves 98 by 38, moved in by 1.
  const auto width = [&node](const char* side) {
    const auto it = node.style.find(side);
    const auto all = node.style.find("border");
    const std::string& value = it != node.style.end() ? it->second
                               : all != node.style.end() ? all->second
                                                         : std::string();
    return parse_number(value).value_or(0);
  };
  const double top = width("border-top");
  const double left = width("border-left");
  return Box{node.box.x + left, node.box.y + top,
             node.box.width - left - width("border-right"),
             node.box.height - top - width("border-bottom")};
}

// Merges a parent with its single child when both cover the same box. The child survives with its
// kind, text and children, and the parent's paint passes down to it.
void collapse_same_box_chains(Tree& tree) {
  // Going backwards settles long chains: with A around B around C, B is merged into C first, then
  // A finds C as its single child and merges as well.
  for (std::size_t i = tree.nodes.size(); i-- > 0;) {
    if (tree.removed[i]) continue;
    const Node& parent = tree.nodes[i];
    if (parent.children.size() != 1 || !parent.text.empty()) continue;
    const int child_index = parent.children[0];
    Node& child = tree.nodes[static_cast<std::size_t>(child_index)];
    // A container that fills a bordered box without padding (a section's border around the
    // wrapper that holds its padding) is that box too: it takes the border and its edges.
    const bool fills_border = !same_box(parent.box, child.box) &&
                              same_box(inside_border(parent), child.box) &&
                              numbers_all_zero(parent.style, "padding");
    if (!same_box(parent.box, child.box) && !fills_border) continue;
    // The child takes the outer box, since the border it is about to inherit lies outside its own.
    if (fills_border) child.box = parent.box;
    inherit_paint(child, parent);
    tree.splice_out(static_cast<int>(i));
  }
}

// Joins the parts of a drawing into one box and gives it as fractions of the holder, which makes
// icons of different sizes comparable. A part at 10, 10 of 20 by 20 in a box of 40 by 40 at the
// origin gives 0.25, 0.25, 0.5, 0.5.
std::optional<Box> glyph_within(const std::vector<Box>& parts, const Box& box) {
  // A box without width or height would mean dividing by zero below.
  if (parts.empty() || box.width <= 0 || box.height <= 0) return std::nullopt;
  double left = parts.front().x;
  double top = parts.front().y;
  double right = left + parts.front().width;
  double bottom = top + parts.front().height;
  for (const Box& part : parts) {
    left = std::min(left, part.x);
    top = std::min(top, part.y);
    right = std::max(right, part.x + part.width);
    bottom = std::max(bottom, part.y + part.height);
  }
  // Parts reaching past the holder are cut at its edge, so the fractions stay between 0 and 1.
  const double x1 = std::clamp((left - box.x) / box.width, 0.0, 1.0);
  const double y1 = std::clamp((top - box.y) / box.height, 0.0, 1.0);
  const double x2 = std::clamp((right - box.x) / box.width, 0.0, 1.0);
  const double y2 = std::clamp((bottom - box.y) / box.height, 0.0, 1.0);
  return Box{x1, y1, x2 - x1, y2 - y1};
}

Side flatten(const Tree& tree, const std::string& prefix, double image_width, double image_height) {
  Side side;
  // Set before the walk, because flatten_into cuts the boxes against these sizes.
  side.image_width = image_width;
  side.image_height = image_height;
  for (int root : tree.roots) flatten_into(tree, root, -1, side, prefix);
  // Kinds follow what survived: a container left without children is a plain box.
  for (Node& node : side.nodes) {
    // Done after the walk, when it is known which children were dropped for lying outside the
    // image.
    if (node.kind == Kind::kContainer && node.children.empty()) node.kind = Kind::kBox;
    // Limited to texts that paint no box: an opacity on a node with a background would fade the
    // background along with the words.
    if (node.kind == Kind::kText && node.children.empty() && !paints(node)) {
      colour_alpha_as_opacity(node);
    }
  }
  return side;
}

}  // namespace corvanel::compare::io
