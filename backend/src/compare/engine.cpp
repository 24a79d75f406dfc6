// compare_sides: the pipeline from two sides to pairs, sections and differences.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "compare/compare.h"
#include "compare/diffs.h"
#include "compare/layout_effects.h"
#include "compare/matcher.h"
#include "compare/rules_beside.h"
#include "compare/sections.h"
#include "compare/style_values.h"

namespace corvanel::compare {
namespace {

bool related(const Side& side, int a, int b) {
  if (a == b) return true;
  for (int p = side.nodes[static_cast<std::size_t>(a)].parent; p >= 0;
       p = side.nodes[static_cast<std::size_t>(p)].parent) {
    if (p == b) return true;
  }
  for (int p = side.nodes[static_cast<std::size_t>(b)].parent; p >= 0;
       p = side.nodes[static_cast<std::size_t>(p)].parent) {
    if (p == a) return true;
  }
  return false;
}

// How far along its parent's free space a flex item sits: 0 at the start, 1/2 centred, 1 at the
// end; -1 when the alignment spreads items out (their places follow their neighbours instead).
double alignment_share(const std::string& value) {
  if (value.empty() || value == "flex-start" || value == "start" || value == "stretch" ||
      value == "normal" || value == "baseline") {
    return 0;
  }
  if (value == "center") return 0.5;
  if (value == "flex-end" || value == "end") return 1;
  return -1;
}

// Across a flex line, where the parent's alignment holds its items: the share of an item's size
// change that moves its start (a centred column's item that grew by 12px starts 6px earlier and
// has not moved). {across x, across y}; 0 along the flow and outside flex layout.
std::pair<double, double> cross_shares(const Node& parent) {
  const auto display = parent.style.find("display");
  if (display == parent.style.end() || display->second.find("flex") == std::string::npos) {
    return {0, 0};
  }
  const auto direction = parent.style.find("flex-direction");
  const auto align = parent.style.find("align-items");
  const double share =
      std::max(0.0, alignment_share(align == parent.style.end() ? std::string() : align->second));
  const bool column = direction != parent.style.end() && direction->second.starts_with("column");
  return column ? std::pair{share, 0.0} : std::pair{0.0, share};
}

// How far the end of a neighbour's words shifted. The box of a text that paints nothing ends
// where its words end only when it hugs them: one side often gives the same words a box that
// fills its column (a term of a description list), and then they end where its start and
// alignment put them, whatever its box's width. Other words are as wide as they measure.
double words_end_shift(const Side& expected, const Side& delivered, int e, int d, const Box& eb,
                       const Box& db) {
  const double end_shift = db.x + db.width - eb.x - eb.width;
  const Node& en = expected.nodes[static_cast<std::size_t>(e)];
  const Node& dn = delivered.nodes[static_cast<std::size_t>(d)];
  if (en.kind != Kind::kText || dn.kind != Kind::kText || paints(en) || paints(dn) ||
      en.text != dn.text ||
      std::fabs(db.width - eb.width) <= std::max(5.0, 0.06 * std::max(db.width, eb.width))) {
    return end_shift;
  }
  const Node& wide = db.width > eb.width ? dn : en;
  const auto align = wide.style.find("text-align");
  const std::string how = align == wide.style.end() ? "left" : align->second;
  if (how == "right" || how == "end") return end_shift;
  if (how == "center") return db.x + db.width / 2 - eb.x - eb.width / 2;
  return db.x - eb.x;
}

// How the paired siblings around an element shifted: the end of the nearest one before it and
// the start of the nearest one after it, in the shared frame.
// `roots` are the top-level elements: the siblings of a top-level element.
std::vector<std::pair<double, double>> sibling_shifts(
    const Side& expected, const PreparedSide& es, const PreparedSide& ds, const Pairing& pairing,
    const std::vector<int>& roots, int e, std::pair<double, double>* before_start, int* flow) {
  std::vector<std::pair<double, double>> out;
  const int parent = expected.nodes[static_cast<std::size_t>(e)].parent;
  const auto& siblings =
      parent < 0 ? roots : expected.nodes[static_cast<std::size_t>(parent)].children;
  const auto at = std::find(siblings.begin(), siblings.end(), e);
  if (at == siblings.end()) return out;
  const auto [share_x, share_y] =
      parent < 0 ? std::pair{0.0, 0.0}
                 : cross_shares(expected.nodes[static_cast<std::size_t>(parent)]);
  // A design's group above or below the element is only its layers' extent, while its
  // counterpart's box may hold padding round them: along the stack, the group's edge shifted as
  // far as its layers' counterparts reach (the end of what it holds above, its start below).
  const Box& own_box = es.nodes[static_cast<std::size_t>(e)].box;
  const auto group_content_edge = [&](int sibling, bool before) -> std::optional<double> {
    const Node& group = expected.nodes[static_cast<std::size_t>(sibling)];
    const Box& gb = es.nodes[static_cast<std::size_t>(sibling)].box;
    const bool stacked =
        before ? gb.y + gb.height <= own_box.y + 1 : gb.y >= own_box.y + own_box.height - 1;
    if (group.type != "GROUP" || !stacked) return std::nullopt;
    double reach = before ? -1e18 : 1e18;
    std::vector<int> stack(group.children.begin(), group.children.end());
    while (!stack.empty()) {
      const int n = stack.back();
      stack.pop_back();
      const int dn = pairing.expected_to_delivered[static_cast<std::size_t>(n)];
      if (dn >= 0) {
        const Box& db = ds.nodes[static_cast<std::size_t>(dn)].box;
        reach = before ? std::max(reach, db.y + db.height) : std::min(reach, db.y);
      }
      for (int c : expected.nodes[static_cast<std::size_t>(n)].children) stack.push_back(c);
    }
    if (std::fabs(reach) > 1e17) return std::nullopt;
    return before ? reach - gb.y - gb.height : reach - gb.y;
  };
  // An unpaired sibling (a wrapper that paints nothing) stands in through its paired content:
  // the one that ends last before the element, or starts first after it.
  const auto representative = [&](int sibling, bool before) {
    int best = -1;
    std::vector<int> stack{sibling};
    while (!stack.empty()) {
      const int n = stack.back();
      stack.pop_back();
      if (pairing.expected_to_delivered[static_cast<std::size_t>(n)] >= 0) {
        const Box& b = es.nodes[static_cast<std::size_t>(n)].box;
        const bool better =
            best < 0 ||
            (before ? b.y + b.height > es.nodes[static_cast<std::size_t>(best)].box.y +
                                           es.nodes[static_cast<std::size_t>(best)].box.height
                    : b.y < es.nodes[static_cast<std::size_t>(best)].box.y);
        if (better) best = n;
        if (n == sibling) break;
        continue;
      }
      for (int c : expected.nodes[static_cast<std::size_t>(n)].children) stack.push_back(c);
    }
    return best;
  };
  // A design group has no edges of its own: what comes before it places its first layer, and
  // what comes after it its last.
  const auto line_around = [&](bool before) {
    int holder = e;
    auto from = at;
    const std::vector<int>* line = &siblings;
    while (before ? from == line->begin() : from + 1 == line->end()) {
      const int up = expected.nodes[static_cast<std::size_t>(holder)].parent;
      if (up < 0 || expected.nodes[static_cast<std::size_t>(up)].type != "GROUP") break;
      const int above = expected.nodes[static_cast<std::size_t>(up)].parent;
      const std::vector<int>* outer =
          above < 0 ? &roots : &expected.nodes[static_cast<std::size_t>(above)].children;
      const auto place = std::find(outer->begin(), outer->end(), up);
      if (place == outer->end()) break;
      line = outer;
      from = place;
      holder = up;
    }
    return std::pair{line, from};
  };
  // A neighbour out of the flow places nothing around it: one placed out of it (absolutely), or
  // one standing above the neighbour listed before it (a cookie bar fixed to the window, listed
  // after the page's last section).
  const auto out_of_flow = [&](const std::vector<int>& in, std::vector<int>::const_iterator it) {
    const Node& node = expected.nodes[static_cast<std::size_t>(*it)];
    const auto position = node.style.find("position");
    if (position != node.style.end() && position->second == "absolute") return true;
    if (it == in.begin()) return false;
    const Box& b = es.nodes[static_cast<std::size_t>(*it)].box;
    const Box& before = es.nodes[static_cast<std::size_t>(*std::prev(it))].box;
    return b.y + b.height <= before.y + 1;
  };
  const auto [line, from] = line_around(true);
  for (auto it = from; it != line->end() && it != line->begin();) {
    --it;
    if (out_of_flow(*line, it)) continue;
    const int e_sibling = representative(*it, true);
    if (e_sibling < 0) continue;
    const int d = pairing.expected_to_delivered[static_cast<std::size_t>(e_sibling)];
    const Box& eb = es.nodes[static_cast<std::size_t>(e_sibling)].box;
    const Box& db = ds.nodes[static_cast<std::size_t>(d)].box;
    // Across the flow, the neighbour's start is the reference: the end of a text above says
    // only how wide its words are (a link that fills its line against one that hugs its words).
    const Box& own = es.nodes[static_cast<std::size_t>(e)].box;
    const bool above = eb.y + eb.height <= own.y + 1;
    const bool left = eb.x + eb.width <= own.x + 1;
    *flow = above && !left ? 2 : left && !above ? 1 : 0;
    out.emplace_back(*flow == 2 ? db.x - eb.x + share_x * (db.width - eb.width)
                                : words_end_shift(expected, *ds.side, e_sibling, d, eb, db),
                     *flow == 1 ? db.y - eb.y + share_y * (db.height - eb.height)
                                : db.y + db.height - eb.y - eb.height);
    if (const auto end = group_content_edge(*it, true)) out.back().second = *end;
    *before_start = {db.x - eb.x, db.y - eb.y};
    break;
  }
  const auto [next_line, next_from] = line_around(false);
  for (auto it = next_from + 1; it != next_line->end(); ++it) {
    if (out_of_flow(*next_line, it)) continue;
    const int e_sibling = representative(*it, false);
    if (e_sibling < 0) continue;
    const int d = pairing.expected_to_delivered[static_cast<std::size_t>(e_sibling)];
    const Box& eb = es.nodes[static_cast<std::size_t>(e_sibling)].box;
    const Box& db = ds.nodes[static_cast<std::size_t>(d)].box;
    out.emplace_back(db.x - eb.x + share_x * (db.width - eb.width),
                     db.y - eb.y + share_y * (db.height - eb.height));
    if (const auto start = group_content_edge(*it, false)) out.back().second = *start;
    break;
  }
  return out;
}

// Whether a container holds an item that shows and has no counterpart (missing or extra).
bool holds_unpaired_item(const Side& side, const std::vector<int>& paired, int node) {
  for (int c : side.nodes[static_cast<std::size_t>(node)].children) {
    if (paired[static_cast<std::size_t>(c)] < 0 && side.nodes[static_cast<std::size_t>(c)].visual)
      return true;
  }
  return false;
}

// Where an unpainted container's content sits on both sides: the extent of its children's paired
// counterparts (a child that paints nothing itself stands in through its paired content). False
// when fewer than `fewest` children are paired inside the counterpart. `spread` gets how far
// apart the children's own moves lie along each axis (0 when they all moved alike).
bool content_boxes(const Side& expected, const Side& delivered, const PreparedSide& es,
                   const PreparedSide& ds, const Pairing& pairing, int e, int d, Box& e_box,
                   Box& d_box, int fewest = 2, std::array<double, 2>* spread = nullptr) {
  std::array<double, 2> lowest{1e18, 1e18};
  std::array<double, 2> highest{-1e18, -1e18};
  const auto inside = [&](int dn) {
    for (int a = dn; a >= 0; a = delivered.nodes[static_cast<std::size_t>(a)].parent) {
      if (a == d) return true;
    }
    return false;
  };
  int children = 0;
  for (int child : expected.nodes[static_cast<std::size_t>(e)].children) {
    bool found = false;
    std::vector<int> stack{child};
    while (!stack.empty()) {
      const int n = stack.back();
      stack.pop_back();
      const int dn = pairing.expected_to_delivered[static_cast<std::size_t>(n)];
      if (dn >= 0) {
        if (!inside(dn)) continue;
        const Box& eb = es.nodes[static_cast<std::size_t>(n)].box;
        const Box& db = ds.nodes[static_cast<std::size_t>(dn)].box;
        e_box = children == 0 && !found ? eb : union_box(e_box, eb);
        d_box = children == 0 && !found ? db : union_box(d_box, db);
        lowest = {std::min(lowest[0], db.x - eb.x), std::min(lowest[1], db.y - eb.y)};
        highest = {std::max(highest[0], db.x - eb.x), std::max(highest[1], db.y - eb.y)};
        found = true;
        continue;
      }
      for (int c : expected.nodes[static_cast<std::size_t>(n)].children) stack.push_back(c);
    }
    if (found) ++children;
  }
  if (children < fewest) return false;
  if (spread != nullptr) *spread = {highest[0] - lowest[0], highest[1] - lowest[1]};
  // What was removed or added inside is content too: a right-aligned group that gained an item
  // at its end grew to the left, its remaining items moved with it, and it did not move.
  const auto add_unpaired = [](const Side& side, const std::vector<int>& paired,
                               const PreparedSide& prepared, int root, Box& box) {
    std::vector<int> stack(side.nodes[static_cast<std::size_t>(root)].children.begin(),
                           side.nodes[static_cast<std::size_t>(root)].children.end());
    while (!stack.empty()) {
      const int n = stack.back();
      stack.pop_back();
      const Node& node = side.nodes[static_cast<std::size_t>(n)];
      if (paired[static_cast<std::size_t>(n)] < 0 && node.visual && node.kind != Kind::kContainer)
        box = union_box(box, prepared.nodes[static_cast<std::size_t>(n)].box);
      for (int c : node.children) stack.push_back(c);
    }
  };
  add_unpaired(expected, pairing.expected_to_delivered, es, e, e_box);
  add_unpaired(delivered, pairing.delivered_to_expected, ds, d, d_box);
  return true;
}

// A group's first layer along its line (layers side by side) moved on its own, the way an item
// set off from its place without pushing the others does (a link shifted by a relative offset):
// it came nearer the next layer while that one and the one after moved alike. The group's edge then
// stands where the next layer's shift puts it: the first layer is told on its own.
std::optional<double> shift_beside_lone_first_layer(const PreparedSide& es, const PreparedSide& ds,
                                                    const Pairing& pairing, int e, int d,
                                                    bool horizontal) {
  struct Layer {
    double start;
    double shift;
  };
  std::vector<Layer> layers;
  double band_start = -1e18;
  double band_end = 1e18;
  for (int child : es.side->nodes[static_cast<std::size_t>(e)].children) {
    const int dc = pairing.expected_to_delivered[static_cast<std::size_t>(child)];
    if (dc < 0 || ds.side->nodes[static_cast<std::size_t>(dc)].parent != d) continue;
    const Box& eb = es.nodes[static_cast<std::size_t>(child)].box;
    const Box& db = ds.nodes[static_cast<std::size_t>(dc)].box;
    // Centres: a text box set wider than its words holds them about its centre as often as not,
    // and words measured apart move a centre by half as much.
    const double e_centre = horizontal ? eb.x + eb.width / 2 : eb.y + eb.height / 2;
    const double d_centre = horizontal ? db.x + db.width / 2 : db.y + db.height / 2;
    layers.push_back({e_centre, d_centre - e_centre});
    band_start = std::max(band_start, horizontal ? eb.y : eb.x);
    band_end = std::min(band_end, horizontal ? eb.y + eb.height : eb.x + eb.width);
  }
  // Side by side along the axis: layers on one line.
  if (layers.size() < 3 || band_end <= band_start) return std::nullopt;
  std::sort(layers.begin(), layers.end(),
            [](const Layer& a, const Layer& b) { return a.start < b.start; });
  if (layers[0].shift - layers[1].shift > 3.0 &&
      std::fabs(layers[1].shift - layers[2].shift) <= 3.0) {
    return layers[1].shift;
  }
  return std::nullopt;
}

// A band across the page whose only paint is a fill the same as what shows behind it (a white
// section on a white page) shows nothing of its own: without a counterpart it is neither missing
// nor extra. (A card is held apart by its edges and corners: it is told.)
bool shows_only_its_backdrop(const Side& side, int index) {
  const Node& node = side.nodes[static_cast<std::size_t>(index)];
  if (node.kind != Kind::kContainer || side.image_width <= 0 ||
      node.box.width < side.image_width - 1) {
    return false;
  }
  const auto has = [&node](const char* key) {
    const auto it = node.style.find(key);
    return it == node.style.end() ? std::string() : it->second;
  };
  for (const char* border :
       {"border", "border-top", "border-right", "border-bottom", "border-left"}) {
    if (parse_number(has(border)).value_or(0) > 0) return false;
  }
  for (const char* paint : {"box-shadow", "background-image"}) {
    if (!has(paint).empty() && has(paint) != "none") return false;
  }
  const auto fill = parse_colour(has("background-color"));
  if (!fill || fill->a < 0.999) return false;
  const Colour behind = backdrop(side, index);
  return std::fabs(fill->r - behind.r) <= 2 && std::fabs(fill->g - behind.g) <= 2 &&
         std::fabs(fill->b - behind.b) <= 2;
}

// Whether an element or anything inside it paints.
bool shows_anything(const Side& side, int node) {
  const Node& n = side.nodes[static_cast<std::size_t>(node)];
  if (n.visual) return true;
  for (int c : n.children) {
    if (shows_anything(side, c)) return true;
  }
  return false;
}

// A node's children as they stand in its box: an unpainted group stands for its layers, its own
// box being only their extent.
std::vector<int> laid_out_children(const Side& side, int node) {
  std::vector<int> out;
  for (int c : side.nodes[static_cast<std::size_t>(node)].children) {
    const Node& child = side.nodes[static_cast<std::size_t>(c)];
    if (child.type == "GROUP" && !child.visual && !child.children.empty()) {
      const auto inner = laid_out_children(side, c);
      out.insert(out.end(), inner.begin(), inner.end());
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// A container whose height follows its content (a card whose text wraps onto one more line)
// has not changed size itself: its height differs by what its paired children's extent does.
bool height_follows_content(const Side& expected, const Side& delivered, const Pairing& pairing,
                            int e, int d, double scale) {
  const Node& en = expected.nodes[static_cast<std::size_t>(e)];
  if (en.children.empty()) return false;
  const std::vector<int> e_children = laid_out_children(expected, e);
  double e_top = 1e18, e_bottom = -1e18, d_top = 1e18, d_bottom = -1e18;
  // The label of an element the page reads as that label stands where the page's element
  // holds its words, inside its padding.
  const int label = pairing.label.empty() ? -1 : pairing.label[static_cast<std::size_t>(e)];
  const Box label_box =
      label < 0 ? Box{} : inner_box(delivered.nodes[static_cast<std::size_t>(d)]);
  for (int c : e_children) {
    const int dc = pairing.expected_to_delivered[static_cast<std::size_t>(c)];
    if (dc < 0 && c != label) continue;
    const Box& eb = expected.nodes[static_cast<std::size_t>(c)].box;
    const Box& db = c == label ? label_box : delivered.nodes[static_cast<std::size_t>(dc)].box;
    e_top = std::min(e_top, eb.y);
    e_bottom = std::max(e_bottom, eb.y + eb.height);
    d_top = std::min(d_top, db.y * scale);
    d_bottom = std::max(d_bottom, (db.y + db.height) * scale);
  }
  if (e_top > e_bottom) return false;
  // Content that fills the box edge to edge on both sides (a progress bar's fill in its track)
  // takes its size from the box: the box's height is its own.
  const Box& eb_own = en.box;
  const Box& db_own = delivered.nodes[static_cast<std::size_t>(d)].box;
  const auto near = [](double a, double b) { return std::fabs(a - b) <= 1.0; };
  if (near(e_top, eb_own.y) && near(e_bottom, eb_own.y + eb_own.height) &&
      near(d_top, db_own.y * scale) && near(d_bottom, (db_own.y + db_own.height) * scale)) {
    return false;
  }
  // Children added or removed are content too: a card that gained a badge grew by it, one that
  // lost its title row (a wrapper that paints nothing around the title) shrank by it, and so did
  // a menu that lost an item (a row of its icon and words).
  bool left_or_put = false;
  for (int c : e_children) {
    const Node& child = expected.nodes[static_cast<std::size_t>(c)];
    if (pairing.expected_to_delivered[static_cast<std::size_t>(c)] >= 0 ||
        !shows_anything(expected, c)) {
      continue;
    }
    left_or_put = true;
    e_top = std::min(e_top, child.box.y);
    e_bottom = std::max(e_bottom, child.box.y + child.box.height);
  }
  for (int c : delivered.nodes[static_cast<std::size_t>(d)].children) {
    const Node& child = delivered.nodes[static_cast<std::size_t>(c)];
    if (pairing.delivered_to_expected[static_cast<std::size_t>(c)] >= 0 ||
        !shows_anything(delivered, c)) {
      continue;
    }
    left_or_put = true;
    d_top = std::min(d_top, child.box.y * scale);
    d_bottom = std::max(d_bottom, (child.box.y + child.box.height) * scale);
  }
  const double own =
      delivered.nodes[static_cast<std::size_t>(d)].box.height * scale - en.box.height;
  const double content = (d_bottom - d_top) - (e_bottom - e_top);
  // An item left out or put in also takes or brings the margin beside it (a divider's below the
  // last item left), which the boxes do not show.
  const double slack = left_or_put ? 8.0 : 3.0;
  return std::fabs(content) > 2.0 && std::fabs(own - content) <= slack;
}

// The items of a design's row in the order they stand along it, when they stand side by side:
// each starts after the one before and shares its height band. A frame drawn without a layout
// of its own (items placed by hand) is a row when its items stand so.
std::vector<int> items_side_by_side(const Side& side, const Node& row) {
  std::vector<int> items = row.children;
  std::sort(items.begin(), items.end(), [&side](int a, int b) {
    return side.nodes[static_cast<std::size_t>(a)].box.x <
           side.nodes[static_cast<std::size_t>(b)].box.x;
  });
  for (std::size_t k = 1; k < items.size(); ++k) {
    const Box& a = side.nodes[static_cast<std::size_t>(items[k - 1])].box;
    const Box& b = side.nodes[static_cast<std::size_t>(items[k])].box;
    const double shared = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    if (b.x <= a.x || shared <= 0) return {};
  }
  return items;
}

// The space between neighbours of a row placed by hand: the narrowest one between items that do
// not run into each other (a text box drawn wider than its words runs into the next item).
double space_between(const Side& side, const std::vector<int>& items) {
  double narrowest = -1;
  for (std::size_t k = 1; k < items.size(); ++k) {
    const Box& a = side.nodes[static_cast<std::size_t>(items[k - 1])].box;
    const Box& b = side.nodes[static_cast<std::size_t>(items[k])].box;
    const double space = b.x - a.x - a.width;
    if (space >= 0 && (narrowest < 0 || space < narrowest)) narrowest = space;
  }
  return std::max(0.0, narrowest);
}

// A painted row that hugs its items (a chip, a tag with its remove icon) is as wide as its
// texts are: it grows or shrinks by what its texts' widths differ by, which is text measuring
// noise as long as each text stays within it, and by the items left out or put in, each of which
// is told on its own. A design's text box may be set wider than its words (a fixed width running
// under the icon beside it): its words end where the next item's gap begins.
bool width_follows_texts(const Side& expected, const Side& delivered, const Pairing& pairing,
                         int e, int d, double scale) {
  const Node& en = expected.nodes[static_cast<std::size_t>(e)];
  const auto direction = en.style.find("flex-direction");
  if (!en.visual) return false;
  const bool declared = direction != en.style.end();
  if (declared && direction->second.rfind("row", 0) != 0) return false;
  const std::vector<int> items = items_side_by_side(expected, en);
  if (!declared && items.empty()) return false;
  // An item left out or put in (an icon beside the words) takes its width and a gap with it.
  const auto gap_it = en.style.find("gap");
  const double gap = declared ? (gap_it == en.style.end() ? 0 : parse_gaps(gap_it->second).column)
                              : space_between(expected, items);
  // The room an item takes along the row: up to where the next item's gap begins.
  const auto room = [&](int c) {
    const Box& b = expected.nodes[static_cast<std::size_t>(c)].box;
    const auto at = std::find(items.begin(), items.end(), c);
    if (at == items.end() || std::next(at) == items.end()) return b.width;
    const double next = expected.nodes[static_cast<std::size_t>(*std::next(at))].box.x;
    return std::max(0.0, std::min(b.width, next - gap - b.x));
  };
  const int label = pairing.label.empty() ? -1 : pairing.label[static_cast<std::size_t>(e)];
  double texts = 0;
  bool any = false;
  for (int c : delivered.nodes[static_cast<std::size_t>(d)].children) {
    const Node& child = delivered.nodes[static_cast<std::size_t>(c)];
    if (pairing.delivered_to_expected[static_cast<std::size_t>(c)] >= 0 || !child.visual) continue;
    texts += child.box.width * scale + gap;
    any = true;
  }
  for (int c : en.children) {
    const int dc = pairing.expected_to_delivered[static_cast<std::size_t>(c)];
    const Node& child = expected.nodes[static_cast<std::size_t>(c)];
    if (dc < 0 && c != label && child.visual) {
      texts -= room(c) + gap;
      any = true;
      continue;
    }
    if (dc < 0 || child.kind != Kind::kText) continue;
    const double e_width = room(c);
    const double d_width = delivered.nodes[static_cast<std::size_t>(dc)].box.width * scale;
    // Words measured a few per cent apart; more is a text of its own size.
    if (std::fabs(d_width - e_width) > std::max(5.0, 0.06 * std::max(e_width, d_width))) {
      return false;
    }
    texts += d_width - e_width;
    any = true;
  }
  const double own = delivered.nodes[static_cast<std::size_t>(d)].box.width * scale - en.box.width;
  // The page reads an element holding only its words as those words: what they measure there is
  // not told apart from the element's own width, so their measuring noise is allowed for.
  double slack = 2.0;
  if (label >= 0) {
    slack += std::max(5.0, 0.06 * room(label));
    any = true;
  }
  return any && std::fabs(own - texts) <= slack;
}

// Whether an item of a wrapping row sits where the row's flow puts it: first on its line, or
// right after the item before it on the same line. Its place then follows from the items before
// it: text measured a little wider on one side wraps a tag onto the next line there.
bool in_wrapping_flow(const Side& side, int node) {
  const Node& n = side.nodes[static_cast<std::size_t>(node)];
  if (n.parent < 0) return false;
  const Node& row = side.nodes[static_cast<std::size_t>(n.parent)];
  const auto style = [&](const char* key) {
    const auto it = row.style.find(key);
    return it == row.style.end() ? std::string() : it->second;
  };
  if (style("flex-wrap") != "wrap" || !style("flex-direction").starts_with("row")) return false;
  const auto& items = row.children;
  const auto at = std::find(items.begin(), items.end(), node);
  constexpr double kSlack = 2.0;
  if (at == items.begin()) {
    // First in the row: where the row's padding starts.
    const std::array<double, 4> padding = padding_of(row);
    const double top = padding[0];
    const double left = padding[3];
    return std::fabs(n.box.x - (row.box.x + left)) <= kSlack &&
           std::fabs(n.box.y - (row.box.y + top)) <= kSlack;
  }
  const Box& first = side.nodes[static_cast<std::size_t>(items.front())].box;
  const Box& before = side.nodes[static_cast<std::size_t>(*(at - 1))].box;
  const Gaps gaps = parse_gaps(style("gap"));
  const bool same_line = n.box.y < before.y + before.height && before.y < n.box.y + n.box.height;
  if (same_line) {
    // Right after the item before it, lined up with it (by top, centre or bottom).
    const bool lined_up = std::fabs(n.box.y - before.y) <= kSlack ||
                          std::fabs(n.box.y + n.box.height / 2 - before.y - before.height / 2) <=
                              kSlack ||
                          std::fabs(n.box.y + n.box.height - before.y - before.height) <= kSlack;
    return lined_up && std::fabs(n.box.x - (before.x + before.width + gaps.column)) <= kSlack;
  }
  // First on a new line: at the line start, a gap below the line before.
  double line_bottom = before.y + before.height;
  for (auto it = items.begin(); it != at; ++it) {
    const Box& b = side.nodes[static_cast<std::size_t>(*it)].box;
    if (b.y < before.y + before.height && before.y < b.y + b.height) {
      line_bottom = std::max(line_bottom, b.y + b.height);
    }
  }
  return std::fabs(n.box.x - first.x) <= kSlack &&
         std::fabs(n.box.y - (line_bottom + gaps.row)) <= kSlack;
}

// Items of one flex row stretch to the row's height together: a height that changed exactly as
// a paired sibling of the same height did belongs to the row, not to the item, when something
// else in the row grew it: an item grown by its content (a card whose text wraps, this one
// included), words that wrap, a taller item, an item put in. Two controls alone in a row (a field
// and its button) that grew together were grown by one of them: that height is a difference. A
// design whose items were placed by hand (no layout of its own) shows its row by where they
// stand: side by side, tops level.
bool height_follows_row(const Side& expected, const Side& delivered, const Pairing& pairing, int e,
                        int d, double scale) {
  const Node& en = expected.nodes[static_cast<std::size_t>(e)];
  // A group of the design's own that the page has no box for (two of three cards grouped) is no
  // row: its layers are items of the row it stands in.
  const auto design_only_group = [&](int n) {
    return expected.nodes[static_cast<std::size_t>(n)].type == "GROUP" &&
           pairing.expected_to_delivered[static_cast<std::size_t>(n)] < 0;
  };
  int row = en.parent;
  while (row >= 0 && design_only_group(row))
    row = expected.nodes[static_cast<std::size_t>(row)].parent;
  if (row < 0) return false;
  const Node& parent = expected.nodes[static_cast<std::size_t>(row)];
  std::vector<int> items;
  std::vector<int> pending(parent.children.rbegin(), parent.children.rend());
  while (!pending.empty()) {
    const int n = pending.back();
    pending.pop_back();
    if (!design_only_group(n)) {
      items.push_back(n);
      continue;
    }
    const auto& layers = expected.nodes[static_cast<std::size_t>(n)].children;
    pending.insert(pending.end(), layers.rbegin(), layers.rend());
  }
  const auto direction = parent.style.find("flex-direction");
  const bool declared_row = direction != parent.style.end() && direction->second.starts_with("row");
  const bool placed_by_hand = !parent.style.contains("display");
  if (!declared_row && !placed_by_hand) return false;
  const double change =
      delivered.nodes[static_cast<std::size_t>(d)].box.height * scale - en.box.height;
  // Whether what the sibling holds takes as much more height (a card's body with a longer text,
  // an icon put in above its title).
  const auto extent = [](const Side& side, int node, double factor) {
    double top = 1e18;
    double bottom = -1e18;
    for (int c : side.nodes[static_cast<std::size_t>(node)].children) {
      const Box& b = side.nodes[static_cast<std::size_t>(c)].box;
      top = std::min(top, b.y * factor);
      bottom = std::max(bottom, (b.y + b.height) * factor);
    }
    return bottom > top ? bottom - top : 0.0;
  };
  const auto holds_growth = [&](int s, int ds) {
    return !expected.nodes[static_cast<std::size_t>(s)].children.empty() &&
           extent(delivered, ds, scale) - extent(expected, s, 1.0) >= change - 2.0;
  };
  bool stretched_with = false;
  bool grown_within = false;
  for (int s : items) {
    const int ds = pairing.expected_to_delivered[static_cast<std::size_t>(s)];
    if (s == e || ds < 0) continue;
    const Node& sibling = expected.nodes[static_cast<std::size_t>(s)];
    if (!declared_row && (std::fabs(sibling.box.y - en.box.y) > 1.0 ||
                          std::fabs(sibling.box.x - en.box.x) < en.box.width)) {
      continue;
    }
    const double sibling_change =
        delivered.nodes[static_cast<std::size_t>(ds)].box.height * scale - sibling.box.height;
    const bool as_tall = std::fabs(sibling.box.height - en.box.height) <= 1.0;
    const bool as_much = std::fabs(sibling_change - change) <= 2.0;
    stretched_with = stretched_with || (as_tall && as_much);
    grown_within = grown_within ||
                   (sibling_change >= change - 2.0 &&
                    (!as_tall || (sibling.kind == Kind::kText && !paints(sibling)))) ||
                   (sibling_change >= change - 2.0 && holds_growth(s, ds)) ||
                   height_follows_content(expected, delivered, pairing, s, ds, scale);
  }
  const int dp = pairing.expected_to_delivered[static_cast<std::size_t>(row)];
  if (dp >= 0) {
    for (int c : delivered.nodes[static_cast<std::size_t>(dp)].children) {
      if (pairing.delivered_to_expected[static_cast<std::size_t>(c)] < 0) grown_within = true;
    }
  }
  // The item that grew the row from what it holds follows its content as much as the others.
  return stretched_with && (grown_within || holds_growth(e, d));
}

// A box that fills the rest of a holder stretched by its row (a timeline's line below its marker,
// in a rail as tall as the entry beside it) grows with the row: it still ends where the holder
// does, its height changed as the holder's did, and a sibling of the holder as tall grew by as
// much from its own content (the entry's text wrapping onto one more line). A holder grown by
// what it holds has no such sibling: its siblings only followed it.
bool height_fills_stretched_holder(const Side& expected, const Side& delivered,
                                   const Pairing& pairing, int e, int d, double scale) {
  const Node& en = expected.nodes[static_cast<std::size_t>(e)];
  if (en.parent < 0) return false;
  const Node& holder = expected.nodes[static_cast<std::size_t>(en.parent)];
  const int dh = pairing.expected_to_delivered[static_cast<std::size_t>(en.parent)];
  if (dh < 0 || holder.parent < 0) return false;
  const Box& d_holder = delivered.nodes[static_cast<std::size_t>(dh)].box;
  const Box& d_box = delivered.nodes[static_cast<std::size_t>(d)].box;
  const auto near = [](double a, double b, double slack) { return std::fabs(a - b) <= slack; };
  if (!near(en.box.y + en.box.height, holder.box.y + holder.box.height, 1.0) ||
      !near((d_box.y + d_box.height) * scale, (d_holder.y + d_holder.height) * scale, 1.0)) {
    return false;
  }
  const double change = d_box.height * scale - en.box.height;
  const double holder_change = d_holder.height * scale - holder.box.height;
  if (!near(change, holder_change, 2.0)) return false;
  const Node& row = expected.nodes[static_cast<std::size_t>(holder.parent)];
  const auto direction = row.style.find("flex-direction");
  if (direction == row.style.end() || direction->second.rfind("row", 0) != 0) return false;
  for (int s : row.children) {
    const int ds = pairing.expected_to_delivered[static_cast<std::size_t>(s)];
    if (s == en.parent || ds < 0) continue;
    const Node& sibling = expected.nodes[static_cast<std::size_t>(s)];
    const double sibling_change =
        delivered.nodes[static_cast<std::size_t>(ds)].box.height * scale - sibling.box.height;
    if (near(sibling.box.height, holder.box.height, 1.0) &&
        near(sibling_change, holder_change, 2.0) &&
        height_follows_content(expected, delivered, pairing, s, ds, scale)) {
      return true;
    }
  }
  return false;
}

// A box placed out of the flow with both its edges held to its holder's (a timeline's line from
// the first entry to the last, placed absolutely) spans whatever the holder does: on an axis
// where it keeps both insets on both sides, its size changed as the holder's did.
bool spans_holder(const Side& expected, const Side& delivered, const Pairing& pairing, int e,
                  int d, double scale, bool horizontal) {
  const Node& en = expected.nodes[static_cast<std::size_t>(e)];
  const Node& dn = delivered.nodes[static_cast<std::size_t>(d)];
  const auto placed = [](const Node& n) {
    const auto it = n.style.find("position");
    return it != n.style.end() && it->second == "absolute";
  };
  if (!placed(en) || !placed(dn) || en.parent < 0) return false;
  const int dh = pairing.expected_to_delivered[static_cast<std::size_t>(en.parent)];
  if (dh < 0) return false;
  const Box& eh = expected.nodes[static_cast<std::size_t>(en.parent)].box;
  const Box& dh_box = delivered.nodes[static_cast<std::size_t>(dh)].box;
  const auto start = [&](const Box& b) { return horizontal ? b.x : b.y; };
  const auto size = [&](const Box& b) { return horizontal ? b.width : b.height; };
  const double e_lead = start(en.box) - start(eh);
  const double e_trail = start(eh) + size(eh) - start(en.box) - size(en.box);
  const double d_lead = (start(dn.box) - start(dh_box)) * scale;
  const double d_trail = (start(dh_box) + size(dh_box) - start(dn.box) - size(dn.box)) * scale;
  return std::fabs(e_lead - d_lead) <= 2.0 && std::fabs(e_trail - d_trail) <= 2.0;
}

// Where the design's alignment of the parent puts a child once the paired parent has another
// size (see Offsets::aligned_x).
void aligned_offsets(const Node& parent, const Box& e_parent, const Box& d_parent,
                     const Box& e_child, Offsets& offsets) {
  const auto display = parent.style.find("display");
  // Items placed by hand show their alignment by where they stand: one centred in its holder (an
  // icon beside words that wrap onto more lines) stays centred as the holder's size changes.
  if (display == parent.style.end() && parent.type != "GROUP") {
    const auto centred = [](double start, double size, double holder_start, double holder_size) {
      return size < holder_size - 2 &&
             std::fabs(start + size / 2 - holder_start - holder_size / 2) <= 1.0;
    };
    const bool across_x = centred(e_child.x, e_child.width, e_parent.x, e_parent.width);
    const bool across_y = centred(e_child.y, e_child.height, e_parent.y, e_parent.height);
    if (!across_x && !across_y) return;
    offsets.has_aligned = true;
    offsets.aligned_x =
        d_parent.x - e_parent.x + (across_x ? 0.5 : 0) * (d_parent.width - e_parent.width);
    offsets.aligned_y =
        d_parent.y - e_parent.y + (across_y ? 0.5 : 0) * (d_parent.height - e_parent.height);
    return;
  }
  if (display == parent.style.end() || display->second.find("flex") == std::string::npos) return;
  const auto style = [&](const char* key) {
    const auto it = parent.style.find(key);
    return it == parent.style.end() ? std::string() : it->second;
  };
  const bool row = !style("flex-direction").starts_with("column");
  const double main = alignment_share(style("justify-content"));
  const double cross = alignment_share(style("align-items"));
  const double share_x = row ? main : cross;
  const double share_y = row ? cross : main;
  if (share_x <= 0 && share_y <= 0) return;
  offsets.has_aligned = true;
  offsets.aligned_x =
      d_parent.x - e_parent.x + std::max(0.0, share_x) * (d_parent.width - e_parent.width);
  offsets.aligned_y =
      d_parent.y - e_parent.y + std::max(0.0, share_y) * (d_parent.height - e_parent.height);
}

// An opacity set on a block shows on everything in it; it is told once, on the outermost
// element whose opacity differs.
void keep_outermost_opacity(const Side& expected, Result& result) {
  std::vector<bool> differs(expected.nodes.size(), false);
  for (Match& match : result.matches) {
    const bool own = std::any_of(match.diffs.begin(), match.diffs.end(),
                                 [](const auto& diff) { return diff.css_property == "opacity"; });
    if (!own) continue;
    differs[static_cast<std::size_t>(match.expected)] = true;
    for (int a = expected.nodes[static_cast<std::size_t>(match.expected)].parent; a >= 0;
         a = expected.nodes[static_cast<std::size_t>(a)].parent) {
      if (!differs[static_cast<std::size_t>(a)]) continue;
      std::erase_if(match.diffs, [](const auto& diff) { return diff.css_property == "opacity"; });
      break;
    }
  }
}

// An element read as its label, as the page reads a painted element holding only its label: its
// box and paint with the label's text and type.
Node with_words_of(const Node& holder, const Node& text);

Node as_label(const Side& side, int holder, int label) {
  return with_words_of(side.nodes[static_cast<std::size_t>(holder)],
                       side.nodes[static_cast<std::size_t>(label)]);
}

Node with_words_of(const Node& holder, const Node& text) {
  Node merged = holder;
  merged.kind = Kind::kText;
  merged.text = text.text;
  for (const char* key : {"font-size", "font-weight", "font-family", "color", "line-height",
                          "letter-spacing", "text-align", "text-decoration", "text-transform"}) {
    const auto it = text.style.find(key);
    if (it != text.style.end()) merged.style[key] = it->second;
  }
  return merged;
}

}  // namespace

Result compare_sides(const Side& expected, const Side& delivered, const Options& options) {
  const double scale = expected.image_width > 0 && delivered.image_width > 0
                           ? expected.image_width / delivered.image_width
                           : 1.0;
  const PreparedSide es = prepare_side(expected, 1.0);
  const PreparedSide ds = prepare_side(delivered, scale);
  const Pairing pairing = pair_nodes(es, ds, options);
  const DriftField drift = drift_from_pairs(es, ds, pairing, 0.6, true);
  const std::vector<RuleBeside> rules = rules_beside(expected, delivered, pairing);
  std::vector<bool> drawn_as_border(delivered.nodes.size(), false);
  for (const RuleBeside& beside : rules) {
    if (beside.rule >= 0) drawn_as_border[static_cast<std::size_t>(beside.rule)] = true;
  }

  Result result;
  result.expected_listed.assign(expected.nodes.size(), false);
  result.delivered_listed.assign(delivered.nodes.size(), false);
  std::vector<int> match_of_expected(expected.nodes.size(), -1);
  std::vector<int> roots;
  for (std::size_t i = 0; i < expected.nodes.size(); ++i) {
    if (expected.nodes[i].parent < 0) roots.push_back(static_cast<int>(i));
  }
  // An unpainted wrapper whose icon is paired adds nothing that shows: its icon stands for it.
  const auto icon_paired = [](const Side& side, const std::vector<int>& paired, std::size_t i) {
    const Node& node = side.nodes[i];
    return unpainted_wrapper(node) &&
           std::any_of(node.children.begin(), node.children.end(),
                       [&](int c) { return paired[static_cast<std::size_t>(c)] >= 0; });
  };
  // Labels compared together with their element are found through it.
  std::vector<bool> compared_with_holder(expected.nodes.size(), false);
  for (const int label : pairing.label) {
    if (label >= 0) compared_with_holder[static_cast<std::size_t>(label)] = true;
  }
  for (std::size_t i = 0; i < expected.nodes.size(); ++i) {
    const int di = pairing.expected_to_delivered[i];
    if (di < 0) {
      if (compared_with_holder[i]) continue;
      if (expected.nodes[i].visual && !icon_paired(expected, pairing.expected_to_delivered, i) &&
          !shows_only_its_backdrop(expected, static_cast<int>(i))) {
        result.expected_listed[i] = true;
        result.missing.push_back(static_cast<int>(i));
      }
      continue;
    }
    result.expected_listed[i] = true;
    result.delivered_listed[static_cast<std::size_t>(di)] = true;
    const int ei = static_cast<int>(i);
    // The element's own family must not vote on the drift it is measured against: a moved
    // card would otherwise excuse itself through its children.
    double dx = 0;
    double dy = 0;
    drift.offset_at(
        es.nodes[i].cx, es.nodes[i].cy, [&](int anchor) { return related(expected, anchor, ei); },
        dx, dy);
    Match match;
    match.expected = ei;
    match.delivered = di;
    match.score = std::clamp(pairing.score[i], 0.0, 1.0);
    const auto& pd = ds.nodes[static_cast<std::size_t>(di)];
    match.corrected_score = std::clamp(geometry_score(es.nodes[i], pd, dx, dy), 0.0, 1.0);
    match.offset_x = dx;
    match.offset_y = dy;
    Offsets offsets;
    offsets.local_x = dx;
    offsets.local_y = dy;
    offsets.siblings =
        sibling_shifts(expected, es, ds, pairing, roots, ei, &offsets.before_start, &offsets.flow);
    for (int a = expected.nodes[i].parent; a >= 0;
         a = expected.nodes[static_cast<std::size_t>(a)].parent) {
      const int da = pairing.expected_to_delivered[static_cast<std::size_t>(a)];
      if (da < 0) continue;
      offsets.parent_x = ds.nodes[static_cast<std::size_t>(da)].box.x -
                         es.nodes[static_cast<std::size_t>(a)].box.x;
      offsets.parent_y = ds.nodes[static_cast<std::size_t>(da)].box.y -
                         es.nodes[static_cast<std::size_t>(a)].box.y;
      break;
    }
    if (const int parent = expected.nodes[i].parent; parent >= 0) {
      const int dparent = pairing.expected_to_delivered[static_cast<std::size_t>(parent)];
      if (dparent >= 0) {
        aligned_offsets(expected.nodes[static_cast<std::size_t>(parent)],
                        es.nodes[static_cast<std::size_t>(parent)].box,
                        ds.nodes[static_cast<std::size_t>(dparent)].box, es.nodes[i].box, offsets);
      }
    }
    const int label = pairing.label.empty() ? -1 : pairing.label[i];
    const Node merged = label >= 0 ? as_label(expected, ei, label) : Node{};
    const Node& en = label >= 0 ? merged : expected.nodes[i];
    const RuleBeside& beside = rules[static_cast<std::size_t>(di)];
    const Node ruled = beside.rule >= 0
                           ? with_rule(delivered.nodes[static_cast<std::size_t>(di)], beside,
                                       delivered.nodes[static_cast<std::size_t>(beside.rule)])
                           : Node{};
    const Node& dn_box = beside.rule >= 0 ? ruled : delivered.nodes[static_cast<std::size_t>(di)];
    const int words = pairing.words_in.empty() ? -1 : pairing.words_in[i];
    const Node worded =
        words >= 0 ? with_words_of(dn_box, delivered.nodes[static_cast<std::size_t>(words)])
                   : Node{};
    const Node& dn = words >= 0 ? worded : dn_box;
    PreparedNode pe_placed = es.nodes[i];
    if (label >= 0) pe_placed.text = es.nodes[static_cast<std::size_t>(label)].text;
    PreparedNode pd_placed = pd;
    if (words >= 0) pd_placed.text = ds.nodes[static_cast<std::size_t>(words)].text;
    // An unpainted container that moved as a whole shows where its content went: its own edges
    // are invisible and shift with its texts' widths, so along an axis where it moved with its
    // content, the content is measured instead. Not when an item was put in or left out: the
    // items that stay then shift by the room it takes or leaves (half of it in a centred row),
    // which is its doing, and the container's own box says whether it kept its place.
    Box content_e;
    Box content_d;
    // A design's group is its layers' extent: one layer places it too, and it has no edges to
    // hold against those of a box the page paints.
    const bool design_group = en.type == "GROUP";
    // A group whose layers moved each its own way did not move: the layers that moved tell it.
    std::array<bool, 2> moved_apart{false, false};
    std::array<double, 2> spread{0, 0};
    if (!en.visual && (!dn.visual || design_group) &&
        !holds_unpaired_item(expected, pairing.expected_to_delivered, ei) &&
        !holds_unpaired_item(delivered, pairing.delivered_to_expected, di) &&
        content_boxes(expected, delivered, es, ds, pairing, ei, di, content_e, content_d,
                      design_group ? 1 : 2, &spread)) {
      // The start and extent of a box along one axis.
      const auto axis = [](Box& b, bool horizontal) {
        return horizontal ? std::pair<double*, double*>{&b.x, &b.width}
                          : std::pair<double*, double*>{&b.y, &b.height};
      };
      for (const bool horizontal : {true, false}) {
        Box own_e = es.nodes[i].box;
        Box own_d = pd.box;
        const double own_shift = *axis(own_d, horizontal).first - *axis(own_e, horizontal).first;
        const double content_shift =
            *axis(content_d, horizontal).first - *axis(content_e, horizontal).first;
        // A group's box is where its layers reach, whatever room the page's box leaves round them.
        if (!design_group &&
            (std::fabs(own_shift) <= 3.0 || std::fabs(own_shift - content_shift) > 3.0)) {
          continue;
        }
        if (design_group) {
          constexpr double kTogether = 4.0;
          if (const auto shift =
                  shift_beside_lone_first_layer(es, ds, pairing, ei, di, horizontal)) {
            *axis(content_d, horizontal).first = *axis(content_e, horizontal).first + *shift;
          } else if (spread[horizontal ? 0 : 1] > kTogether) {
            moved_apart[horizontal ? 0 : 1] = true;
            continue;
          }
        }
        (horizontal ? offsets.placed_by_content_x : offsets.placed_by_content_y) = true;
        *axis(pe_placed.box, horizontal).first = *axis(content_e, horizontal).first;
        *axis(pe_placed.box, horizontal).second = *axis(content_e, horizontal).second;
        *axis(pd_placed.box, horizontal).first = *axis(content_d, horizontal).first;
        *axis(pd_placed.box, horizontal).second = *axis(content_d, horizontal).second;
      }
    }
    const bool height_follows =
        height_follows_content(expected, delivered, pairing, ei, di, scale) ||
        height_follows_row(expected, delivered, pairing, ei, di, scale) ||
        height_fills_stretched_holder(expected, delivered, pairing, ei, di, scale) ||
        spans_holder(expected, delivered, pairing, ei, di, scale, false);
    offsets.height_follows = height_follows && !offsets.placed_by_content_y;
    if (const int parent = expected.nodes[i].parent; parent >= 0) {
      const Node& holder = expected.nodes[static_cast<std::size_t>(parent)];
      offsets.grown_share_y = cross_shares(holder).second;
      // Placed by hand, centred in its holder: it stays centred as it grows or shrinks.
      const Box& own = es.nodes[i].box;
      const Box& around = es.nodes[static_cast<std::size_t>(parent)].box;
      if (!holder.style.contains("display") && holder.type != "GROUP" &&
          own.height < around.height - 2 &&
          std::fabs(own.y + own.height / 2 - around.y - around.height / 2) <= 1.0) {
        offsets.grown_share_y = 0.5;
      }
    }
    match.diffs = property_diffs(en, dn, pe_placed, pd_placed, offsets,
                                 {backdrop(expected, ei), backdrop(delivered, di)});
    for (PropertyDiff& diff : alignment_diffs(expected, ei, delivered, di)) {
      match.diffs.push_back(std::move(diff));
    }
    // What a design placed by hand shows may be told two ways (items spread over their line
    // are both another alignment and spaces no gap gives): once is enough.
    const auto add_once = [&match](PropertyDiff diff) {
      const bool told = std::any_of(
          match.diffs.begin(), match.diffs.end(),
          [&diff](const PropertyDiff& d) { return d.css_property == diff.css_property; });
      if (!told) match.diffs.push_back(std::move(diff));
    };
    for (PropertyDiff& diff :
         placed_alignment_diffs(expected, ei, delivered, di, pairing.expected_to_delivered,
                                pairing.delivered_to_expected, scale)) {
      add_once(std::move(diff));
    }
    if (auto gap = placed_gap_diff(expected, ei, delivered, di, pairing.delivered_to_expected,
                                   scale)) {
      add_once(std::move(*gap));
    }
    if (auto padding =
            placed_padding_diff(expected, ei, delivered, di, pairing.expected_to_delivered,
                                pairing.delivered_to_expected, scale)) {
      add_once(std::move(*padding));
    }
    if (height_follows) {
      std::erase_if(match.diffs,
                    [](const PropertyDiff& diff) { return diff.css_property == "height"; });
    }
    std::erase_if(match.diffs, [&moved_apart](const PropertyDiff& diff) {
      return (moved_apart[0] && diff.css_property == "x") ||
             (moved_apart[1] && diff.css_property == "y");
    });
    // A design whose items were placed by hand (its row declares no layout) shows no flow of its
    // own: the page's flow places the item.
    const int e_row = expected.nodes[i].parent;
    const bool placed_by_hand =
        e_row >= 0 && !expected.nodes[static_cast<std::size_t>(e_row)].style.contains("display");
    if ((in_wrapping_flow(expected, ei) || placed_by_hand) && in_wrapping_flow(delivered, di)) {
      std::erase_if(match.diffs, [](const PropertyDiff& diff) {
        return diff.css_property == "x" || diff.css_property == "y";
      });
    }
    if (width_follows_texts(expected, delivered, pairing, ei, di, scale) ||
        spans_holder(expected, delivered, pairing, ei, di, scale, true)) {
      std::erase_if(match.diffs,
                    [](const PropertyDiff& diff) { return diff.css_property == "width"; });
    }
    match_of_expected[i] = static_cast<int>(result.matches.size());
    result.matches.push_back(std::move(match));
  }
  std::vector<bool> words_of_a_box(delivered.nodes.size(), false);
  for (const int words : pairing.words_in) {
    if (words >= 0) words_of_a_box[static_cast<std::size_t>(words)] = true;
  }
  for (std::size_t i = 0; i < delivered.nodes.size(); ++i) {
    if (words_of_a_box[i]) continue;  // found through the box it stands in
    if (pairing.delivered_to_expected[i] < 0 && delivered.nodes[i].visual && !drawn_as_border[i] &&
        !icon_paired(delivered, pairing.delivered_to_expected, i) &&
        !shows_only_its_backdrop(delivered, static_cast<int>(i))) {
      result.delivered_listed[i] = true;
      result.extra.push_back(static_cast<int>(i));
    }
  }
  keep_outermost_opacity(expected, result);
  build_sections(es, ds, pairing, match_of_expected, result);
  return result;
}

}  // namespace corvanel::compare
