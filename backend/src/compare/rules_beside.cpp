#include "compare/rules_beside.h"

#include <array>
#include <cmath>
#include <string>

#include "compare/style_values.h"

namespace corvanel::compare {
namespace {

constexpr double kThin = 3.0;   // a rule is at most this thick
constexpr double kFlush = 1.5;  // and lies this close to the edge, as long as it within this

const char* kSides[4] = {"border-top", "border-right", "border-bottom", "border-left"};

std::array<std::string, 4> sides_of(const Node& node) {
  const auto all = node.style.find("border");
  const std::string common = all == node.style.end() ? std::string("0px none") : all->second;
  std::array<std::string, 4> out;
  for (std::size_t i = 0; i < 4; ++i) {
    const auto it = node.style.find(kSides[i]);
    out[i] = it == node.style.end() ? common : it->second;
  }
  return out;
}

// "<width> <style> <colour>" draws when it has a width, a style and a colour that shows.
bool drawn(const std::string& border) {
  if (parse_number(border).value_or(0) <= 0) return false;
  const auto first = border.find(' ');
  const auto second = first == std::string::npos ? first : border.find(' ', first + 1);
  if (second == std::string::npos || border.compare(first + 1, 4, "none") == 0) return false;
  const auto colour = parse_colour(border.substr(second + 1));
  return colour && colour->a >= 0.02;
}

// The colour a rule element shows: its fill, else the colour of its border.
std::optional<std::string> rule_colour(const Node& rule) {
  const auto fill = rule.style.find("background-color");
  if (fill != rule.style.end()) {
    const auto colour = parse_colour(fill->second);
    if (colour && colour->a >= 0.02) return fill->second;
  }
  for (const std::string& side : sides_of(rule)) {
    if (drawn(side)) return side.substr(side.find(' ', side.find(' ') + 1) + 1);
  }
  return std::nullopt;
}

// The side of `box` the thin `rule` lies flush along, over its whole length; -1 for none.
int side_along(const Box& box, const Box& rule) {
  const auto near = [](double a, double b) { return std::fabs(a - b) <= kFlush; };
  if (rule.height <= kThin && near(rule.x, box.x) && near(rule.width, box.width)) {
    if (near(rule.y, box.y + box.height)) return 2;
    if (near(rule.y + rule.height, box.y)) return 0;
  }
  if (rule.width <= kThin && near(rule.y, box.y) && near(rule.height, box.height)) {
    if (near(rule.x, box.x + box.width)) return 1;
    if (near(rule.x + rule.width, box.x)) return 3;
  }
  return -1;
}

}  // namespace

std::vector<RuleBeside> rules_beside(const Side& expected, const Side& delivered,
                                     const Pairing& pairing) {
  std::vector<RuleBeside> out(delivered.nodes.size());
  for (std::size_t r = 0; r < delivered.nodes.size(); ++r) {
    const Node& rule = delivered.nodes[r];
    if (pairing.delivered_to_expected[r] >= 0 || !rule.visual || !rule.children.empty() ||
        std::min(rule.box.width, rule.box.height) > kThin || !rule_colour(rule)) {
      continue;
    }
    for (std::size_t d = 0; d < delivered.nodes.size(); ++d) {
      const int e = pairing.delivered_to_expected[d];
      if (e < 0 || out[d].rule >= 0) continue;
      const int side = side_along(delivered.nodes[d].box, rule.box);
      if (side < 0) continue;
      const auto index = static_cast<std::size_t>(side);
      if (!drawn(sides_of(expected.nodes[static_cast<std::size_t>(e)])[index]) ||
          drawn(sides_of(delivered.nodes[d])[index])) {
        continue;
      }
      out[d] = RuleBeside{static_cast<int>(r), side};
      break;
    }
  }
  return out;
}

Node with_rule(const Node& element, const RuleBeside& beside, const Node& rule) {
  Node out = element;
  auto sides = sides_of(element);
  const bool across = beside.side == 0 || beside.side == 2;
  const double thickness = std::round(across ? rule.box.height : rule.box.width);
  sides[static_cast<std::size_t>(beside.side)] =
      format_number(std::max(1.0, thickness)) + "px solid " + rule_colour(rule).value_or("");
  // As a reader writes a border: one value when the sides agree, else the first drawn and each
  // side under its own key.
  if (sides[0] == sides[1] && sides[1] == sides[2] && sides[2] == sides[3]) {
    out.style["border"] = sides[0];
    for (const char* key : kSides) out.style.erase(key);
    return out;
  }
  for (std::size_t i = 0; i < 4; ++i) {
    out.style[kSides[i]] = sides[i];
    if (drawn(sides[i]) && !drawn(out.style["border"])) out.style["border"] = sides[i];
  }
  return out;
}

}  // namespace corvanel::compare
