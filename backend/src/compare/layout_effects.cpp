#include "compare/layout_effects.h"

#include <algorithm>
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
  double pad[4] = {0, 0, 0, 0};
  const auto it = node.style.find("padding");
  if (it != node.style.end()) {
    std::size_t start = 0;
    for (int i = 0; i < 4 && start != std::string::npos; ++i) {
      pad[i] = parse_number(it->second.substr(start)).value_or(0);
      start = it->second.find(' ', start);
      if (start != std::string::npos) ++start;
    }
  }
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

Placement cross_placement(const Side& side, int index) {
  const Node& node = side.nodes[static_cast<std::size_t>(index)];
  if (!is_flex(node) || node.children.empty()) return Placement::kUnknown;
  const bool row = is_row(node);
  const Box inner = inner_box(node);
  Placement found = Placement::kAny;
  for (int c : node.children) {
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

Placement main_placement(const Side& side, int index) {
  const Node& node = side.nodes[static_cast<std::size_t>(index)];
  if (!is_flex(node) || node.children.empty()) return Placement::kUnknown;
  const auto wrap = node.style.find("flex-wrap");
  if (wrap != node.style.end() && wrap->second == "wrap") return Placement::kUnknown;
  const bool row = is_row(node);
  const Box inner = inner_box(node);
  double first = 1e18;
  double last = -1e18;
  double occupied = 0;
  for (int c : node.children) {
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
  if (p != Placement::kAny || node.children.size() < 2) return p;
  // Spread over the whole line with more room between them than the gap gives: space-between.
  const double gap = parse_number(node.style.count("gap") ? node.style.at("gap") : "0").value_or(0);
  const double between = (last - first - occupied) / static_cast<double>(node.children.size() - 1);
  return between > gap + kSlack ? Placement::kBetween : Placement::kAny;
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
  struct Item {
    Box e;
    Box d;
    bool text;
  };
  std::vector<Item> items;
  for (int c : dn.children) {
    const int ec = delivered_to_expected[static_cast<std::size_t>(c)];
    if (ec < 0 || expected.nodes[static_cast<std::size_t>(ec)].parent != e) continue;
    const Box& db = delivered.nodes[static_cast<std::size_t>(c)].box;
    const Node& item = expected.nodes[static_cast<std::size_t>(ec)];
    // Along a line, a design's text box may be set wider than its words (a fixed width): where
    // its words end, and so the space after them, is not known.
    if (row && item.kind == Kind::kText && !paints(item)) return std::nullopt;
    items.push_back({item.box,
                     Box{db.x * scale, db.y * scale, db.width * scale, db.height * scale},
                     item.kind == Kind::kText});
  }
  // Three or more items evenly spaced on the design are a gap's work; two tell no gap (they may
  // stand at the ends of their line), nor do spaces that differ (a margin, an item pushed aside).
  if (items.size() < 3) return std::nullopt;
  const auto start = [row](const Box& b) { return row ? b.x : b.y; };
  const auto extent = [row](const Box& b) { return row ? b.width : b.height; };
  std::sort(items.begin(), items.end(),
            [&](const Item& a, const Item& b) { return start(a.d) < start(b.d); });
  double low = 1e18;
  double high = -1e18;
  double noise = 0;
  double narrowest = 1e18;
  double widest = -1e18;
  for (std::size_t i = 1; i < items.size(); ++i) {
    const Item& a = items[i - 1];
    const Item& b = items[i];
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
