#include "compare/matcher.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

#include "compare/text_internal.h"

namespace corvanel::compare {
namespace {

constexpr double kCell = 128.0;

struct Candidate {
  double score;
  int expected;
  int delivered;
};

// Buckets the centres of one side's content elements for neighbourhood queries.
class Grid {
 public:
  explicit Grid(const PreparedSide& side) {
    for (std::size_t i = 0; i < side.nodes.size(); ++i) {
      if (!side.nodes[i].content) continue;
      cells_[key(cell(side.nodes[i].cx), cell(side.nodes[i].cy))].push_back(static_cast<int>(i));
    }
  }

  template <typename Visit>
  void around(double x, double y, double radius, Visit visit) const {
    const long x0 = cell(x - radius);
    const long x1 = cell(x + radius);
    const long y0 = cell(y - radius);
    const long y1 = cell(y + radius);
    for (long cy = y0; cy <= y1; ++cy) {
      for (long cx = x0; cx <= x1; ++cx) {
        const auto it = cells_.find(key(cx, cy));
        if (it == cells_.end()) continue;
        for (int index : it->second) visit(index);
      }
    }
  }

 private:
  static long cell(double v) { return static_cast<long>(std::floor(v / kCell)); }
  static long long key(long x, long y) {
    return (static_cast<long long>(y) << 24) ^ (x & 0xFFFFFF);
  }
  std::unordered_map<long long, std::vector<int>> cells_;
};

double kind_compatibility(Kind a, Kind b) {
  if (a == b) return 1.0;
  const auto pair_is = [&](Kind x, Kind y) { return (a == x && b == y) || (a == y && b == x); };
  if (pair_is(Kind::kImage, Kind::kBox)) return 0.6;
  if (pair_is(Kind::kBox, Kind::kContainer)) return 0.6;
  if (pair_is(Kind::kImage, Kind::kContainer)) return 0.4;
  return 0.0;
}

double colour_closeness(const std::optional<Colour>& a, const std::optional<Colour>& b) {
  if (!a && !b) return 1.0;
  if (!a || !b) return 0.5;
  if (a->a < 0.02 && b->a < 0.02) return 1.0;
  const double delta = std::max({std::fabs(a->r - b->r), std::fabs(a->g - b->g),
                                 std::fabs(a->b - b->b), std::fabs(a->a - b->a) * 255});
  return std::max(0.0, 1.0 - delta / 160.0);
}

double style_closeness(const Node& en, const Node& dn, const PreparedNode& e,
                       const PreparedNode& d) {
  if (en.kind == Kind::kText && dn.kind == Kind::kText) {
    double size = 0.5;
    if (e.font_size > 0 && d.font_size > 0) {
      const double ratio = std::min(e.font_size, d.font_size) / std::max(e.font_size, d.font_size);
      size = ratio * ratio;
    }
    return 0.6 * size + 0.4 * colour_closeness(e.colour, d.colour);
  }
  return colour_closeness(e.background, d.background);
}

// Whether two elements look alike apart from their words: a text rewritten in place keeps its
// type, colour, fill and height; an element removed and another put in its slot does not.
bool same_look(const Node& en, const Node& dn, const PreparedNode& e, const PreparedNode& d) {
  if (en.kind != dn.kind) return false;
  if (e.font_size > 0 && d.font_size > 0 &&
      std::min(e.font_size, d.font_size) / std::max(e.font_size, d.font_size) < 0.8) {
    return false;
  }
  double h = std::min(e.box.height, d.box.height) / std::max({e.box.height, d.box.height, 1.0});
  // Rewritten words may break onto more lines: a text two lines high still looks like its
  // one-line self when each line is as high.
  if (en.kind == Kind::kText && h > 0) {
    const double lines = std::round(1.0 / h);
    // Only words break onto lines: one word stands on one line (a button "Upgrade" twice as
    // high as a badge is padded, not wrapped).
    const std::u32string& taller = e.box.height > d.box.height ? e.text : d.text;
    if (lines > 1 && word_count(taller) >= lines) h = std::min(h * lines, 1.0 / (h * lines));
  }
  // What shows is compared: a bare text and one in a white button on a white page do not look
  // alike, a card left transparent and one filled with the white behind it do.
  return h >= 0.7 && colour_closeness(e.colour, d.colour) >= 0.7 &&
         colour_closeness(e.background, d.background) >= 0.7 && e.boxed == d.boxed;
}

// A design sizes a text layer to its words where the page gives the text its whole line (or the
// other way round): when the narrower box lies within the wider one, the two are placed alike
// along the line, and only the vertical placement and the line's height tell them apart.
double text_run_geometry(const PreparedNode& e, const PreparedNode& d, double dx, double dy) {
  const Box eb = shifted(e.box, dx, dy);
  const Box& db = d.box;
  const bool page_wider = db.width >= eb.width;
  const Box& wide = page_wider ? db : eb;
  const Box& narrow = page_wider ? eb : db;
  constexpr double kSlack = 8;
  if (narrow.x < wide.x - kSlack || narrow.x + narrow.width > wide.x + wide.width + kSlack) {
    return 0;
  }
  PreparedNode a = e;
  PreparedNode b = d;
  Box& trimmed = page_wider ? b.box : a.box;
  trimmed.x = page_wider ? narrow.x : narrow.x - dx;
  trimmed.width = narrow.width;
  a.cx = a.box.x + a.box.width / 2;
  b.cx = b.box.x + b.box.width / 2;
  return 0.95 * geometry_score(a, b, dx, dy);
}

// Two icons whose outlines lie differently within their boxes are two glyphs (a plus put where
// a tick was), however alike their size and place. The outline scales with its box, so the
// fractions hold across sizes; both sides measure exact geometry, so a sixteenth of the box (a
// pixel of a 16px icon) is more than any rounding and less than a plus and a circle differ.
// An outline flat along one axis (a minus, a rule) is a line however thin each side measures it:
// one side reads the bare path, the other a pixel of it, which in a small icon is more than the
// tolerance.
bool different_glyphs(const Node& en, const Node& dn) {
  if (!en.glyph || !dn.glyph) return false;
  constexpr double kGlyphTolerance = 1.0 / 16;
  constexpr double kFlat = 1.0 / 8;
  const auto extents_differ = [](double a, double b) {
    return (a >= kFlat || b >= kFlat) && std::fabs(a - b) > kGlyphTolerance;
  };
  const Box& a = *en.glyph;
  const Box& b = *dn.glyph;
  return extents_differ(a.width, b.width) || extents_differ(a.height, b.height) ||
         std::fabs(a.x + a.width / 2 - b.x - b.width / 2) > kGlyphTolerance ||
         std::fabs(a.y + a.height / 2 - b.y - b.height / 2) > kGlyphTolerance;
}

// Pictures, drawn icons and painted controls are different things even in the same place: a
// button removed from a toolbar must not pair with the bare icon of what took its slot.
bool different_image_kinds(const Node& en, const Node& dn) {
  const auto family = [](const Node& node) {
    if (node.kind == Kind::kBox && node.visual) return 3;
    if (node.tag == "svg") return 1;
    if (node.tag == "img" || node.tag == "picture" || node.tag == "video" || node.tag == "canvas")
      return 2;
    return 0;
  };
  const int a = family(en);
  const int b = family(dn);
  if (a != 0 && b != 0 && a != b) return true;
  // An icon button and a bare icon of another size: one was put in the other's slot.
  if (en.kind == Kind::kImage && dn.kind == Kind::kImage && en.wraps_icon != dn.wraps_icon) {
    const double area_e = en.box.width * en.box.height;
    const double area_d = dn.box.width * dn.box.height;
    return std::min(area_e, area_d) < 0.6 * std::max(area_e, area_d);
  }
  return false;
}

// A rule (a divider, a connector line) and a box of some thickness are different things, unless
// the box is the rule thickened where it stood: as long, along the same line, on the same centre.
bool rule_and_solid(const Box& a, const Box& b) {
  const auto rule = [](const Box& x) { return std::min(x.width, x.height) <= 3.0; };
  const auto solid = [](const Box& x) { return std::min(x.width, x.height) >= 8.0; };
  if (!((rule(a) && solid(b)) || (solid(a) && rule(b)))) return false;
  const Box& line = rule(a) ? a : b;
  const Box& other = rule(a) ? b : a;
  const bool across = line.width >= line.height;
  const double length = across ? line.width : line.height;
  const double other_length = across ? other.width : other.height;
  constexpr double kCentre = 3.0;
  const bool thickened =
      std::fabs(length - other_length) <= 0.1 * length &&
      std::fabs(line.x + line.width / 2 - other.x - other.width / 2) <= kCentre &&
      std::fabs(line.y + line.height / 2 - other.y - other.height / 2) <= kCentre;
  return !thickened;
}

bool is_picture(const Node& n) {
  return n.tag == "img" || n.tag == "picture" || n.tag == "video" || n.tag == "canvas";
}

// An icon button and a picture (an avatar put in its slot) are never one element.
bool icon_button_and_picture(const Node& en, const Node& dn) {
  return (en.wraps_icon && is_picture(dn)) || (dn.wraps_icon && is_picture(en));
}

// A painted box around its one icon is an icon button too when its icon stays a layer of its own
// (a design's bordered frame holding an arrow): no picture either.
bool paints_around_one_icon(const Side& side, const Node& node) {
  if (!node.visual || node.kind == Kind::kImage || node.kind == Kind::kText ||
      node.children.size() != 1) {
    return false;
  }
  const Node& icon = side.nodes[static_cast<std::size_t>(node.children[0])];
  return icon.kind == Kind::kImage && !is_picture(icon) && icon.box.width < node.box.width &&
         icon.box.height < node.box.height;
}

bool icon_holder_and_picture(const Side& expected, const Node& en, const Side& delivered,
                             const Node& dn) {
  return (paints_around_one_icon(expected, en) && is_picture(dn)) ||
         (paints_around_one_icon(delivered, dn) && is_picture(en));
}

// What tells two elements apart however alike their size, place and fill. The passes that pair
// what is left over after scoring (by holder, by order, as the last of their kind) have no
// competing candidate to lose to, so each asks this before making a pair.
bool told_apart(const Node& en, const Node& dn, const PreparedNode& e, const PreparedNode& d) {
  return different_glyphs(en, dn) || different_image_kinds(en, dn) ||
         icon_button_and_picture(en, dn) || rule_and_solid(e.box, d.box);
}

double content_score(const PreparedSide& es, const PreparedSide& ds, int ei, int di, double dx,
                     double dy) {
  const PreparedNode& e = es.nodes[static_cast<std::size_t>(ei)];
  const PreparedNode& d = ds.nodes[static_cast<std::size_t>(di)];
  const Node& en = es.side->nodes[static_cast<std::size_t>(ei)];
  const Node& dn = ds.side->nodes[static_cast<std::size_t>(di)];
  // The drift is an estimate from the neighbourhood and can be wrong at the edge of a shifted
  // block; an element found where the design put it is nearly as good evidence.
  double geo = std::max(geometry_score(e, d, dx, dy), 0.9 * geometry_score(e, d, 0, 0));
  if (en.kind == Kind::kText && dn.kind == Kind::kText) {
    geo = std::max({geo, text_run_geometry(e, d, dx, dy), 0.9 * text_run_geometry(e, d, 0, 0)});
  }
  const bool e_text = !e.text.empty();
  const bool d_text = !d.text.empty();
  if (e_text && d_text) {
    const double ts = similarity(e.text, e.text_bigrams, d.text, d.text_bigrams);
    const double score = 0.5 * ts + 0.5 * geo * (0.8 + 0.2 * style_closeness(en, dn, e, d));
    // Other words in the same place pair only with an element that looks the same: content
    // decides before geometry.
    return ts < 0.5 && !same_look(en, dn, e, d) ? 0.6 * score : score;
  }
  if (e_text != d_text) {
    const Kind other = e_text ? dn.kind : en.kind;
    return geo * (other == Kind::kImage ? 0.35 : 0.55);
  }
  const double kind = kind_compatibility(en.kind, dn.kind);
  double score =
      geo * (0.7 + 0.15 * kind + 0.15 * style_closeness(en, dn, e, d)) * (kind > 0 ? 1.0 : 0.5);
  // A rule thickened where it stood, once its neighbourhood's drift is allowed for.
  if (rule_and_solid(e.box, d.box) && rule_and_solid(shifted(e.box, dx, dy), d.box)) score *= 0.5;
  if (icon_button_and_picture(en, dn) || icon_holder_and_picture(*es.side, en, *ds.side, dn)) {
    return 0.4 * score;
  }
  // One icon swapped for another in its slot is one removed and one added; so is a drawn control
  // (a checkbox) swapped for an icon or a picture of its size.
  if (different_glyphs(en, dn) || different_image_kinds(en, dn)) return 0;
  return score;
}

std::vector<std::pair<int, int>> greedy(std::vector<Candidate>& candidates, Pairing& pairing) {
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.expected != b.expected) return a.expected < b.expected;
    return a.delivered < b.delivered;
  });
  std::vector<std::pair<int, int>> made;
  for (const Candidate& c : candidates) {
    auto& e2d = pairing.expected_to_delivered[static_cast<std::size_t>(c.expected)];
    auto& d2e = pairing.delivered_to_expected[static_cast<std::size_t>(c.delivered)];
    if (e2d >= 0 || d2e >= 0) continue;
    e2d = c.delivered;
    d2e = c.expected;
    pairing.score[static_cast<std::size_t>(c.expected)] = c.score;
    made.emplace_back(c.expected, c.delivered);
  }
  return made;
}

