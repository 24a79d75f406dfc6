#include "compare/layout_effects.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "compare/style_values.h"

namespace corvanel::compare {
namespace {

// Positions agree within this many pixels (rounding, sub-pixel layout).
constexpr double kSlack = 2.0;

bool is_row(const Node& node) {
  const auto it = node.style.find("flex-direction");
  return it != node.style.end() && it->second.rfind("row", 0) == 0;
}

bool is_flex(const Node& node) {
  return node.style.contains("flex-direction");
}

}  // namespace

// The box inside the padding: "top right bottom left".
Box inner_box(const Node& node) {
  const std::array<double, 4> pad = padding_of(node);
  return Box{node.box.x + pad[3], node.box.y + pad[0],
             std::max(0.0, node.box.width - pad[1] - pad[3]),
             std::max(0.0, node.box.height - pad[0] - pad[2])};
}

namespace {

Placement classify(double start_gap, double end_gap) {
  const bool at_start = std::fabs(start_gap) <= kSlack;
  const bool at_end = std::fabs(end_gap) <= kSlack;
  if (at_start && at_end) return Placement::kAny;
  if (at_start) return Placement::kStart;
  if (at_end) return Placement::kEnd;
  if (std::fabs(start_gap - end_gap) <= kSlack) return Placement::kCenter;
  return Placement::kUnknown;
}

const char* name_of(Placement placement) {
  switch (placement) {
    case Placement::kStart:
      return "flex-start";
    case Placement::kCenter:
      return "center";
    case Placement::kEnd:
      return "flex-end";
    case Placement::kBetween:
      return "space-between";
    default:
      return "stretch";
  }
}

std::string shown(const Node& node, const char* key, Placement placement) {
  const auto it = node.style.find(key);
  return it != node.style.end() ? it->second : name_of(placement);
}

}  // namespace

namespace {

// Where the children sit across a line or along it, inside `inner`.
Placement cross_of(const Side& side, const std::vector<int>& children, const Box& inner,
                   bool row) {
  Placement found = Placement::kAny;
  for (int c : children) {
    const Node& child = side.nodes[static_cast<std::size_t>(c)];
    // A design's text layer hugs its words whatever the alignment; a page's text fills its line.
    if (child.kind == Kind::kText && !paints(child)) continue;
    const Box& b = child.box;
    const Placement p = row ? classify(b.y - inner.y, inner.y + inner.height - b.y - b.height)
                            : classify(b.x - inner.x, inner.x + inner.width - b.x - b.width);
    if (p == Placement::kAny) continue;
    if (p == Placement::kUnknown || (found != Placement::kAny && found != p)) {
      return Placement::kUnknown;
    }
    found = p;
  }
  return found;
}

// `gap`: spaces wider than this between items spread over the whole line are the line's doing.
Placement main_of(const Side& side, const std::vector<int>& children, const Box& inner, bool row,
                  double gap) {
  double first = 1e18;
  double last = -1e18;
  double occupied = 0;
  for (int c : children) {
    const Box& b = side.nodes[static_cast<std::size_t>(c)].box;
    const double start = row ? b.x : b.y;
    const double size = row ? b.width : b.height;
    first = std::min(first, start);
    last = std::max(last, start + size);
    occupied += size;
  }
  const double inner_start = row ? inner.x : inner.y;
  const double inner_end = inner_start + (row ? inner.width : inner.height);
  const Placement p = classify(first - inner_start, inner_end - last);
  if (p != Placement::kAny || children.size() < 2) return p;
  // Spread over the whole line with more room between them than the gap gives: space-between.
  const double between = (last - first - occupied) / static_cast<double>(children.size() - 1);
  return between > gap + kSlack ? Placement::kBetween : Placement::kAny;
}

}  // namespace

Placement cross_placement(const Side& side, int index) {
  const Node& node = side.nodes[static_cast<std::size_t>(index)];
  if (!is_flex(node) || node.children.empty()) return Placement::kUnknown;
  return cross_of(side, node.children, inner_box(node), is_row(node));
}

Placement main_placement(const Side& side, int index) {
  const Node& node = side.nodes[static_cast<std::size_t>(index)];
  if (!is_flex(node) || node.children.empty()) return Placement::kUnknown;
  const auto wrap = node.style.find("flex-wrap");
  if (wrap != node.style.end() && wrap->second == "wrap") return Placement::kUnknown;
  const double gap = parse_number(node.style.count("gap") ? node.style.at("gap") : "0").value_or(0);
  return main_of(side, node.children, inner_box(node), is_row(node), gap);
}

std::vector<PropertyDiff> alignment_diffs(const Side& expected, int e, const Side& delivered,
                                          int d) {
  std::vector<PropertyDiff> out;
  const Node& en = expected.nodes[static_cast<std::size_t>(e)];
  const Node& dn = delivered.nodes[static_cast<std::size_t>(d)];
  if (!is_flex(en) || !is_flex(dn) || is_row(en) != is_row(dn)) return out;
  // Declared alike, placed alike: a child that differs is told on its own.
  const auto declared_alike = [&](const char* key) {
    const auto a = en.style.find(key);
    const auto b = dn.style.find(key);
    return a != en.style.end() && b != dn.style.end() && a->second == b->second;
  };
  const auto differ = [](Placement a, Placement b) {
    return a != b && a != Placement::kUnknown && b != Placement::kUnknown && a != Placement::kAny &&
           b != Placement::kAny;
  };
  // A placement that differs on screen is told by the values that place it; where those read
  // the same (one side declares the value the other's items show, its own items stand
  // elsewhere), by where the items stand on each side.
  const auto tell = [&](const char* name, const char* key, Placement was, Placement is) {
    std::string from = shown(en, key, was);
    std::string to = shown(dn, key, is);
    if (from == to) {
      from = name_of(was);
      to = name_of(is);
    }
    out.push_back({name, key, std::move(from), std::move(to)});
  };
  const Placement ec = cross_placement(expected, e);
  const Placement dc = cross_placement(delivered, d);
  if (!declared_alike("align-items") && differ(ec, dc)) tell("Align Items", "align-items", ec, dc);
  const Placement em = main_placement(expected, e);
  const Placement dm = main_placement(delivered, d);
  if (!declared_alike("justify-content") && differ(em, dm)) {
    tell("Justify Content", "justify-content", em, dm);
  }
  return out;
}

std::vector<PropertyDiff> placed_alignment_diffs(const Side& expected, int e,
                                                 const Side& delivered, int d,
                                                 const std::vector<int>& expected_to_delivered,
                                                 const std::vector<int>& delivered_to_expected,
                                                 double scale) {
  std::vector<PropertyDiff> out;
  const Node& en = expected.nodes[static_cast<std::size_t>(e)];
  const Node& dn = delivered.nodes[static_cast<std::size_t>(d)];
  // A group's box is its items' extent: they sit nowhere within it. A group of some of the
  // items inside the box (paired with nothing of the page's) stands for them.
  std::vector<int> items;
  for (int c : en.children) {
    const Node& child = expected.nodes[static_cast<std::size_t>(c)];
    const bool stands_for_layers = child.type == "GROUP" && !child.visual &&
                                   expected_to_delivered[static_cast<std::size_t>(c)] < 0;
    if (stands_for_layers) {
      items.insert(items.end(), child.children.begin(), child.children.end());
    } else {
      items.push_back(c);
    }
  }
  if (en.style.contains("display") || en.type == "GROUP" || !is_flex(dn) || items.empty() ||
      items.size() != dn.children.size()) {
    return out;
  }
  const auto wrap = dn.style.find("flex-wrap");
  if (wrap != dn.style.end() && wrap->second == "wrap") return out;
  // The same items on both sides: one left out or put in moves the others by its room.
  for (int c : items) {
    const int partner = expected_to_delivered[static_cast<std::size_t>(c)];
    if (partner < 0 || delivered.nodes[static_cast<std::size_t>(partner)].parent != d) return out;
  }
  for (int c : dn.children) {
    const int partner = delivered_to_expected[static_cast<std::size_t>(c)];
    if (partner < 0 || std::find(items.begin(), items.end(), partner) == items.end()) return out;
  }
  // The design's content box: its box inside the page's padding (a changed padding is told on its
  // own, and leaves the placement unknown here rather than another).
  const Box page_inner = inner_box(dn);
  const Box inner{en.box.x + (page_inner.x - dn.box.x) * scale,
                  en.box.y + (page_inner.y - dn.box.y) * scale,
                  std::max(0.0, en.box.width - (dn.box.width - page_inner.width) * scale),
                  std::max(0.0, en.box.height - (dn.box.height - page_inner.height) * scale)};
  const bool row = is_row(dn);
  const auto differ = [](Placement a, Placement b) {
    return a != b && a != Placement::kUnknown && b != Placement::kUnknown && a != Placement::kAny &&
           b != Placement::kAny;
  };
  // The page declaring what the design shows is no other alignment: its items differ otherwise.
  const auto report = [&](const char* property, const char* key, Placement e_placed,
                           Placement d_placed) {
    const std::string declared = shown(dn, key, d_placed);
    if (differ(e_placed, d_placed) && declared != name_of(e_placed)) {
      out.push_back({property, key, name_of(e_placed), declared});
    }
  };
  report("Align Items", "align-items", cross_of(expected, items, inner, row),
         cross_placement(delivered, d));
  // Along a line, a design's text box may be set wider than its words: where the line's words
  // end shows nothing of where its items sit.
  const auto loose = [&](int c) {
    const Node& child = expected.nodes[static_cast<std::size_t>(c)];
    return row && child.kind == Kind::kText && !paints(child);
  };
  if (std::any_of(items.begin(), items.end(), loose)) return out;
  // A design declares no gap: its items spread over their line only with spaces far wider than
  // the page's gap, not a gap a little wider.
  const double gap = parse_number(dn.style.count("gap") ? dn.style.at("gap") : "0").value_or(0);
  report("Justify Content", "justify-content",
         main_of(expected, items, inner, row, std::max(3 * gap, gap + 24) * scale),
         main_placement(delivered, d));
  return out;
}

namespace {

// An item of a line the design placed by hand, on both sides (delivered in expected pixels).
struct PlacedItem {
  Box e;
  Box d;
  bool text;
  bool loose;        // the design's box may be wider than its words along the line
  bool starts_true;  // ... though its words start where it does (set left)
  bool hidden_room;  // the page's box holds padding it paints nothing round
  bool group;        // a design's group: it ends where its layers do, not where its column does
};

// Two items tell a gap only where nothing else could have set them apart: the page packs them
// (its space between them is its gap) and its line either hugs them on both sides, its box grown
// or shrunk by just what the space did, or leaves room after them on both sides, the first item
// kept in its place. Two items at the ends of a line as wide as before were spread by it.
std::optional<PropertyDiff> two_item_gap(const Node& en, const Node& dn, const PlacedItem& a,
                                         const PlacedItem& b, bool row, double scale, double gap,
                                         const std::string& declared) {
  // An unpainted box's padding is room nobody sees: a design draws the space it makes.
  if (a.loose || a.group || (b.loose && !b.starts_true) || a.hidden_room || b.hidden_room) {
    return std::nullopt;
  }
  const auto start = [row](const Box& box) { return row ? box.x : box.y; };
  const auto extent = [row](const Box& box) { return row ? box.width : box.height; };
  const double designed = start(b.e) - start(a.e) - extent(a.e);
  const double built = start(b.d) - start(a.d) - extent(a.d);
  if (designed < -0.5 || std::fabs(built - gap * scale) > kSlack) return std::nullopt;
  // Words measure a few per cent apart between the tool and the browser, along their line.
  const double noise = row ? 0.04 * ((a.text ? extent(a.e) : 0) + (b.text ? extent(b.e) : 0)) : 0;
  const double tolerance = kSlack + 1.0 + noise;
  const double change = built - designed;
  if (std::fabs(change) <= tolerance || gap - change / scale < 0) return std::nullopt;
  const Box inner = inner_box(dn);
  const Box d_inner{inner.x * scale, inner.y * scale, inner.width * scale, inner.height * scale};
  const Box d_box{dn.box.x * scale, dn.box.y * scale, dn.box.width * scale, dn.box.height * scale};
  const double d_lead = start(a.d) - start(d_inner);
  const double d_tail = start(d_inner) + extent(d_inner) - start(b.d) - extent(b.d);
  const bool group = en.type == "GROUP";
  const double e_lead = start(a.e) - start(en.box);
  // A text set wider than its words ends nowhere that shows.
  const bool end_known = !b.loose && !b.group;
  const double e_tail = start(en.box) + extent(en.box) - start(b.e) - extent(b.e);
  const bool page_hugs = std::fabs(d_lead) <= kSlack && std::fabs(d_tail) <= kSlack;
  bool told = false;
  if (page_hugs) {
    // A group is its items' extent; a frame hugging them grew with the space as the page did.
    const double grown = extent(d_box) - extent(en.box);
    const double d_room = extent(d_box) - extent(d_inner);
    told = group ? end_known && std::fabs(e_lead) <= kSlack && std::fabs(e_tail) <= kSlack
                 : std::fabs(grown - change) <= tolerance &&
                       std::fabs(e_lead - (start(d_inner) - start(d_box))) <= kSlack &&
                       (!end_known || std::fabs(e_tail - (d_room - (start(d_inner) -
                                                                     start(d_box)))) <=
                                          tolerance);
  } else if (!group && std::fabs(d_lead) <= kSlack && d_tail > std::max(24.0, 2 * tolerance)) {
    // Packed at the start of a wider line on both sides: the first item kept its place and the
    // design's line leaves room after the second as well.
    const double e_inset = start(a.e) - start(en.box);
    const double d_inset = start(a.d) - start(d_box);
    // A design's second item at the end of its line (as far in as the page's padding) was
    // put there by the line: spread or set at the end.
    const double d_end_padding = extent(d_box) - extent(d_inner) - (start(d_inner) - start(d_box));
    told = std::fabs(e_inset - d_inset) <= kSlack && end_known &&
           e_tail > d_end_padding + std::max(24.0, 2 * tolerance);
  } else if (!group && end_known && std::fabs(d_tail) <= kSlack &&
             d_lead > std::max(24.0, 2 * tolerance)) {
    // Packed at the end likewise: the second item kept its place, the design's line leaves room
    // before the first.
    const double d_start_padding = start(d_inner) - start(d_box);
    const double d_end_inset = start(d_box) + extent(d_box) - start(b.d) - extent(b.d);
    told = std::fabs(e_tail - d_end_inset) <= kSlack &&
           e_lead > d_start_padding + std::max(24.0, 2 * tolerance);
  }
  if (!told) return std::nullopt;
  return PropertyDiff{"Gap", "gap", format_number(std::round(gap - change / scale)) + "px",
                      declared};
}

}  // namespace

std::optional<PropertyDiff> placed_gap_diff(const Side& expected, int e, const Side& delivered,
                                            int d, const std::vector<int>& delivered_to_expected,
                                            double scale) {
  const Node& en = expected.nodes[static_cast<std::size_t>(e)];
  const Node& dn = delivered.nodes[static_cast<std::size_t>(d)];
  if (en.style.contains("display") || !is_flex(dn)) return std::nullopt;
  const auto style = [&dn](const char* key) {
    const auto it = dn.style.find(key);
    return it == dn.style.end() ? std::string() : it->second;
  };
  // Spread items take their spaces from the line, not from the gap; wrapped ones break it.
  if (style("justify-content").starts_with("space") || style("flex-wrap") == "wrap") {
    return std::nullopt;
  }
  const auto gap = parse_number(style("gap"));
  if (!gap) return std::nullopt;
  const bool row = is_row(dn);
  std::vector<PlacedItem> items;
  for (int c : dn.children) {
    const int ec = delivered_to_expected[static_cast<std::size_t>(c)];
    if (ec < 0 || expected.nodes[static_cast<std::size_t>(ec)].parent != e) continue;
    const Box& db = delivered.nodes[static_cast<std::size_t>(c)].box;
    const Node& item = expected.nodes[static_cast<std::size_t>(ec)];
    // Along a line, a design's text box may be set wider than its words (a fixed width): where
    // its words end, and so the space after them, is not known, unless the box is as wide as
    // the page's item (which hugs its words in a flex line), as far as words measure apart.
    const auto align = item.style.find("text-align");
    const bool hugs_alike =
        std::fabs(db.width * scale - item.box.width) <= std::max(3.0, 0.06 * item.box.width);
    const bool loose = row && item.kind == Kind::kText && !paints(item) && !hugs_alike;
    const Node& built = delivered.nodes[static_cast<std::size_t>(c)];
    const Box inner = inner_box(built);
    items.push_back({item.box,
                     Box{db.x * scale, db.y * scale, db.width * scale, db.height * scale},
                     item.kind == Kind::kText, loose,
                     loose && (align == item.style.end() || align->second == "left" ||
                               align->second == "start"),
                     !paints(built) && (inner.width < db.width || inner.height < db.height),
                     item.type == "GROUP"});
  }
  const auto start = [row](const Box& b) { return row ? b.x : b.y; };
  const auto extent = [row](const Box& b) { return row ? b.width : b.height; };
  std::sort(items.begin(), items.end(),
            [&](const PlacedItem& a, const PlacedItem& b) { return start(a.d) < start(b.d); });
  // Two items alone on both sides: one left out between them took its room with it.
  if (items.size() == 2 && dn.children.size() == 2 && en.children.size() == 2) {
    return two_item_gap(en, dn, items[0], items[1], row, scale, *gap, style("gap"));
  }
  // Three or more items evenly spaced on the design are a gap's work, nor do spaces that differ
  // tell one (a margin, an item pushed aside).
  if (items.size() < 3 ||
      std::any_of(items.begin(), items.end(), [](const PlacedItem& i) { return i.loose; })) {
    return std::nullopt;
  }
  double low = 1e18;
  double high = -1e18;
  double noise = 0;
  double narrowest = 1e18;
  double widest = -1e18;
  for (std::size_t i = 1; i < items.size(); ++i) {
    const PlacedItem& a = items[i - 1];
    const PlacedItem& b = items[i];
    const double designed = start(b.e) - start(a.e) - extent(a.e);
    // Neighbours out of the design's order or on top of each other are moved items, told on
    // their own.
    if (designed < -0.5) return std::nullopt;
    narrowest = std::min(narrowest, designed);
    widest = std::max(widest, designed);
    const double change = (start(b.d) - start(a.d) - extent(a.d)) - designed;
    low = std::min(low, change);
    high = std::max(high, change);
    // Words measure a few per cent apart between the tool and the browser, along their line.
    if (row) noise = std::max(noise, 0.04 * ((a.text ? extent(a.e) : 0) + (b.text ? extent(b.e) : 0)));
  }
  const double tolerance = kSlack + 1.0 + noise;
  if (widest - narrowest > tolerance) return std::nullopt;
  // Items spread over their whole line (as far from both ends, much further from each other)
  // were spaced by the line, not by a gap: a page that packs them has another alignment. A
  // group's box is its items' extent and tells no line.
  const double lead = start(items.front().e) - start(en.box);
  const double tail = start(en.box) + extent(en.box) - start(items.back().e) - extent(items.back().e);
  if (en.type != "GROUP" && std::fabs(lead - tail) <= kSlack &&
      narrowest > std::max(3 * lead, lead + 24)) {
    const Placement packed = main_placement(delivered, d);
    if (packed == Placement::kStart || packed == Placement::kCenter || packed == Placement::kEnd) {
      return PropertyDiff{"Justify Content", "justify-content", name_of(Placement::kBetween),
                          style("justify-content")};
    }
    return std::nullopt;
  }
  if (high - low > tolerance) return std::nullopt;
  const double change = (low + high) / 2;
  // A gap is never negative: spaces that grew beyond the page's gap came from elsewhere.
  if (std::fabs(change) <= tolerance || *gap - change < 0) return std::nullopt;
  return PropertyDiff{"Gap", "gap", format_number(std::round(*gap - change)) + "px", style("gap")};
}

}  // namespace corvanel::compare

