#include "compare/prepared.h"

#include <algorithm>
#include <cmath>

#include "compare/text_internal.h"

namespace corvanel::compare {

namespace {

// A border or a shadow outlines an element's box whatever its fill.
bool draws_edges(const Node& node) {
  const auto border = node.style.find("border");
  if (border != node.style.end() && parse_number(border->second).value_or(0) > 0) return true;
  const auto shadow = node.style.find("box-shadow");
  return shadow != node.style.end() && shadow->second != "none" && !shadow->second.empty();
}

}  // namespace

PreparedSide prepare_side(const Side& side, double scale) {
  PreparedSide out;
  out.side = &side;
  out.scale = scale;
  out.nodes.resize(side.nodes.size());
  // What shows where each element is: its fill laid over what shows behind it, down from the
  // white of the page's canvas (a parent comes before its children). A card left transparent on
  // a white section looks as white as the design's white-filled card, and is as alike to it.
  std::vector<Colour> seen(side.nodes.size());
  for (std::size_t i = 0; i < side.nodes.size(); ++i) {
    const Node& node = side.nodes[i];
    PreparedNode& p = out.nodes[i];
    p.box = Box{node.box.x * scale, node.box.y * scale, node.box.width * scale,
                node.box.height * scale};
    p.cx = p.box.x + p.box.width / 2;
    p.cy = p.box.y + p.box.height / 2;
    p.text = normalise_code_points(node.text);
    p.text_bigrams = bigrams(p.text);
    p.content = node.kind != Kind::kContainer;
    if (node.kind == Kind::kText) {
      const auto align = node.style.find("text-align");
      const std::string how = align == node.style.end() ? "left" : align->second;
      p.words_at = how == "center" ? 1 : how == "right" || how == "end" ? 2 : 0;
    }
    if (const auto it = node.style.find("font-size"); it != node.style.end()) {
      p.font_size = parse_number(it->second).value_or(-1);
    }
    if (const auto it = node.style.find("color"); it != node.style.end()) {
      p.colour = parse_colour(it->second);
    }
    std::optional<Colour> fill;
    if (const auto it = node.style.find("background-color"); it != node.style.end()) {
      fill = parse_colour(it->second);
    }
    const Colour behind =
        node.parent >= 0 ? seen[static_cast<std::size_t>(node.parent)] : Colour{255, 255, 255, 1};
    Colour& shown = seen[i];
    shown = behind;
    if (fill && fill->a >= 0.02) {
      const double a = std::clamp(fill->a, 0.0, 1.0);
      shown = Colour{fill->r * a + behind.r * (1 - a), fill->g * a + behind.g * (1 - a),
                     fill->b * a + behind.b * (1 - a), 1};
    }
    p.background = shown;
    p.boxed = draws_edges(node) ||
              values_differ("background-color", format_colour(shown), format_colour(behind));
    // A thin rule shows its border colour when it has no fill.
    const bool thin = std::min(node.box.width, node.box.height) <= 3.0;
    if (thin && (!fill || fill->a < 0.02)) {
      if (const auto it = node.style.find("border"); it != node.style.end()) {
        const auto first = it->second.find(' ');
        const auto second = first == std::string::npos ? first : it->second.find(' ', first + 1);
        if (second != std::string::npos) p.background = parse_colour(it->second.substr(second + 1));
      }
    }
    p.depth = node.parent >= 0 ? out.nodes[static_cast<std::size_t>(node.parent)].depth + 1 : 0;
  }
  return out;
}

DriftField::DriftField(std::vector<Anchor> anchors) : anchors_(std::move(anchors)) {
  std::sort(anchors_.begin(), anchors_.end(),
            [](const Anchor& a, const Anchor& b) { return a.y < b.y; });
}

void DriftField::drop_outliers(double tolerance) {
  if (anchors_.size() < 4) return;
  std::vector<Anchor> kept;
  kept.reserve(anchors_.size());
  for (const Anchor& a : anchors_) {
    double dx = 0;
    double dy = 0;
    offset_at(
        a.x, a.y, [&](int expected) { return expected == a.expected; }, dx, dy);
    if (std::fabs(a.dx - dx) <= tolerance && std::fabs(a.dy - dy) <= tolerance) kept.push_back(a);
  }
  if (kept.size() >= 3) anchors_ = std::move(kept);
}

}  // namespace corvanel::compare