// How far a pair sits apart along the line. A text's place is where its words are set: a design
// layer hugging its words and a page box as wide as its line share the edge the text is aligned
// to (or their centres, when it is centred), not their centres.
double anchor_dx(const PreparedSide& es, const PreparedSide& ds, int ei, int di) {
  const PreparedNode& e = es.nodes[static_cast<std::size_t>(ei)];
  const PreparedNode& d = ds.nodes[static_cast<std::size_t>(di)];
  const Node& en = es.side->nodes[static_cast<std::size_t>(ei)];
  const Node& dn = ds.side->nodes[static_cast<std::size_t>(di)];
  if (en.kind != Kind::kText || dn.kind != Kind::kText ||
      std::fabs(e.box.width - d.box.width) <= 1) {
    return d.cx - e.cx;
  }
  const Node& wide = d.box.width > e.box.width ? dn : en;
  const auto align = wide.style.find("text-align");
  const std::string how = align == wide.style.end() ? "left" : align->second;
  if (how == "center") return d.cx - e.cx;
  if (how == "right" || how == "end") {
    return d.box.x + d.box.width - (e.box.x + e.box.width);
  }
  return d.box.x - e.box.x;
}

// Elements with the same distinctive text on both sides, paired in reading order: the first
// estimate of how the build drifts against the design.
DriftField text_anchors(const PreparedSide& es, const PreparedSide& ds) {
  std::unordered_map<std::u32string, std::pair<std::vector<int>, std::vector<int>>> by_text;
  for (std::size_t i = 0; i < es.nodes.size(); ++i) {
    if (es.nodes[i].content && es.nodes[i].text.size() >= 3) {
      by_text[es.nodes[i].text].first.push_back(static_cast<int>(i));
    }
  }
  for (std::size_t i = 0; i < ds.nodes.size(); ++i) {
    if (!ds.nodes[i].content || ds.nodes[i].text.size() < 3) continue;
    const auto it = by_text.find(ds.nodes[i].text);
    if (it != by_text.end()) it->second.second.push_back(static_cast<int>(i));
  }
  std::vector<DriftField::Anchor> anchors;
  const auto reading_order = [](const PreparedSide& side) {
    return [&side](int a, int b) {
      const auto& na = side.nodes[static_cast<std::size_t>(a)];
      const auto& nb = side.nodes[static_cast<std::size_t>(b)];
      return na.cy != nb.cy ? na.cy < nb.cy : na.cx < nb.cx;
    };
  };
  for (auto& [text, sides] : by_text) {
    auto& [ev, dv] = sides;
    if (ev.empty() || ev.size() != dv.size() || ev.size() > 3) continue;
    std::sort(ev.begin(), ev.end(), reading_order(es));
    std::sort(dv.begin(), dv.end(), reading_order(ds));
    for (std::size_t k = 0; k < ev.size(); ++k) {
      const auto& e = es.nodes[static_cast<std::size_t>(ev[k])];
      const auto& d = ds.nodes[static_cast<std::size_t>(dv[k])];
      anchors.push_back({e.cx, e.cy, anchor_dx(es, ds, ev[k], dv[k]), d.cy - e.cy, ev[k]});
    }
  }
  DriftField field(std::move(anchors));
  field.drop_outliers(40.0);
  return field;
}

// Texts found exactly once on each side, by expected index (-1 for none): the surest pairs a page
// offers. Where the drift changes abruptly (the rows below a removed table row move up one row
// while the rows above stay), the neighbourhood's drift can be the wrong one for them, and
// another text of the same format in their old place ("$5905.00" where "$1970.00" was) must not
// take their counterpart.
constexpr double kTwinReach = 600.0;

std::vector<int> unique_twins(const PreparedSide& es, const PreparedSide& ds) {
  std::unordered_map<std::u32string, std::pair<int, int>> seen;  // text -> (expected, delivered)
  const auto count = [&](const PreparedSide& side, bool expected) {
    for (std::size_t i = 0; i < side.nodes.size(); ++i) {
      if (!side.nodes[i].content || side.nodes[i].text.size() < 3) continue;
      auto [it, added] = seen.try_emplace(side.nodes[i].text, -1, -1);
      int& slot = expected ? it->second.first : it->second.second;
      slot = slot == -1 ? static_cast<int>(i) : -2;  // -2: more than once
    }
  };
  count(es, true);
  count(ds, false);
  std::vector<int> twins(es.nodes.size(), -1);
  for (const auto& [text, pair] : seen) {
    if (pair.first >= 0 && pair.second >= 0)
      twins[static_cast<std::size_t>(pair.first)] = pair.second;
  }
  return twins;
}

Pairing pair_content(const PreparedSide& es, const PreparedSide& ds, const Grid& grid,
                     const std::unordered_map<std::u32string, std::vector<int>>& delivered_text,
                     const std::vector<int>& twins, const DriftField& drift,
                     const Options& options) {
  Pairing pairing;
  pairing.expected_to_delivered.assign(es.nodes.size(), -1);
  pairing.delivered_to_expected.assign(ds.nodes.size(), -1);
  pairing.score.assign(es.nodes.size(), 0.0);
  std::vector<Candidate> candidates;
  std::vector<int> seen(ds.nodes.size(), -1);
  // A sentence found word for word elsewhere on the other side is that element moved; other words
  // in its old place are another element (a card that took a removed card's slot).
  std::unordered_map<std::u32string, int> expected_text;
  for (const PreparedNode& e : es.nodes) {
    if (e.content && !e.text.empty()) ++expected_text[e.text];
  }
  constexpr std::size_t kSentence = 12;
  const auto has_twin = [&](const PreparedNode& e, const PreparedNode& d) {
    if (e.text == d.text) return false;
    if (e.text.size() >= kSentence && delivered_text.contains(e.text)) return true;
    return d.text.size() >= kSentence && expected_text.contains(d.text);
  };
  for (std::size_t i = 0; i < es.nodes.size(); ++i) {
    const PreparedNode& e = es.nodes[i];
    if (!e.content) continue;
    const int ei = static_cast<int>(i);
    double dx = 0;
    double dy = 0;
    drift.offset_at(e.cx, e.cy, dx, dy);
    const double radius = std::clamp(1.5 * std::max(e.box.width, e.box.height), 160.0, 600.0);
    const auto consider = [&](int di) {
      if (seen[static_cast<std::size_t>(di)] == ei) return;
      seen[static_cast<std::size_t>(di)] = ei;
      double score = content_score(es, ds, ei, di, dx, dy);
      // A unique twin within reach is placed by its own offset rather than by the neighbourhood's:
      // as far as the widest search goes, since a whole column or block may have moved with it.
      if (twins[i] == di) {
        const PreparedNode& d = ds.nodes[static_cast<std::size_t>(di)];
        if (std::hypot(d.cx - e.cx - dx, d.cy - e.cy - dy) <= kTwinReach) {
          score = std::max(score, content_score(es, ds, ei, di, d.cx - e.cx, d.cy - e.cy));
        }
      }
      if (!e.text.empty() && has_twin(e, ds.nodes[static_cast<std::size_t>(di)])) score *= 0.8;
      if (score >= options.min_score) candidates.push_back({score, ei, di});
    };
    grid.around(e.cx + dx, e.cy + dy, radius, consider);
    if (std::fabs(dx) + std::fabs(dy) > radius / 4) grid.around(e.cx, e.cy, radius, consider);
    if (!e.text.empty()) {
      const auto it = delivered_text.find(e.text);
      if (it != delivered_text.end() && it->second.size() <= 8) {
        for (int di : it->second) consider(di);
      }
    }
  }
  greedy(candidates, pairing);
  return pairing;
}

// An unpainted element whose only child is a painted container flush with it and holding all it
// holds: a framework's wrapper around a card. A painted design frame is that card, even where the card's
// own box no longer matches (a card made shorter than its content inside a stretched wrapper).
bool wraps_painted_twin(const std::vector<Node>& nodes, const std::vector<int>& held_weight, int a) {
  const Node& wrapper = nodes[static_cast<std::size_t>(a)];
  if (wrapper.visual || wrapper.children.size() != 1) return false;
  const int c = wrapper.children.front();
  const Node& child = nodes[static_cast<std::size_t>(c)];
  // The wrapper starts where the card starts and is as wide (or as tall): it adds no room of its
  // own, unlike a section holding a padded panel.
  const auto same = [](double x, double y) { return std::fabs(x - y) <= 1; };
  const bool flush = same(wrapper.box.x, child.box.x) && same(wrapper.box.y, child.box.y) &&
                     (same(wrapper.box.width, child.box.width) ||
                      same(wrapper.box.height, child.box.height));
  return flush && child.visual && child.kind == Kind::kContainer &&
         held_weight[static_cast<std::size_t>(c)] == held_weight[static_cast<std::size_t>(a)];
}