namespace corvanel::compare {
namespace {

// A side's width of border ("top right bottom left" counted 0 to 3).
double border_width(const Node& node, int side) {
  static const char* const kNames[4] = {"border-top", "border-right", "border-bottom",
                                        "border-left"};
  auto it = node.style.find(kNames[side]);
  if (it == node.style.end()) it = node.style.find("border");
  return it == node.style.end() ? 0 : parse_number(it->second).value_or(0);
}

// Words on one line that paint nothing: a design's layer hugs them where a page's box fills its
// line, so neither edge across the line tells where the content reaches.
bool words_on_one_line(const Node& node) {
  if (node.kind != Kind::kText || paints(node)) return false;
  const auto it = node.style.find("line-height");
  const auto line = it == node.style.end() ? std::nullopt : parse_number(it->second);
  return !line || *line <= 0 || node.box.height < 1.6 * *line;
}

// Where a box's content reaches on both sides, across (0) and down (1), and how much the paired
// item reaching furthest towards the start and towards the end on the page grew there.
struct Content {
  double start[2][2] = {{1e18, 1e18}, {1e18, 1e18}};  // [side: design, page][axis]
  double end[2][2] = {{-1e18, -1e18}, {-1e18, -1e18}};
  double grown[2][2] = {{0, 0}, {0, 0}};  // [0 first item, 1 last item][axis]
  double noise[2] = {0, 0};  // how far words measured apart may change the content's extent
  void add(const Box& e, const Box& d, int axis) {
    const auto [e_from, e_to] = reach(e, axis);
    const auto [d_from, d_to] = reach(d, axis);
    if (d_from < start[1][axis]) grown[0][axis] = (d_to - d_from) - (e_to - e_from);
    if (d_to > end[1][axis]) grown[1][axis] = (d_to - d_from) - (e_to - e_from);
    start[0][axis] = std::min(start[0][axis], e_from);
    start[1][axis] = std::min(start[1][axis], d_from);
    end[0][axis] = std::max(end[0][axis], e_to);
    end[1][axis] = std::max(end[1][axis], d_to);
  }
  bool known(int axis) const { return start[0][axis] <= end[0][axis]; }
  static std::pair<double, double> reach(const Box& b, int axis) {
    return axis == 0 ? std::pair{b.x, b.x + b.width} : std::pair{b.y, b.y + b.height};
  }
};

}  // namespace

std::optional<PropertyDiff> placed_padding_diff(const Side& expected, int e, const Side& delivered,
                                                int d, const std::vector<int>& expected_to_delivered,
                                                const std::vector<int>& delivered_to_expected,
                                                double scale) {
  const Node& en = expected.nodes[static_cast<std::size_t>(e)];
  const Node& dn = delivered.nodes[static_cast<std::size_t>(d)];
  // Only edges that show hold content in: a box that paints nothing, or a group whose box is only
  // its layers' extent, has no inset to see. A group drawn over a shape that fills it (a button
  // drawn as a rectangle under its label) has the shape's edges.
  if (en.style.contains("display") || !paints(en) || !paints(dn)) {
    return std::nullopt;
  }
  if (!dn.style.contains("padding")) return std::nullopt;
  const std::array<double, 4> padding = padding_of(dn);
  const auto inside_d = [&](int n) {
    for (int a = n; a >= 0; a = delivered.nodes[static_cast<std::size_t>(a)].parent) {
      if (a == d) return true;
    }
    return false;
  };
  // Each side's content, by the outermost paired elements inside the box. An item on one side
  // only moves the others by its own room: no inset is told then.
  Content content;
  std::vector<int> stack(en.children.rbegin(), en.children.rend());
  while (!stack.empty()) {
    const int n = stack.back();
    stack.pop_back();
    const Node& item = expected.nodes[static_cast<std::size_t>(n)];
    const int partner = expected_to_delivered[static_cast<std::size_t>(n)];
    if (partner < 0) {
      if (item.visual && item.kind != Kind::kContainer) return std::nullopt;
      stack.insert(stack.end(), item.children.rbegin(), item.children.rend());
      continue;
    }
    if (!inside_d(partner)) return std::nullopt;
    const Node& other = delivered.nodes[static_cast<std::size_t>(partner)];
    // A wrapper's edges do not show: a design's group is as wide as its layers, a page's block
    // as wide as its line. What it holds tells where the content reaches.
    if (item.kind == Kind::kContainer && !paints(item) && !item.children.empty()) {
      stack.insert(stack.end(), item.children.rbegin(), item.children.rend());
      continue;
    }
    const Box db{other.box.x * scale, other.box.y * scale, other.box.width * scale,
                 other.box.height * scale};
    content.add(item.box, db, 1);
    if (!words_on_one_line(item) && !words_on_one_line(other)) content.add(item.box, db, 0);
  }
  stack.assign(dn.children.rbegin(), dn.children.rend());
  while (!stack.empty()) {
    const int n = stack.back();
    stack.pop_back();
    const Node& item = delivered.nodes[static_cast<std::size_t>(n)];
    if (delivered_to_expected[static_cast<std::size_t>(n)] >= 0) continue;
    if (item.visual && item.kind != Kind::kContainer) return std::nullopt;
    stack.insert(stack.end(), item.children.rbegin(), item.children.rend());
  }
  if (en.words && dn.children.empty()) {
    // A box read as its words: the words' own box, or, where the page set them straight in the
    // box, its box inside the padding, which is where they stand as long as it is as large as
    // they are (words measure a few per cent apart along their line).
    const Box inner = dn.words ? *dn.words : inner_box(dn);
    const Box dw{inner.x * scale, inner.y * scale, inner.width * scale, inner.height * scale};
    const Box& ew = *en.words;
    if (std::fabs(dw.height - ew.height) <= kSlack) content.add(ew, dw, 1);
    if (std::fabs(dw.width - ew.width) <= std::max(3.0, 0.06 * ew.width)) {
      content.add(ew, dw, 0);
      content.noise[0] += 0.06 * ew.width;
    }
  }
  const Box db{dn.box.x * scale, dn.box.y * scale, dn.box.width * scale, dn.box.height * scale};
  const Box* boxes[2] = {&en.box, &db};
  std::array<double, 4> wanted = padding;
  bool told = false;
  constexpr double kTolerance = kSlack + 0.5;
  // Sides count "top right bottom left"; along an axis, `first` is the side where it starts.
  for (const auto& [axis, first] : {std::pair{1, 0}, std::pair{0, 3}}) {
    if (!content.known(axis)) continue;
    const int last = (first + 2) % 4;
    double inset[2][2];  // [side: design, page][0 start, 1 end]
    double size[2];
    for (int side = 0; side < 2; ++side) {
      const auto [from, to] = Content::reach(*boxes[side], axis);
      // Measured inside the borders: a border drawn or left out is told on its own.
      const Node& node = side == 0 ? en : dn;
      const double scaled = side == 0 ? 1.0 : scale;
      inset[side][0] = content.start[side][axis] - from - border_width(node, first) * scaled;
      inset[side][1] = to - content.end[side][axis] - border_width(node, last) * scaled;
      size[side] = to - from;
    }
    const double change[2] = {inset[1][0] - inset[0][0], inset[1][1] - inset[0][1]};
    const double grown = size[1] - size[0];
    // Sizes measured with words in them differ by what the words measure apart.
    const double size_tolerance = kTolerance + content.noise[axis];
    // The page's content rests against its padding there: its padding places it.
    bool rests[2];
    for (int at = 0; at < 2; ++at) {
      const int s = at == 0 ? first : last;
      rests[at] = std::fabs(inset[1][at] - padding[static_cast<std::size_t>(s)] * scale) <= 1.5;
    }
    bool changed[2] = {false, false};
    if (rests[0] && rests[1] && std::fabs(change[0]) > 3.0 &&
        std::fabs(change[0] - change[1]) <= kTolerance &&
        std::fabs(grown - change[0] - change[1]) <= size_tolerance) {
      // Both sides by one amount, the box grown round its content by both.
      changed[0] = changed[1] = true;
    } else if (rests[0] && std::fabs(change[0]) > 3.0 && std::fabs(change[1]) <= kTolerance) {
      // The start moved while the content kept its place against the end: a move across the
      // box (another alignment) changes both insets. The item there kept its size, or gave
      // the padding its room (a paragraph filling its line); one grown on its own pushed.
      const double item_grown = content.grown[0][axis];
      changed[0] = std::fabs(item_grown) <= size_tolerance ||
                   std::fabs(item_grown + change[0]) <= size_tolerance;
    } else if (rests[1] && std::fabs(change[1]) > 3.0 && std::fabs(change[0]) <= kTolerance &&
               inset[0][1] <= inset[0][0] + kTolerance) {
      // The end moved: the box grew round its content by that much, or its furthest item gave
      // the padding its room. A design's box stretched to its row's height stands further from
      // its content at the end than at the start, with nothing the page's padding says.
      const double item_grown = content.grown[1][axis];
      changed[1] = (std::fabs(grown - change[1]) <= size_tolerance &&
                    std::fabs(item_grown) <= size_tolerance) ||
                   (std::fabs(item_grown + change[1]) <= size_tolerance &&
                    std::fabs(grown) <= size_tolerance);
    }
    for (int at = 0; at < 2; ++at) {
      if (!changed[at]) continue;
      const auto s = static_cast<std::size_t>(at == 0 ? first : last);
      const double value = padding[s] - change[at] / scale;
      if (value < 0) return std::nullopt;
      wanted[s] = std::round(value);
      told = true;
    }
  }
  if (!told) return std::nullopt;
  return PropertyDiff{"Padding", "padding", format_padding(wanted), dn.style.at("padding")};
}

}  // namespace corvanel::compare