// A container pairs with the delivered container that holds the same pairs: the share of common
// paired descendants, helped by geometry to choose among nested wrappers.
void pair_containers(const PreparedSide& es, const PreparedSide& ds, const DriftField& drift,
                     Pairing& pairing) {
  const auto& enodes = es.side->nodes;
  const auto& dnodes = ds.side->nodes;
  // Pairs made by text are surer than pairs made by place (an icon in a list of like icons), so
  // they weigh more when containers are matched by what they hold, and the same words found once
  // on each side are the surest of all. Words found more than once on a side (a name in two
  // table rows, a status) were paired among their repeats by place, and weigh as little: after a
  // removed row, the row below that took its slot holds the removed row's name again, and its
  // words found nowhere else tell which row it is; so with a footer column slid into a removed
  // twin's place, whose title repeats. Words rewritten in place weigh as little too.
  constexpr int kFoundOnceWeight = 6;
  std::unordered_map<std::u32string, int> repeats;
  for (const PreparedSide* side : {&es, &ds}) {
    std::unordered_map<std::u32string, int> seen;
    for (const PreparedNode& n : side->nodes) {
      if (n.content && !n.text.empty()) ++seen[n.text];
    }
    for (const auto& [text, count] : seen) repeats[text] = std::max(repeats[text], count);
  }
  const auto weight = [&](int e) {
    const std::u32string& text = es.nodes[static_cast<std::size_t>(e)].text;
    if (text.empty()) return 1;
    const int di = pairing.expected_to_delivered[static_cast<std::size_t>(e)];
    const auto repeated = [&](const std::u32string& t) {
      const auto it = repeats.find(t);
      return it != repeats.end() && it->second > 1;
    };
    const PreparedNode& e_node = es.nodes[static_cast<std::size_t>(e)];
    const PreparedNode& d_node = ds.nodes[static_cast<std::size_t>(di)];
    if (repeated(text) || repeated(d_node.text)) return 1;
    if (text == d_node.text) return kFoundOnceWeight;
    // Other words were paired for their place and look alone: no surer than a place pair.
    return similarity(text, e_node.text_bigrams, d_node.text, d_node.text_bigrams) >= 0.5 ? 3 : 1;
  };
  std::vector<int> delivered_count(dnodes.size(), 0);
  std::vector<std::vector<std::pair<int, int>>> held(enodes.size());  // (delivered, weight)
  for (std::size_t i = 0; i < enodes.size(); ++i) {
    const int di = pairing.expected_to_delivered[i];
    if (di < 0) continue;
    const int w = weight(static_cast<int>(i));
    for (int a = enodes[i].parent; a >= 0; a = enodes[static_cast<std::size_t>(a)].parent) {
      held[static_cast<std::size_t>(a)].emplace_back(di, w);
    }
    for (int a = dnodes[static_cast<std::size_t>(di)].parent; a >= 0;
         a = dnodes[static_cast<std::size_t>(a)].parent) {
      delivered_count[static_cast<std::size_t>(a)] += w;
    }
  }
  std::vector<Candidate> candidates;
  std::vector<int> hits(dnodes.size(), 0);
  std::vector<int> touched;
  for (std::size_t i = 0; i < enodes.size(); ++i) {
    if (held[i].empty() || es.nodes[i].content) continue;
    touched.clear();
    double own = 0;
    for (const auto& [di, w] : held[i]) {
      own += w;
      for (int a = dnodes[static_cast<std::size_t>(di)].parent; a >= 0;
           a = dnodes[static_cast<std::size_t>(a)].parent) {
        if (hits[static_cast<std::size_t>(a)] == 0) touched.push_back(a);
        hits[static_cast<std::size_t>(a)] += w;
      }
    }
    double dx = 0;
    double dy = 0;
    drift.offset_at(es.nodes[i].cx, es.nodes[i].cy, dx, dy);
    // A container goes where its content went: when what it holds moved together (a column slid
    // into a removed one's place), that move places it, not its neighbourhood's.
    // Else the words found once on each side place it, where they all moved alike: a row that
    // took a removed twin's slot holds the twin's name again, paired by place, and only its own
    // words say where it went.
    const auto move_of = [&](std::size_t fewest, int least_weight, double& mx, double& my) {
      std::vector<double> xs;
      std::vector<double> ys;
      for (const auto& [di, w] : held[i]) {
        if (w < least_weight) continue;
        const int e = pairing.delivered_to_expected[static_cast<std::size_t>(di)];
        xs.push_back(anchor_dx(es, ds, e, di));
        ys.push_back(ds.nodes[static_cast<std::size_t>(di)].box.y -
                     es.nodes[static_cast<std::size_t>(e)].box.y);
      }
      if (xs.size() < fewest) return false;
      std::sort(xs.begin(), xs.end());
      std::sort(ys.begin(), ys.end());
      mx = xs[xs.size() / 2];
      my = ys[ys.size() / 2];
      return std::fabs(xs.front() - mx) <= 3 && std::fabs(xs.back() - mx) <= 3 &&
             std::fabs(ys.front() - my) <= 3 && std::fabs(ys.back() - my) <= 3;
    };
    double mx = 0;
    double my = 0;
    if (move_of(2, 0, mx, my) || move_of(1, kFoundOnceWeight, mx, my)) {
      dx = mx;
      dy = my;
    }
    for (int a : touched) {
      const double common = hits[static_cast<std::size_t>(a)];
      hits[static_cast<std::size_t>(a)] = 0;
      if (ds.nodes[static_cast<std::size_t>(a)].content) continue;
      if (enodes[i].visual && wraps_painted_twin(dnodes, delivered_count, a)) continue;
      const double jaccard = common / (own + delivered_count[static_cast<std::size_t>(a)] - common);
      if (jaccard < 0.34) continue;
      const double geo = geometry_score(es.nodes[i], ds.nodes[static_cast<std::size_t>(a)], dx, dy);
      // Between nested wrappers of one box, the one that paints as the design's does.
      const bool same_paint = enodes[i].visual == dnodes[static_cast<std::size_t>(a)].visual;
      candidates.push_back(
          {(0.6 * jaccard + 0.4 * geo) * (same_paint ? 1.0 : 0.9), static_cast<int>(i), a});
    }
  }
  greedy(candidates, pairing);
}

int paired_ancestor(const Side& side, const std::vector<int>& paired, int node) {
  for (int a = side.nodes[static_cast<std::size_t>(node)].parent; a >= 0;
       a = side.nodes[static_cast<std::size_t>(a)].parent) {
    if (paired[static_cast<std::size_t>(a)] >= 0) return a;
  }
  return -1;
}

bool is_under(const Side& side, int node, int ancestor) {
  for (int a = side.nodes[static_cast<std::size_t>(node)].parent; a >= 0;
       a = side.nodes[static_cast<std::size_t>(a)].parent) {
    if (a == ancestor) return true;
  }
  return false;
}

// The control an element is drawn in (an icon in a button, a tick in a checkbox), -1 for none.
int control_of(const Side& side, int node) {
  const int parent = side.nodes[static_cast<std::size_t>(node)].parent;
  return parent >= 0 && side.nodes[static_cast<std::size_t>(parent)].kind != Kind::kContainer
             ? parent
             : -1;
}

// An icon drawn in a control pairs only with the icon of the control that pairs with its own: a
// button removed and a bare icon put in its slot are a missing and an extra element.
bool controls_agree(const Side& expected, const Side& delivered, const Pairing& pairing, int e,
                    int d) {
  // A wrapper that shows nothing round its icon (an unpainted icon button) is no control to see:
  // the same icon drawn bare, at its size, looks the same. Another size is another icon put in
  // the button's slot.
  const Box& eb = expected.nodes[static_cast<std::size_t>(e)].box;
  const Box& db = delivered.nodes[static_cast<std::size_t>(d)].box;
  const bool same_size =
      std::fabs(eb.width - db.width) <= 1.0 && std::fabs(eb.height - db.height) <= 1.0;
  const auto shown_control = [same_size](const Side& side, int control) {
    return control >= 0 &&
                   !(same_size && unpainted_wrapper(side.nodes[static_cast<std::size_t>(control)]))
               ? control
               : -1;
  };
  const int ce = shown_control(expected, control_of(expected, e));
  const int cd = shown_control(delivered, control_of(delivered, d));
  if (ce < 0 && cd < 0) return true;
  // Held by elements paired with each other, the icons agree whatever their holders read as (a
  // chip left with only its icon reads as a drawn control on one side).
  const int pe = expected.nodes[static_cast<std::size_t>(e)].parent;
  const int pd = delivered.nodes[static_cast<std::size_t>(d)].parent;
  if (pe >= 0 && pd >= 0 && pairing.expected_to_delivered[static_cast<std::size_t>(pe)] == pd) {
    return true;
  }
  return ce >= 0 && cd >= 0 && pairing.expected_to_delivered[static_cast<std::size_t>(ce)] == cd;
}

// Content left unpaired inside two paired containers is compared once more, placed relative to
// those containers (true when it paired any): a link whose text was rewritten and that moved with
// its list still pairs with its old self instead of counting as one missing and one extra element.
bool pair_orphans(const PreparedSide& es, const PreparedSide& ds, Pairing& pairing) {
  const Side& expected = *es.side;
  const Side& delivered = *ds.side;
  // A painted container none of whose content is paired: a cell whose content was removed, or
  // replaced by something else.
  const auto holds_no_pair = [](const Side& side, const std::vector<int>& paired, int node) {
    const Node& n = side.nodes[static_cast<std::size_t>(node)];
    if (n.kind != Kind::kContainer || !n.visual) return false;
    std::vector<int> stack(n.children.begin(), n.children.end());
    while (!stack.empty()) {
      const int c = stack.back();
      stack.pop_back();
      if (paired[static_cast<std::size_t>(c)] >= 0) return false;
      for (int g : side.nodes[static_cast<std::size_t>(c)].children) stack.push_back(g);
    }
    return true;
  };
  std::unordered_map<int, std::vector<int>> orphans_by_holder;
  for (std::size_t i = 0; i < delivered.nodes.size(); ++i) {
    if (pairing.delivered_to_expected[i] >= 0) continue;
    if (!ds.nodes[i].content &&
        !holds_no_pair(delivered, pairing.delivered_to_expected, static_cast<int>(i))) {
      continue;
    }
    const int holder =
        paired_ancestor(delivered, pairing.delivered_to_expected, static_cast<int>(i));
    if (holder >= 0) orphans_by_holder[holder].push_back(static_cast<int>(i));
  }
  // A painted container whose content was all removed (a table cell emptied) is left as a plain
  // box on the page: it is the same cell, found in the same place.
  const auto emptied = [&](int node) {
    return holds_no_pair(expected, pairing.expected_to_delivered, node);
  };
  std::vector<Candidate> candidates;
  for (std::size_t i = 0; i < expected.nodes.size(); ++i) {
    if (pairing.expected_to_delivered[i] >= 0) continue;
    const bool empty_container = !es.nodes[i].content && emptied(static_cast<int>(i));
    if (!es.nodes[i].content && !empty_container) continue;
    const int holder =
        paired_ancestor(expected, pairing.expected_to_delivered, static_cast<int>(i));
    if (holder < 0) continue;
    const int delivered_holder = pairing.expected_to_delivered[static_cast<std::size_t>(holder)];
    const auto it = orphans_by_holder.find(delivered_holder);
    if (it == orphans_by_holder.end()) continue;
    const PreparedNode& eh = es.nodes[static_cast<std::size_t>(holder)];
    const PreparedNode& dh = ds.nodes[static_cast<std::size_t>(delivered_holder)];
    const double dx = dh.box.x - eh.box.x;
    const double dy = dh.box.y - eh.box.y;
    const PreparedNode& e = es.nodes[i];
    for (int di : it->second) {
      const PreparedNode& d = ds.nodes[static_cast<std::size_t>(di)];
      const Node& en = expected.nodes[i];
      const Node& dn = delivered.nodes[static_cast<std::size_t>(di)];
      if (told_apart(en, dn, e, d)) continue;
      if (empty_container != !d.content) {
        // Only a box left empty on the page meets an emptied container from the other kind.
        if (!empty_container || dn.kind != Kind::kBox || !dn.visual || !d.text.empty()) continue;
      }
      if (empty_container) {
        const double geo = geometry_score(e, d, dx, dy);
        // A box that kept its fill but shrank as its content went (a chip left with its icon)
        // is still the same box, though it overlaps its old self less. The fill must show: a
        // box as white as the page behind it shows nothing that tells it is that one.
        const bool same_fill =
            e.boxed && d.boxed && colour_closeness(e.background, d.background) >= 0.9;
        if (geo >= 0.6 || (same_fill && geo >= 0.4)) {
          candidates.push_back({0.3 + 0.7 * geo, static_cast<int>(i), di});
        }
        continue;
      }
      if (kind_compatibility(en.kind, dn.kind) <= 0 ||
          !controls_agree(expected, delivered, pairing, static_cast<int>(i), di)) {
        continue;
      }
      const double ts = e.text.empty() && d.text.empty()
                            ? 1.0
                            : similarity(e.text, e.text_bigrams, d.text, d.text_bigrams);
      if (ts < 0.5 && !same_look(en, dn, e, d)) continue;
      double geo = geometry_score(e, d, dx, dy);
      if (en.kind == Kind::kText && dn.kind == Kind::kText) {
        geo = std::max(geo, text_run_geometry(e, d, dx, dy));
      }
      const double score = 0.3 * ts + 0.7 * geo;
      if (score >= 0.3) candidates.push_back({score, static_cast<int>(i), di});
    }
  }
  return !greedy(candidates, pairing).empty();
}

// Words that repeat on a page ("Resources" over two footer columns, "Edit" in every row) are
// paired by place first. Once containers are paired, a delivered element belongs to the design
// container its own container corresponds to: when a removed column lets the next one's title
// slide into the removed one's place, the title goes back to the unpaired element with the same
// words in the column that does correspond.
void rehome_repeated_texts(const PreparedSide& es, const PreparedSide& ds, Pairing& pairing) {
  const Side& expected = *es.side;
  const Side& delivered = *ds.side;
  std::unordered_map<int, std::vector<int>> unpaired_by_holder;
  for (std::size_t i = 0; i < expected.nodes.size(); ++i) {
    if (!es.nodes[i].content || es.nodes[i].text.empty() || pairing.expected_to_delivered[i] >= 0)
      continue;
    const int holder =
        paired_ancestor(expected, pairing.expected_to_delivered, static_cast<int>(i));
    if (holder >= 0) unpaired_by_holder[holder].push_back(static_cast<int>(i));
  }
  if (unpaired_by_holder.empty()) return;
  for (std::size_t i = 0; i < expected.nodes.size(); ++i) {
    const int di = pairing.expected_to_delivered[i];
    if (di < 0 || !es.nodes[i].content || es.nodes[i].text.empty()) continue;
    // The first paired ancestor that does not correspond: the cell and its wrapper may have
    // paired through the very text that slid in, while the row, paired by its other texts, tells.
    int holder = -1;
    for (int a = delivered.nodes[static_cast<std::size_t>(di)].parent; a >= 0;
         a = delivered.nodes[static_cast<std::size_t>(a)].parent) {
      const int ea = pairing.delivered_to_expected[static_cast<std::size_t>(a)];
      if (ea < 0) continue;
      if (!is_under(expected, static_cast<int>(i), ea)) {
        holder = ea;
        break;
      }
    }
    if (holder < 0) continue;
    const auto it = unpaired_by_holder.find(holder);
    if (it == unpaired_by_holder.end()) continue;
    for (int& other : it->second) {
      if (other < 0 || es.nodes[static_cast<std::size_t>(other)].text != es.nodes[i].text) continue;
      pairing.expected_to_delivered[static_cast<std::size_t>(other)] = di;
      pairing.delivered_to_expected[static_cast<std::size_t>(di)] = other;
      pairing.score[static_cast<std::size_t>(other)] = pairing.score[i];
      pairing.expected_to_delivered[i] = -1;
      pairing.score[i] = 0;
      other = -1;
      break;
    }
  }
}

// A container paired by place alone (a card whose slot another card took, the first one of a
// row removed) holds none of its words in its partner, while a sibling left without a partner
// finds its words there: that sibling is the partner's counterpart. The contents paired by place
// across the two (like icons, rewritten words) are undone for the later passes to pair inside
// the containers that correspond.
void repair_containers_by_words(const PreparedSide& es, const PreparedSide& ds, Pairing& pairing) {
  const Side& expected = *es.side;
  const Side& delivered = *ds.side;
  // Texts paired with like words: the pairs that tell which containers correspond. Undoing the
  // pairs below never touches them.
  std::vector<std::pair<int, int>> word_pairs;
  for (std::size_t i = 0; i < expected.nodes.size(); ++i) {
    const int di = pairing.expected_to_delivered[i];
    const PreparedNode& e = es.nodes[i];
    if (di < 0 || !e.content || e.text.empty()) continue;
    const PreparedNode& d = ds.nodes[static_cast<std::size_t>(di)];
    if (similarity(e.text, e.text_bigrams, d.text, d.text_bigrams) >= 0.5) {
      word_pairs.emplace_back(static_cast<int>(i), di);
    }
  }
  if (word_pairs.empty()) return;
  const auto words_in = [&](int e_root, int d_root) {
    int count = 0;
    for (const auto& [e, d] : word_pairs) {
      if (is_under(expected, e, e_root) && is_under(delivered, d, d_root)) ++count;
    }
    return count;
  };
  for (std::size_t i = 0; i < expected.nodes.size(); ++i) {
    const int di = pairing.expected_to_delivered[i];
    const int parent = expected.nodes[i].parent;
    if (di < 0 || es.nodes[i].content || parent < 0 || words_in(static_cast<int>(i), di) > 0) {
      continue;
    }
    int best = -1;
    int best_words = 0;
    for (int s : expected.nodes[static_cast<std::size_t>(parent)].children) {
      if (s == static_cast<int>(i) || es.nodes[static_cast<std::size_t>(s)].content ||
          pairing.expected_to_delivered[static_cast<std::size_t>(s)] >= 0) {
        continue;
      }
      const int words = words_in(s, di);
      if (words > best_words) {
        best_words = words;
        best = s;
      }
    }
    if (best < 0) continue;
    for (std::size_t k = 0; k < expected.nodes.size(); ++k) {
      const int dk = pairing.expected_to_delivered[k];
      if (dk < 0 || !is_under(expected, static_cast<int>(k), static_cast<int>(i)) ||
          !is_under(delivered, dk, di)) {
        continue;
      }
      pairing.expected_to_delivered[k] = -1;
      pairing.delivered_to_expected[static_cast<std::size_t>(dk)] = -1;
      pairing.score[k] = 0;
    }
    pairing.expected_to_delivered[static_cast<std::size_t>(best)] = di;
    pairing.delivered_to_expected[static_cast<std::size_t>(di)] = best;
    pairing.score[static_cast<std::size_t>(best)] = pairing.score[i];
    pairing.expected_to_delivered[i] = -1;
    pairing.score[i] = 0;
  }
}

// The texts a paired holder holds, its own: those whose nearest paired holder it is (a design
// may wrap some of a grid's items in a group of their own), in reading order, row by row.
std::unordered_map<int, std::vector<int>> texts_by_holder(const PreparedSide& side,
                                                          const std::vector<int>& paired) {
  std::unordered_map<int, std::vector<int>> out;
  for (std::size_t i = 0; i < side.nodes.size(); ++i) {
    if (!side.nodes[i].content || side.nodes[i].text.empty()) continue;
    const int holder = paired_ancestor(*side.side, paired, static_cast<int>(i));
    if (holder >= 0) out[holder].push_back(static_cast<int>(i));
  }
  const auto at = [&](int i) -> const PreparedNode& {
    return side.nodes[static_cast<std::size_t>(i)];
  };
  for (auto& [holder, items] : out) {
    std::sort(items.begin(), items.end(), [&](int a, int b) {
      return at(a).cy != at(b).cy ? at(a).cy < at(b).cy : a < b;
    });
    // A row runs on while the middles stay within half the height of the row's first item.
    std::vector<std::pair<int, int>> by_row;  // (row, item)
    int row = 0;
    double row_middle = items.empty() ? 0 : at(items.front()).cy;
    double row_reach = items.empty() ? 0 : at(items.front()).box.height / 2;
    for (const int item : items) {
      if (at(item).cy - row_middle > row_reach) {
        ++row;
        row_middle = at(item).cy;
        row_reach = at(item).box.height / 2;
      }
      by_row.emplace_back(row, item);
    }
    std::sort(by_row.begin(), by_row.end(), [&](const auto& a, const auto& b) {
      if (a.first != b.first) return a.first < b.first;
      return at(a.second).cx != at(b.second).cx ? at(a.second).cx < at(b.second).cx
                                                : a.second < b.second;
    });
    for (std::size_t k = 0; k < items.size(); ++k) items[k] = by_row[k].second;
  }
  return out;
}

// The pairs of positions of the longest run of equal texts found in order in both lists.
std::vector<std::pair<std::size_t, std::size_t>> common_run(const PreparedSide& es,
                                                            const std::vector<int>& a,
                                                            const PreparedSide& ds,
                                                            const std::vector<int>& b) {
  const std::size_t n = a.size();
  const std::size_t m = b.size();
  std::vector<std::vector<int>> longest(n + 1, std::vector<int>(m + 1, 0));
  const auto same = [&](std::size_t i, std::size_t j) {
    return es.nodes[static_cast<std::size_t>(a[i])].text ==
           ds.nodes[static_cast<std::size_t>(b[j])].text;
  };
  for (std::size_t i = n; i-- > 0;) {
    for (std::size_t j = m; j-- > 0;) {
      longest[i][j] = same(i, j) ? longest[i + 1][j + 1] + 1
                                 : std::max(longest[i + 1][j], longest[i][j + 1]);
    }
  }
  std::vector<std::pair<std::size_t, std::size_t>> run;
  for (std::size_t i = 0, j = 0; i < n && j < m;) {
    if (same(i, j)) {
      run.emplace_back(i++, j++);
    } else if (longest[i + 1][j] >= longest[i][j + 1]) {
      ++i;
    } else {
      ++j;
    }
  }
  return run;
}

// Texts in a row or a grid (the days of a month, the pages of a pager) keep the order they stand
// in. When one is left out, those after it each slide into the place of the one before, and a
// short number there is one figure off the one that sat there: pairing by place would pair every
// day after the gap with its neighbour. Within two paired holders, the longest run of like words standing in the same
// order on both sides pairs word for word; a pair of other words gives way to it, and what is
// left over (the day left out, a day rewritten) is for the later passes.
constexpr std::size_t kMostItemsInOrder = 400;

void pair_items_in_order(const PreparedSide& es, const PreparedSide& ds, Pairing& pairing) {
  const auto e_items = texts_by_holder(es, pairing.expected_to_delivered);
  const auto d_items = texts_by_holder(ds, pairing.delivered_to_expected);
  const auto words_of = [](const PreparedSide& side, int i) -> const std::u32string& {
    return side.nodes[static_cast<std::size_t>(i)].text;
  };
  for (const auto& [holder, items] : e_items) {
    const int d_holder = pairing.expected_to_delivered[static_cast<std::size_t>(holder)];
    const auto found = d_items.find(d_holder);
    if (found == d_items.end()) continue;
    const std::vector<int>& others = found->second;
    if (items.size() < 3 || others.size() < 3 || items.size() > kMostItemsInOrder ||
        others.size() > kMostItemsInOrder) {
      continue;
    }
    const PreparedNode& eh = es.nodes[static_cast<std::size_t>(holder)];
    const PreparedNode& dh = ds.nodes[static_cast<std::size_t>(d_holder)];
    for (const auto& [i, j] : common_run(es, items, ds, others)) {
      const int e = items[i];
      const int d = others[j];
      const int e_partner = pairing.expected_to_delivered[static_cast<std::size_t>(e)];
      const int d_partner = pairing.delivered_to_expected[static_cast<std::size_t>(d)];
      if (e_partner == d) continue;
      // Only pairs of other words give way: a text paired with its own words elsewhere stays.
      if (e_partner >= 0 && words_of(ds, e_partner) == words_of(es, e)) continue;
      if (d_partner >= 0 && words_of(es, d_partner) == words_of(ds, d)) continue;
      const Node& en = es.side->nodes[static_cast<std::size_t>(e)];
      const Node& dn = ds.side->nodes[static_cast<std::size_t>(d)];
      if (told_apart(en, dn, es.nodes[static_cast<std::size_t>(e)],
                     ds.nodes[static_cast<std::size_t>(d)])) {
        continue;
      }
      if (e_partner >= 0) pairing.delivered_to_expected[static_cast<std::size_t>(e_partner)] = -1;
      if (d_partner >= 0) {
        pairing.expected_to_delivered[static_cast<std::size_t>(d_partner)] = -1;
        pairing.score[static_cast<std::size_t>(d_partner)] = 0;
      }
      pairing.expected_to_delivered[static_cast<std::size_t>(e)] = d;
      pairing.delivered_to_expected[static_cast<std::size_t>(d)] = e;
      pairing.score[static_cast<std::size_t>(e)] =
          content_score(es, ds, e, d, dh.box.x - eh.box.x, dh.box.y - eh.box.y);
    }
  }
}

// Pairs two elements left over once the scored passes are done: a pair by elimination, as sure
// as a weak score.
void pair_as_leftovers(Pairing& pairing, int e, int d) {
  pairing.expected_to_delivered[static_cast<std::size_t>(e)] = d;
  pairing.delivered_to_expected[static_cast<std::size_t>(d)] = e;
  pairing.score[static_cast<std::size_t>(e)] = 0.3;
}

// Two paired expected elements exchange their delivered partners (and their scores).
void swap_partners(Pairing& pairing, int ea, int eb) {
  const int da = pairing.expected_to_delivered[static_cast<std::size_t>(ea)];
  const int db = pairing.expected_to_delivered[static_cast<std::size_t>(eb)];
  pairing.expected_to_delivered[static_cast<std::size_t>(ea)] = db;
  pairing.expected_to_delivered[static_cast<std::size_t>(eb)] = da;
  pairing.delivered_to_expected[static_cast<std::size_t>(da)] = eb;
  pairing.delivered_to_expected[static_cast<std::size_t>(db)] = ea;
  std::swap(pairing.score[static_cast<std::size_t>(ea)], pairing.score[static_cast<std::size_t>(eb)]);
}

// The same words twice under one parent (a footer column titled as one of its links): the page's
// words pair with the one they are set like, not the one nearer by place, when the other is
// left without a counterpart. How they are set: weight, size, colour, decoration.
void give_repeated_words_to_their_look(const PreparedSide& es, const PreparedSide& ds,
                                       Pairing& pairing) {
  const Side& expected = *es.side;
  const Side& delivered = *ds.side;
  const auto unlike = [&](int e, int d) {
    int count = 0;
    for (const char* key : {"font-weight", "font-size", "color", "text-decoration"}) {
      const auto a = expected.nodes[static_cast<std::size_t>(e)].style.find(key);
      const auto b = delivered.nodes[static_cast<std::size_t>(d)].style.find(key);
      const std::string va =
          a == expected.nodes[static_cast<std::size_t>(e)].style.end() ? "" : a->second;
      const std::string vb =
          b == delivered.nodes[static_cast<std::size_t>(d)].style.end() ? "" : b->second;
      if (!va.empty() && !vb.empty() && va != vb) ++count;
    }
    return count;
  };
  for (std::size_t i = 0; i < expected.nodes.size(); ++i) {
    const int d = pairing.expected_to_delivered[i];
    if (d < 0 || es.nodes[i].text.empty() ||
        es.nodes[i].text != ds.nodes[static_cast<std::size_t>(d)].text)
      continue;
    const int parent = expected.nodes[i].parent;
    if (parent < 0) continue;
    for (int other : expected.nodes[static_cast<std::size_t>(parent)].children) {
      if (other == static_cast<int>(i) ||
          pairing.expected_to_delivered[static_cast<std::size_t>(other)] >= 0 ||
          es.nodes[static_cast<std::size_t>(other)].text != es.nodes[i].text ||
          expected.nodes[static_cast<std::size_t>(other)].kind != expected.nodes[i].kind) {
        continue;
      }
      if (unlike(other, d) < unlike(static_cast<int>(i), d)) {
        pairing.expected_to_delivered[i] = -1;
        pairing.expected_to_delivered[static_cast<std::size_t>(other)] = d;
        pairing.delivered_to_expected[static_cast<std::size_t>(d)] = other;
        pairing.score[static_cast<std::size_t>(other)] = pairing.score[i];
        pairing.score[i] = 0;
        break;
      }
    }
  }
}

// Containers nest alike on both sides: a design container does not pair with a box inside the
// counterpart of something it holds. Where two boxes' pairs are crossed (a section paired with
// the card it holds and the card with the section), they are exchanged when both then fit
// better; otherwise the outer pair is undone (a design group of two footer columns paired with
// the list inside one of the page's columns, which holds a few of the group's links).
// How far the paired content inside an element moved, by the median of its pairs; 0 without any.
void content_shift(const PreparedSide& es, const PreparedSide& ds, const Pairing& pairing,
                   int node, double& dx, double& dy) {
  std::vector<double> xs;
  std::vector<double> ys;
  std::vector<int> stack = es.side->nodes[static_cast<std::size_t>(node)].children;
  while (!stack.empty()) {
    const int n = stack.back();
    stack.pop_back();
    const int d = pairing.expected_to_delivered[static_cast<std::size_t>(n)];
    if (d >= 0 && es.nodes[static_cast<std::size_t>(n)].content) {
      xs.push_back(ds.nodes[static_cast<std::size_t>(d)].box.x -
                   es.nodes[static_cast<std::size_t>(n)].box.x);
      ys.push_back(ds.nodes[static_cast<std::size_t>(d)].box.y -
                   es.nodes[static_cast<std::size_t>(n)].box.y);
    }
    for (int c : es.side->nodes[static_cast<std::size_t>(n)].children) stack.push_back(c);
  }
  if (xs.empty()) return;
  std::nth_element(xs.begin(), xs.begin() + static_cast<std::ptrdiff_t>(xs.size() / 2), xs.end());
  std::nth_element(ys.begin(), ys.begin() + static_cast<std::ptrdiff_t>(ys.size() / 2), ys.end());
  dx = xs[xs.size() / 2];
  dy = ys[ys.size() / 2];
}

void drop_inverted_containers(const PreparedSide& es, const PreparedSide& ds, Pairing& pairing) {
  const Side& expected = *es.side;
  const Side& delivered = *ds.side;
  for (std::size_t i = 0; i < expected.nodes.size(); ++i) {
    const int d = pairing.expected_to_delivered[i];
    if (d < 0 || es.nodes[i].content) continue;
    for (int a = delivered.nodes[static_cast<std::size_t>(d)].parent; a >= 0;
         a = delivered.nodes[static_cast<std::size_t>(a)].parent) {
      const int held = pairing.delivered_to_expected[static_cast<std::size_t>(a)];
      if (held < 0 || !is_under(expected, held, static_cast<int>(i))) continue;
      // Both boxes are held against where the content they hold went (the rows below a taller
      // one moved down with it), not where they stood.
      double dx = 0;
      double dy = 0;
      content_shift(es, ds, pairing, held, dx, dy);
      const auto fit = [&](int e, int dn) {
        return geometry_score(es.nodes[static_cast<std::size_t>(e)],
                              ds.nodes[static_cast<std::size_t>(dn)], dx, dy);
      };
      const int e = static_cast<int>(i);
      // Nesting alike is worth a little fit: a wrapper and the box it holds may have traded
      // sizes (a row grown taller by its words is as tall as its holder was).
      constexpr double kNestedFit = 0.9;
      // A design's group is no box of its own (its layers' extent): no place to fit better.
      if (expected.nodes[i].type != "GROUP" &&
          expected.nodes[static_cast<std::size_t>(held)].type != "GROUP" &&
          fit(e, a) + fit(held, d) > kNestedFit * (fit(e, d) + fit(held, a))) {
        swap_partners(pairing, e, held);
      } else {
        pairing.expected_to_delivered[i] = -1;
        pairing.delivered_to_expected[static_cast<std::size_t>(d)] = -1;
        pairing.score[i] = 0;
      }
      break;
    }
  }
}

// Where a text's words stand along its line: a text box wider than its words (a designer's
// fixed-width text) holds them at its start, its centre or its end as it aligns them.
double words_x(const Node& node, const Box& box) {
  if (node.kind != Kind::kText) return box.x;
  const auto align = node.style.find("text-align");
  const std::string how = align == node.style.end() ? "left" : align->second;
  if (how == "center") return box.x + box.width / 2;
  if (how == "right" || how == "end") return box.x + box.width;
  return box.x;
}

// Like texts side by side in one container ("Approve" twice in a footer column, the dots between
// a post's author, date and reading time) keep their order: an item inserted above them pushes
// both down, and pairing by place alone would cross them, the first with the second. Crossed pairs
// of the same words under the same parents are uncrossed, in the order their words stand; under
// different parents, each goes where more of its paired siblings went.
void uncross_repeated_texts(const PreparedSide& es, const PreparedSide& ds, Pairing& pairing) {
  const Side& expected = *es.side;
  const Side& delivered = *ds.side;
  std::unordered_map<std::u32string, std::vector<int>> by_text;
  for (std::size_t i = 0; i < expected.nodes.size(); ++i) {
    if (pairing.expected_to_delivered[i] < 0 || !es.nodes[i].content || es.nodes[i].text.empty())
      continue;
    by_text[es.nodes[i].text].push_back(static_cast<int>(i));
  }
  // How many of an element's paired siblings have their counterparts beside `d`.
  const auto agreement = [&](int e, int d) {
    const int parent = expected.nodes[static_cast<std::size_t>(e)].parent;
    const int d_parent = delivered.nodes[static_cast<std::size_t>(d)].parent;
    if (parent < 0 || d_parent < 0) return 0;
    int count = 0;
    for (int s : expected.nodes[static_cast<std::size_t>(parent)].children) {
      const int ds_index = pairing.expected_to_delivered[static_cast<std::size_t>(s)];
      if (s == e || ds_index < 0 || es.nodes[static_cast<std::size_t>(s)].text == es.nodes[static_cast<std::size_t>(e)].text)
        continue;
      if (delivered.nodes[static_cast<std::size_t>(ds_index)].parent == d_parent) ++count;
    }
    return count;
  };
  const auto before = [](const PreparedSide& side, int a, int b) {
    const Box& ab = side.nodes[static_cast<std::size_t>(a)].box;
    const Box& bb = side.nodes[static_cast<std::size_t>(b)].box;
    return ab.y + 1 < bb.y ||
           (std::fabs(ab.y - bb.y) <= 1 && words_x(side.side->nodes[static_cast<std::size_t>(a)], ab) <
                                               words_x(side.side->nodes[static_cast<std::size_t>(b)], bb));
  };
  for (auto& [text, nodes] : by_text) {
    if (nodes.size() < 2 || nodes.size() > 64) continue;
    for (std::size_t a = 0; a < nodes.size(); ++a) {
      for (std::size_t b = a + 1; b < nodes.size(); ++b) {
        const int ea = nodes[a];
        const int eb = nodes[b];
        const int da = pairing.expected_to_delivered[static_cast<std::size_t>(ea)];
        const int db = pairing.expected_to_delivered[static_cast<std::size_t>(eb)];
        if (ds.nodes[static_cast<std::size_t>(da)].text != ds.nodes[static_cast<std::size_t>(db)].text)
          continue;
        if (expected.nodes[static_cast<std::size_t>(ea)].parent !=
                expected.nodes[static_cast<std::size_t>(eb)].parent ||
            delivered.nodes[static_cast<std::size_t>(da)].parent !=
                delivered.nodes[static_cast<std::size_t>(db)].parent) {
          // In different groups (two form fields with the same placeholder): each goes with the
          // group its neighbours went to.
          const int now = agreement(ea, da) + agreement(eb, db);
          if (agreement(ea, db) + agreement(eb, da) > now) swap_partners(pairing, ea, eb);
          continue;
        }
        const bool e_order = before(es, ea, eb);
        const bool d_order = before(ds, da, db);
        const bool e_reverse = before(es, eb, ea);
        const bool d_reverse = before(ds, db, da);
        if ((e_order && d_reverse) || (e_reverse && d_order)) swap_partners(pairing, ea, eb);
      }
    }
  }
}

// Two texts of one parent paired crosswise, each with the other's exact words (short labels on a
// grid whose spacing changed: "Sa" found where "Su" was), exchange their partners.
void exchange_crossed_words(const PreparedSide& es, const PreparedSide& ds, Pairing& pairing) {
  const Side& expected = *es.side;
  const Side& delivered = *ds.side;
  for (const Node& parent : expected.nodes) {
    if (parent.children.size() < 2 || parent.children.size() > 64) continue;
    for (std::size_t a = 0; a < parent.children.size(); ++a) {
      for (std::size_t b = a + 1; b < parent.children.size(); ++b) {
        const int ea = parent.children[a];
        const int eb = parent.children[b];
        const int da = pairing.expected_to_delivered[static_cast<std::size_t>(ea)];
        const int db = pairing.expected_to_delivered[static_cast<std::size_t>(eb)];
        if (da < 0 || db < 0 || delivered.nodes[static_cast<std::size_t>(da)].parent !=
                                    delivered.nodes[static_cast<std::size_t>(db)].parent) {
          continue;
        }
        const std::u32string& ta = es.nodes[static_cast<std::size_t>(ea)].text;
        const std::u32string& tb = es.nodes[static_cast<std::size_t>(eb)].text;
        if (ta.empty() || ta == tb || ta == ds.nodes[static_cast<std::size_t>(da)].text) continue;
        if (ta == ds.nodes[static_cast<std::size_t>(db)].text &&
            tb == ds.nodes[static_cast<std::size_t>(da)].text) {
          swap_partners(pairing, ea, eb);
        }
      }
    }
  }
}

// A text paired with other words (a rewrite) by the drift of its neighbourhood goes to the
// unpaired text that sits where the pair's parents put it instead, in the design container its
// delivered parent pairs with: in a list that lost an item and had another rewritten, the
// rewritten item is the one in the rewritten one's place within the list, wherever the list as
// a whole went.
void repair_rewrites_by_parent(const PreparedSide& es, const PreparedSide& ds, Pairing& pairing) {
  const Side& expected = *es.side;
  const Side& delivered = *ds.side;
  for (std::size_t i = 0; i < expected.nodes.size(); ++i) {
    const int di = pairing.expected_to_delivered[i];
    const PreparedNode& e = es.nodes[i];
    if (di < 0 || !e.content || e.text.empty()) continue;
    const PreparedNode& d = ds.nodes[static_cast<std::size_t>(di)];
    if (d.text.empty() || similarity(e.text, e.text_bigrams, d.text, d.text_bigrams) >= 0.5) continue;
    // The design container the delivered text's own container pairs with: the text's parent, or
    // another container when the drift paired it across (a grid item removed, the next one moved
    // into its slot with its words rewritten).
    const int d_parent = delivered.nodes[static_cast<std::size_t>(di)].parent;
    if (d_parent < 0) continue;
    const int parent = pairing.delivered_to_expected[static_cast<std::size_t>(d_parent)];
    if (parent < 0) continue;
    const double dx = ds.nodes[static_cast<std::size_t>(d_parent)].box.x -
                      es.nodes[static_cast<std::size_t>(parent)].box.x;
    const double dy = ds.nodes[static_cast<std::size_t>(d_parent)].box.y -
                      es.nodes[static_cast<std::size_t>(parent)].box.y;
    const auto fit = [&](int ei) {
      const PreparedNode& n = es.nodes[static_cast<std::size_t>(ei)];
      return std::max(geometry_score(n, d, dx, dy), text_run_geometry(n, d, dx, dy));
    };
    const double own = fit(static_cast<int>(i));
    int best = -1;
    double best_fit = own + 0.1;
    for (int s : expected.nodes[static_cast<std::size_t>(parent)].children) {
      const PreparedNode& sn = es.nodes[static_cast<std::size_t>(s)];
      if (pairing.expected_to_delivered[static_cast<std::size_t>(s)] >= 0 || sn.text.empty() ||
          !same_look(expected.nodes[static_cast<std::size_t>(s)],
                     delivered.nodes[static_cast<std::size_t>(di)], sn, d)) {
        continue;
      }
      const double f = fit(s);
      if (f > best_fit) {
        best_fit = f;
        best = s;
      }
    }
    if (best < 0) continue;
    pairing.expected_to_delivered[i] = -1;
    pairing.expected_to_delivered[static_cast<std::size_t>(best)] = di;
    pairing.delivered_to_expected[static_cast<std::size_t>(di)] = best;
    pairing.score[static_cast<std::size_t>(best)] = pairing.score[i];
    pairing.score[i] = 0;
  }
}

// Like shapes side by side in one row (the connector lines of a stepper) keep their order too:
// when a step before them is left out they all shift along, and pairing by place alone would
// cross them, the first with the second. Crossed pairs of like shapes under one pair of parents
// are uncrossed. A group drawn without a layout (a stack of overlapping avatars) orders its like
// shapes along the line they stand on.
void uncross_like_shapes(const PreparedSide& es, const PreparedSide& ds, Pairing& pairing) {
  const Side& expected = *es.side;
  const Side& delivered = *ds.side;
  const auto like = [](const Box& a, const Box& b) {
    return std::fabs(a.width - b.width) <= 0.2 * std::max(a.width, b.width) &&
           std::fabs(a.height - b.height) <= 0.2 * std::max(a.height, b.height);
  };
  for (const Node& parent : expected.nodes) {
    // A group of the design's own that the page has no box for (a step and the line after it
    // grouped) stands for its layers: they are items of the parent's row too.
    std::vector<int> shapes;
    std::vector<int> items(parent.children.rbegin(), parent.children.rend());
    while (!items.empty()) {
      const int c = items.back();
      items.pop_back();
      const Node& item = expected.nodes[static_cast<std::size_t>(c)];
      if (item.type == "GROUP" && pairing.expected_to_delivered[static_cast<std::size_t>(c)] < 0) {
        items.insert(items.end(), item.children.rbegin(), item.children.rend());
        continue;
      }
      if (pairing.expected_to_delivered[static_cast<std::size_t>(c)] >= 0 &&
          es.nodes[static_cast<std::size_t>(c)].content &&
          es.nodes[static_cast<std::size_t>(c)].text.empty()) {
        shapes.push_back(c);
      }
    }
    if (shapes.size() < 2 || shapes.size() > 64) continue;
    // Order along the row or the column the parent lays its items out in; without a layout,
    // along the line the shapes spread over most, between shapes standing on one line.
    const auto direction = parent.style.find("flex-direction");
    const bool declared = direction != parent.style.end();
    bool row = declared && direction->second.starts_with("row");
    if (!declared) {
      double low_x = 1e18, high_x = -1e18, low_y = 1e18, high_y = -1e18;
      for (int c : shapes) {
        const Box& b = es.nodes[static_cast<std::size_t>(c)].box;
        low_x = std::min(low_x, b.x + b.width / 2);
        high_x = std::max(high_x, b.x + b.width / 2);
        low_y = std::min(low_y, b.y + b.height / 2);
        high_y = std::max(high_y, b.y + b.height / 2);
      }
      row = high_x - low_x >= high_y - low_y;
    }
    const auto before = [row](const Box& a, const Box& b) {
      return row ? a.x + a.width / 2 < b.x + b.width / 2 : a.y + a.height / 2 < b.y + b.height / 2;
    };
    const auto one_line = [row](const Box& a, const Box& b) {
      return row ? std::min(a.y + a.height, b.y + b.height) > std::max(a.y, b.y)
                 : std::min(a.x + a.width, b.x + b.width) > std::max(a.x, b.x);
    };
    for (std::size_t a = 0; a < shapes.size(); ++a) {
      for (std::size_t b = a + 1; b < shapes.size(); ++b) {
        const int ea = shapes[a];
        const int eb = shapes[b];
        const int da = pairing.expected_to_delivered[static_cast<std::size_t>(ea)];
        const int db = pairing.expected_to_delivered[static_cast<std::size_t>(eb)];
        const Box& ba = es.nodes[static_cast<std::size_t>(ea)].box;
        const Box& bb = es.nodes[static_cast<std::size_t>(eb)].box;
        if (delivered.nodes[static_cast<std::size_t>(da)].parent !=
                delivered.nodes[static_cast<std::size_t>(db)].parent ||
            expected.nodes[static_cast<std::size_t>(ea)].kind !=
                expected.nodes[static_cast<std::size_t>(eb)].kind ||
            !like(ba, bb) || (!declared && !one_line(ba, bb))) {
          continue;
        }
        const Box& pa = ds.nodes[static_cast<std::size_t>(da)].box;
        const Box& pb = ds.nodes[static_cast<std::size_t>(db)].box;
        if (before(ba, bb) == before(pa, pb) && before(bb, ba) == before(pb, pa)) continue;
        // Uncrossed, each must still be able to be the other's counterpart.
        const auto apart = [&](int e, int d) {
          return told_apart(expected.nodes[static_cast<std::size_t>(e)],
                            delivered.nodes[static_cast<std::size_t>(d)],
                            es.nodes[static_cast<std::size_t>(e)],
                            ds.nodes[static_cast<std::size_t>(d)]);
        };
        if (apart(ea, db) || apart(eb, da)) continue;
        swap_partners(pairing, ea, eb);
      }
    }
  }
}

// A pair made by place alone (no text) is undone when either element sits under another
// container than the one its counterpart's nearest paired ancestor corresponds to: after a
// removed row, the icon of the row below would otherwise pair with the removed row's icon in
// the same place (its own row paired by its text with the design's next row). pair_orphans
// pairs them again, inside the containers that do correspond.
//
// The same holds further up: in a table whose last column holds only like icon buttons, the
// cells pair through the icons they hold, so a cell and its icon agree with each other while
// both sit a row off; the rows, paired by their texts, tell. A place-only pair must agree with
// every paired ancestor, and a container paired only through place-only pairs with its nearest
// one; the rows' pairs come first, and pair_orphans and a second container pass pair the rest.
void drop_stray_pairs(const PreparedSide& es, const PreparedSide& ds, Pairing& pairing) {
  const Side& expected = *es.side;
  const Side& delivered = *ds.side;
  // Containers holding a pair made by text: those pairs are sure.
  std::vector<bool> holds_text(expected.nodes.size(), false);
  for (std::size_t i = 0; i < expected.nodes.size(); ++i) {
    if (pairing.expected_to_delivered[i] < 0 || !es.nodes[i].content || es.nodes[i].text.empty())
      continue;
    for (int a = expected.nodes[i].parent; a >= 0 && !holds_text[static_cast<std::size_t>(a)];
         a = expected.nodes[static_cast<std::size_t>(a)].parent) {
      holds_text[static_cast<std::size_t>(a)] = true;
    }
  }
  const auto agrees = [&](int ei, int di, bool every_ancestor) {
    for (int a = expected.nodes[static_cast<std::size_t>(ei)].parent; a >= 0;
         a = expected.nodes[static_cast<std::size_t>(a)].parent) {
      const int da = pairing.expected_to_delivered[static_cast<std::size_t>(a)];
      if (da < 0) continue;
      if (!is_under(delivered, di, da)) return false;
      if (!every_ancestor) break;
    }
    for (int a = delivered.nodes[static_cast<std::size_t>(di)].parent; a >= 0;
         a = delivered.nodes[static_cast<std::size_t>(a)].parent) {
      const int ea = pairing.delivered_to_expected[static_cast<std::size_t>(a)];
      if (ea < 0) continue;
      if (!is_under(expected, ei, ea)) return false;
      if (!every_ancestor) break;
    }
    return true;
  };
  const auto drop = [&](std::size_t i) {
    const int di = pairing.expected_to_delivered[i];
    pairing.expected_to_delivered[i] = -1;
    pairing.delivered_to_expected[static_cast<std::size_t>(di)] = -1;
    pairing.score[i] = 0;
  };
  // Containers first, outermost first (tree order), so a wrong cell does not vouch for its icon.
  for (std::size_t i = 0; i < expected.nodes.size(); ++i) {
    const int di = pairing.expected_to_delivered[i];
    if (di < 0 || es.nodes[i].content || holds_text[i]) continue;
    if (!agrees(static_cast<int>(i), di, false)) drop(i);
  }
  for (std::size_t i = 0; i < expected.nodes.size(); ++i) {
    const int di = pairing.expected_to_delivered[i];
    if (di < 0 || !es.nodes[i].content || !es.nodes[i].text.empty()) continue;
    const int ei = static_cast<int>(i);
    if (agrees(ei, di, true) && controls_agree(expected, delivered, pairing, ei, di)) continue;
    drop(i);
  }
}

// A picture or icon paired by place keeps its place beside the text next to it: when a second
// avatar is put in front of a name, the design's avatar pairs with the one that still sits where
// the name says (the old one, pushed along with the name), and the new one is the extra.
void keep_place_beside_text(const PreparedSide& es, const PreparedSide& ds, Pairing& pairing) {
  const Side& expected = *es.side;
  const Side& delivered = *ds.side;
  constexpr double kOff = 4.0;
  constexpr double kNear = 2.0;
  for (std::size_t i = 0; i < expected.nodes.size(); ++i) {
    const int di = pairing.expected_to_delivered[i];
    if (di < 0 || !es.nodes[i].content || !es.nodes[i].text.empty()) continue;
    const Node& en = expected.nodes[i];
    const Node& dn = delivered.nodes[static_cast<std::size_t>(di)];
    if (en.parent < 0 || dn.parent < 0) continue;
    // The nearest sibling text paired into the same delivered parent.
    int text = -1;
    double best = 1e18;
    for (int s : expected.nodes[static_cast<std::size_t>(en.parent)].children) {
      const int ds_index = pairing.expected_to_delivered[static_cast<std::size_t>(s)];
      if (s == static_cast<int>(i) || ds_index < 0 || es.nodes[static_cast<std::size_t>(s)].text.empty() ||
          delivered.nodes[static_cast<std::size_t>(ds_index)].parent != dn.parent) {
        continue;
      }
      const double distance = std::hypot(es.nodes[static_cast<std::size_t>(s)].cx - es.nodes[i].cx,
                                         es.nodes[static_cast<std::size_t>(s)].cy - es.nodes[i].cy);
      if (distance < best) {
        best = distance;
        text = s;
      }
    }
    if (text < 0) continue;
    const PreparedNode& et = es.nodes[static_cast<std::size_t>(text)];
    const PreparedNode& dt =
        ds.nodes[static_cast<std::size_t>(pairing.expected_to_delivered[static_cast<std::size_t>(text)])];
    const double want_x = dt.box.x + (es.nodes[i].box.x - et.box.x);
    const double want_y = dt.box.y + (es.nodes[i].box.y - et.box.y);
    const PreparedNode& d = ds.nodes[static_cast<std::size_t>(di)];
    if (std::fabs(d.box.x - want_x) <= kOff && std::fabs(d.box.y - want_y) <= kOff) continue;
    for (int c : delivered.nodes[static_cast<std::size_t>(dn.parent)].children) {
      if (pairing.delivered_to_expected[static_cast<std::size_t>(c)] >= 0) continue;
      const Node& cn = delivered.nodes[static_cast<std::size_t>(c)];
      const PreparedNode& cp = ds.nodes[static_cast<std::size_t>(c)];
      if (cn.kind != dn.kind || cn.tag != dn.tag || !cp.text.empty() ||
          told_apart(en, cn, es.nodes[i], cp)) {
        continue;
      }
      if (std::fabs(cp.box.x - want_x) > kNear || std::fabs(cp.box.y - want_y) > kNear) continue;
      // As like the design's element as the present counterpart is, or more.
      const PreparedNode& e = es.nodes[i];
      if (std::fabs(cp.box.width - e.box.width) > std::fabs(d.box.width - e.box.width) + 0.5 ||
          std::fabs(cp.box.height - e.box.height) > std::fabs(d.box.height - e.box.height) + 0.5) {
        continue;
      }
      pairing.delivered_to_expected[static_cast<std::size_t>(di)] = -1;
      pairing.delivered_to_expected[static_cast<std::size_t>(c)] = static_cast<int>(i);
      pairing.expected_to_delivered[i] = c;
      break;
    }
  }
}

// Inside each pair of paired holders that are not content themselves, the one child on each side
// that `lone` accepts and that is still unpaired is paired with its counterpart when `agree` says
// so: too far from its old place or too changed to pair otherwise, it is all that is left.
template <class Lone, class Agree>
bool pair_lone_children(const PreparedSide& es, const PreparedSide& ds, Pairing& pairing,
                        Lone lone, Agree agree) {
  const Side& expected = *es.side;
  const Side& delivered = *ds.side;
  const auto only_child = [&](const Side& side, const PreparedSide& prepared,
                              const std::vector<int>& paired, int holder) {
    int found = -1;
    for (int c : side.nodes[static_cast<std::size_t>(holder)].children) {
      if (paired[static_cast<std::size_t>(c)] >= 0 || !lone(side, prepared, paired, c)) continue;
      if (found >= 0) return -1;
      found = c;
    }
    return found;
  };
  bool paired_any = false;
  for (std::size_t h = 0; h < expected.nodes.size(); ++h) {
    const int dh = pairing.expected_to_delivered[h];
    if (dh < 0 || es.nodes[h].content) continue;
    const int e = only_child(expected, es, pairing.expected_to_delivered, static_cast<int>(h));
    const int d = only_child(delivered, ds, pairing.delivered_to_expected, dh);
    if (e < 0 || d < 0) continue;
    const Node& en = expected.nodes[static_cast<std::size_t>(e)];
    const Node& dn = delivered.nodes[static_cast<std::size_t>(d)];
    const PreparedNode& pe = es.nodes[static_cast<std::size_t>(e)];
    const PreparedNode& pd = ds.nodes[static_cast<std::size_t>(d)];
    if (!agree(en, dn, pe, pd) || told_apart(en, dn, pe, pd)) continue;
    pair_as_leftovers(pairing, e, d);
    paired_any = true;
  }
  return paired_any;
}

// The one text left unpaired on each side, looking alike, is one text rewritten and moved (a
// tile's title rewritten where the picture above it was left out).
bool pair_last_texts(const PreparedSide& es, const PreparedSide& ds, Pairing& pairing) {
  return pair_lone_children(
      es, ds, pairing,
      [](const Side&, const PreparedSide& prepared, const std::vector<int>&, int c) {
        return !prepared.nodes[static_cast<std::size_t>(c)].text.empty();
      },
      [](const Node& en, const Node& dn, const PreparedNode& pe, const PreparedNode& pd) {
        return same_look(en, dn, pe, pd);
      });
}

// In a list or a grid that lost an item and had another rewritten, the rewritten item is the one
// text left unpaired between the same two paired neighbours on both sides, however many items
// are left unpaired elsewhere in it (the day a calendar lost, the day after it rewritten).
bool pair_texts_between_neighbours(const PreparedSide& es, const PreparedSide& ds,
                                   Pairing& pairing) {
  const Side& expected = *es.side;
  const Side& delivered = *ds.side;
  bool paired_any = false;
  for (std::size_t h = 0; h < expected.nodes.size(); ++h) {
    const int dh = pairing.expected_to_delivered[h];
    if (dh < 0 || es.nodes[h].content) continue;
    const std::vector<int>& e_items = expected.nodes[h].children;
    const std::vector<int>& d_items = delivered.nodes[static_cast<std::size_t>(dh)].children;
    for (std::size_t j = 0; j < d_items.size(); ++j) {
      const int d = d_items[j];
      if (pairing.delivered_to_expected[static_cast<std::size_t>(d)] >= 0 ||
          ds.nodes[static_cast<std::size_t>(d)].text.empty()) {
        continue;
      }
      // The paired items right before and after it, and where their partners sit.
      const auto partner_index = [&](int item) {
        const int e = pairing.delivered_to_expected[static_cast<std::size_t>(item)];
        const auto at = std::find(e_items.begin(), e_items.end(), e);
        return at == e_items.end() ? -2 : static_cast<int>(at - e_items.begin());
      };
      int before = -1;  // no item before: the list's start
      for (std::size_t k = j; k-- > 0;) {
        if (pairing.delivered_to_expected[static_cast<std::size_t>(d_items[k])] < 0) continue;
        before = partner_index(d_items[k]);
        break;
      }
      int after = static_cast<int>(e_items.size());  // no item after: the list's end
      for (std::size_t k = j + 1; k < d_items.size(); ++k) {
        if (pairing.delivered_to_expected[static_cast<std::size_t>(d_items[k])] < 0) continue;
        after = partner_index(d_items[k]);
        break;
      }
      if (before == -2 || after == -2 || after <= before + 1) continue;
      int e = -1;
      for (int k = before + 1; k < after; ++k) {
        const int c = e_items[static_cast<std::size_t>(k)];
        if (pairing.expected_to_delivered[static_cast<std::size_t>(c)] >= 0 ||
            es.nodes[static_cast<std::size_t>(c)].text.empty()) {
          continue;
        }
        if (e >= 0) {
          e = -1;
          break;
        }
        e = c;
      }
      if (e < 0) continue;
      const Node& en = expected.nodes[static_cast<std::size_t>(e)];
      const Node& dn = delivered.nodes[static_cast<std::size_t>(d)];
      const PreparedNode& pe = es.nodes[static_cast<std::size_t>(e)];
      const PreparedNode& pd = ds.nodes[static_cast<std::size_t>(d)];
      if (!same_look(en, dn, pe, pd) || told_apart(en, dn, pe, pd)) continue;
      pair_as_leftovers(pairing, e, d);
      paired_any = true;
    }
  }
  return paired_any;
}

// The one box that shows (its fill unlike what lies behind it, or its edges) left unpaired on each
// side with the same fill, neither holding anything paired, is one box (a tag that lost its words
// and, narrower, wrapped onto the line before). An unpainted element shows only what lies behind
// it, which tells nothing of what it is.
bool pair_last_boxes(const PreparedSide& es, const PreparedSide& ds, Pairing& pairing) {
  const auto holds_pair = [](const Side& side, const std::vector<int>& paired, int node) {
    std::vector<int> stack = side.nodes[static_cast<std::size_t>(node)].children;
    while (!stack.empty()) {
      const int c = stack.back();
      stack.pop_back();
      if (paired[static_cast<std::size_t>(c)] >= 0) return true;
      for (int g : side.nodes[static_cast<std::size_t>(c)].children) stack.push_back(g);
    }
    return false;
  };
  return pair_lone_children(
      es, ds, pairing,
      [&](const Side& side, const PreparedSide& prepared, const std::vector<int>& paired, int c) {
        const PreparedNode& n = prepared.nodes[static_cast<std::size_t>(c)];
        return n.text.empty() && n.boxed && !holds_pair(side, paired, c);
      },
      [](const Node&, const Node&, const PreparedNode& pe, const PreparedNode& pd) {
        return colour_closeness(pe.background, pd.background) >= 0.9 &&
               std::fabs(pe.box.height - pd.box.height) <=
                   0.2 * std::max(pe.box.height, pd.box.height);
      });
}

// The page reads a painted element holding nothing but its label as that label (a link and its
// text); the design draws the same element with an icon beside the label, which the page left
// out, so the design's element does not fold and stays unpaired while its label pairs with the
// page's folded one. Such an element is compared as its label, as the page reads it, and the
// icon is the missing one.
void fold_labels_like_the_page(const PreparedSide& es, const PreparedSide& ds,
                               const DriftField& drift, Pairing& pairing) {
  const Side& expected = *es.side;
  const Side& delivered = *ds.side;
  pairing.label.assign(expected.nodes.size(), -1);
  for (std::size_t i = 0; i < expected.nodes.size(); ++i) {
    const Node& c = expected.nodes[i];
    if (pairing.expected_to_delivered[i] >= 0 || !c.visual || c.kind != Kind::kContainer) continue;
    // Its one text the page kept is its label; texts the page left out (a quote's words, its
    // author kept) are missing like the icon, and the box is smaller by what they took.
    // The label may sit in a holder that only places it (a field's input box): the page folds
    // such a holder into its words, so what it holds counts as the element's own.
    int label = -1;
    int texts = 0;
    double left_out = 0;
    std::vector<int> held = c.children;
    while (!held.empty()) {
      const int child = held.back();
      held.pop_back();
      const Node& n = expected.nodes[static_cast<std::size_t>(child)];
      const bool kept = pairing.expected_to_delivered[static_cast<std::size_t>(child)] >= 0;
      if (!kept && n.kind == Kind::kContainer && !n.visual) {
        held.insert(held.end(), n.children.begin(), n.children.end());
        continue;
      }
      if (!kept) left_out += box_area(es.nodes[static_cast<std::size_t>(child)].box);
      if (n.kind != Kind::kText || !kept) continue;
      ++texts;
      label = child;
    }
    if (texts != 1) continue;
    const Node& t = expected.nodes[static_cast<std::size_t>(label)];
    const int di = pairing.expected_to_delivered[static_cast<std::size_t>(label)];
    if (di < 0 || paints(t)) continue;
    const Node& d = delivered.nodes[static_cast<std::size_t>(di)];
    if (d.kind != Kind::kText || d.sources.size() < 2 || !paints(d)) continue;
    // The page's element is the design's, narrower by what it left out.
    const Box& db = ds.nodes[static_cast<std::size_t>(di)].box;
    double dx = 0;
    double dy = 0;
    // The element's own content does not vote: it sits elsewhere in a box of another width.
    drift.offset_at(
        es.nodes[i].cx, es.nodes[i].cy,
        [&](int anchor) {
          return anchor == static_cast<int>(i) ||
                 is_under(expected, anchor, static_cast<int>(i));
        },
        dx, dy);
    const Box cb = shifted(es.nodes[i].box, dx, dy);
    constexpr double kEdge = 3.0;
    const bool inside = db.x >= cb.x - kEdge && db.y >= cb.y - kEdge &&
                        db.x + db.width <= cb.x + cb.width + kEdge &&
                        db.y + db.height <= cb.y + cb.height + kEdge;
    if (!inside && intersection_over_union(cb, db) < 0.7) continue;
    if (box_area(db) < 0.5 * (box_area(cb) - left_out)) continue;
    pairing.expected_to_delivered[i] = di;
    pairing.delivered_to_expected[static_cast<std::size_t>(di)] = static_cast<int>(i);
    pairing.score[i] = pairing.score[static_cast<std::size_t>(label)];
    pairing.expected_to_delivered[static_cast<std::size_t>(label)] = -1;
    pairing.score[static_cast<std::size_t>(label)] = 0;
    pairing.label[i] = label;
  }
}

// The design draws a painted box and its words as one text (a table cell with its rule); the
// page lost the box's paint (the rule left out), so it keeps the cell apart from the words in
// it, and the design's text pairs with the words alone. The design's text is the cell: it is
// compared with the unpainted box that holds only those words and stands where it does, and the
// words are compared through it.
void fold_words_like_the_design(const PreparedSide& es, const PreparedSide& ds,
                                Pairing& pairing) {
  const Side& expected = *es.side;
  const Side& delivered = *ds.side;
  pairing.words_in.assign(expected.nodes.size(), -1);
  for (std::size_t i = 0; i < expected.nodes.size(); ++i) {
    const int di = pairing.expected_to_delivered[i];
    const Node& e = expected.nodes[i];
    if (di < 0 || e.kind != Kind::kText || !paints(e) || e.sources.size() < 2) continue;
    const Node& words = delivered.nodes[static_cast<std::size_t>(di)];
    if (words.kind != Kind::kText || paints(words)) continue;
    const Box& eb = es.nodes[i].box;
    constexpr double kSameBox = 0.8;
    if (intersection_over_union(eb, ds.nodes[static_cast<std::size_t>(di)].box) >= kSameBox) {
      continue;
    }
    int holder = -1;
    for (int a = words.parent, only = di; a >= 0;
         only = a, a = delivered.nodes[static_cast<std::size_t>(a)].parent) {
      const Node& box = delivered.nodes[static_cast<std::size_t>(a)];
      if (box.visual || box.children.size() != 1 || box.children.front() != only ||
          pairing.delivered_to_expected[static_cast<std::size_t>(a)] >= 0) {
        break;
      }
      if (intersection_over_union(eb, ds.nodes[static_cast<std::size_t>(a)].box) >= kSameBox) {
        holder = a;
        break;
      }
    }
    if (holder < 0) continue;
    pairing.delivered_to_expected[static_cast<std::size_t>(di)] = -1;
    pairing.expected_to_delivered[i] = holder;
    pairing.delivered_to_expected[static_cast<std::size_t>(holder)] = static_cast<int>(i);
    pairing.words_in[i] = di;
  }
}

}  // namespace

double geometry_score(const PreparedNode& e, const PreparedNode& d, double dx, double dy) {
  // Boxes are given some thickness first so that two one-pixel rules a few pixels apart still
  // overlap.
  const auto thick = [](Box b) {
    if (b.height < 8) {
      b.y -= (8 - b.height) / 2;
      b.height = 8;
    }
    if (b.width < 8) {
      b.x -= (8 - b.width) / 2;
      b.width = 8;
    }
    return b;
  };
  const double iou = intersection_over_union(thick(shifted(e.box, dx, dy)), thick(d.box));
  // Two texts, one box wider than its words (a designer's fixed-width text): the words stand at
  // the wider box's start, centre or end, and that is where the other's words are held against.
  double across = e.cx + dx - d.cx;
  if (e.words_at >= 0 && d.words_at >= 0 && std::fabs(e.box.width - d.box.width) > 1) {
    const int at = e.box.width > d.box.width ? e.words_at : d.words_at;
    const auto point = [at](const Box& b) { return b.x + at * b.width / 2; };
    across = point(e.box) + dx - point(d.box);
  }
  const double distance = std::hypot(across, e.cy + dy - d.cy);
  // Long thin elements (rules, bars) are placed by their length, not by their area.
  const double reference =
      std::max({32.0, std::sqrt(box_area(e.box)), 0.1 * std::max(e.box.width, e.box.height)});
  const double proximity = std::exp(-distance / (1.5 * reference));
  const double w = std::min(e.box.width, d.box.width) / std::max({e.box.width, d.box.width, 1e-9});
  const double h =
      std::min(e.box.height, d.box.height) / std::max({e.box.height, d.box.height, 1e-9});
  const double size = std::sqrt(std::max(0.0, w) * std::max(0.0, h));
  return std::clamp(0.4 * iou + 0.35 * proximity + 0.25 * size, 0.0, 1.0);
}

DriftField drift_from_pairs(const PreparedSide& es, const PreparedSide& ds, const Pairing& pairing,
                            double min_score, bool content_only, bool words_only) {
  std::vector<DriftField::Anchor> anchors;
  for (std::size_t i = 0; i < es.nodes.size(); ++i) {
    const int di = pairing.expected_to_delivered[i];
    if (di < 0 || pairing.score[i] < min_score) continue;
    if (content_only && !es.nodes[i].content) continue;
    if (words_only && es.nodes[i].text.empty()) continue;
    const auto& e = es.nodes[i];
    const auto& d = ds.nodes[static_cast<std::size_t>(di)];
    anchors.push_back(
        {e.cx, e.cy, anchor_dx(es, ds, static_cast<int>(i), di), d.cy - e.cy, static_cast<int>(i)});
  }
  DriftField field(std::move(anchors));
  field.drop_outliers(24.0);
  return field;
}

Pairing pair_nodes(const PreparedSide& es, const PreparedSide& ds, const Options& options) {
  const Grid grid(ds);
  std::unordered_map<std::u32string, std::vector<int>> delivered_text;
  for (std::size_t i = 0; i < ds.nodes.size(); ++i) {
    if (ds.nodes[i].content && !ds.nodes[i].text.empty()) {
      delivered_text[ds.nodes[i].text].push_back(static_cast<int>(i));
    }
  }
  // Pair once with the drift that identical texts suggest, then again with the drift of every
  // confident pair: the second pass corrects elements the first placed too far off.
  const DriftField first_drift = text_anchors(es, ds);
  const std::vector<int> twins = unique_twins(es, ds);
  Pairing first = pair_content(es, ds, grid, delivered_text, twins, first_drift, options);
  // Pairs made by place alone were made because they sat where the first drift put them: they
  // would only vote for it again (the icons of a removed table row holding the row below in
  // place). Where words pair, they tell the drift; elsewhere every confident pair does.
  DriftField drift = drift_from_pairs(es, ds, first, 0.7, true, true);
  if (drift.empty()) drift = drift_from_pairs(es, ds, first, 0.7, true);
  Pairing pairing = drift.empty()
                        ? std::move(first)
                        : pair_content(es, ds, grid, delivered_text, twins, drift, options);
  pair_containers(es, ds, drift, pairing);
  drop_inverted_containers(es, ds, pairing);
  repair_containers_by_words(es, ds, pairing);
  pair_items_in_order(es, ds, pairing);
  rehome_repeated_texts(es, ds, pairing);
  uncross_repeated_texts(es, ds, pairing);
  give_repeated_words_to_their_look(es, ds, pairing);
  repair_rewrites_by_parent(es, ds, pairing);
  drop_stray_pairs(es, ds, pairing);
  // A control paired here holds icons that can pair only once it is: a second round finds them.
  keep_place_beside_text(es, ds, pairing);
  bool paired_more = false;
  for (int round = 0; round < 2 && pair_orphans(es, ds, pairing); ++round) paired_more = true;
  paired_more = pair_last_texts(es, ds, pairing) || paired_more;
  paired_more = pair_texts_between_neighbours(es, ds, pairing) || paired_more;
  // A box paired only now holds icons that can pair only once it is.
  if (pair_last_boxes(es, ds, pairing)) {
    paired_more = true;
    pair_orphans(es, ds, pairing);
  }
  uncross_like_shapes(es, ds, pairing);
  // Containers left without a counterpart (a cell whose icon pairs only now) pair by what they
  // hold now, and what they hold that is still unpaired is compared once more within them (a
  // chip whose words were shortened, wrapped onto the line before, found only by its icon).
  if (paired_more) {
    pair_containers(es, ds, drift, pairing);
    drop_inverted_containers(es, ds, pairing);
    pair_orphans(es, ds, pairing);
  }
  fold_labels_like_the_page(es, ds, drift, pairing);
  exchange_crossed_words(es, ds, pairing);
  fold_words_like_the_design(es, ds, pairing);
  return pairing;
}

}  // namespace corvanel::compare
