/*
 * Splits the design into its top-level blocks and records for each which nodes were matched,
 * missing or extra on the page, with a score and the differences of the block's own wrapper.
 * build_sections works in three passes: it builds the sections from the expected tree, hands the
 * extra delivered elements to them, then numbers, scores, clips and diffs each one. The order
 * matters, because extras count in the score and are placed by boxes not yet clipped. The listed
 * flags, the extras and the matches in `result` are only read here, so they must be filled before
 * the call.
 */
#include "compare/sections.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "compare/diffs.h"

namespace corvanel::compare {
namespace {

// Goes down from the parentless nodes through single wrappers until a level has several nodes or a
// lone leaf. A page holding one wrapper with a header, a body and a footer gives those three; a
// side without nodes gives an empty list.
std::vector<int> section_roots(const Side& side) {
  std::vector<int> roots;
  for (std::size_t i = 0; i < side.nodes.size(); ++i) {
    if (side.nodes[i].parent < 0) roots.push_back(static_cast<int>(i));
  }
  // A lone page wrapper says nothing: its children are the sections.
  while (roots.size() == 1 && !side.nodes[static_cast<std::size_t>(roots[0])].children.empty()) {
    roots = side.nodes[static_cast<std::size_t>(roots[0])].children;
  }
  return roots;
}

// Appends the root first and then its descendants, and does not clear `out`, so the caller empties
// it between roots.
void collect_subtree(const Side& side, int root, std::vector<int>& out) {
  out.push_back(root);
  for (int child : side.nodes[static_cast<std::size_t>(root)].children) {
    collect_subtree(side, child, out);
  }
}

// The walk starts at the parent, so a node is not its own ancestor: an extra that is itself a
// section's delivered root fails this test for that section.
bool is_ancestor(const Side& side, int ancestor, int node) {
  for (int a = side.nodes[static_cast<std::size_t>(node)].parent; a >= 0;
       a = side.nodes[static_cast<std::size_t>(a)].parent) {
    if (a == ancestor) return true;
  }
  return false;
}

int depth_of(const Side& side, int node) {
  int depth = 0;
  for (int a = side.nodes[static_cast<std::size_t>(node)].parent; a >= 0;
       a = side.nodes[static_cast<std::size_t>(a)].parent) {
    ++depth;
  }
  return depth;
}

// The deepest page element that holds at least four in five of the paired members.
int covering_node(const Side& side, const std::vector<int>& members) {
  if (members.empty()) return -1;
  std::vector<int> count(side.nodes.size(), 0);
  // Each member adds one to itself and to each of its ancestors, so a node's count is the number
  // of members in its subtree, itself included.
  for (int m : members) {
    for (int a = m; a >= 0; a = side.nodes[static_cast<std::size_t>(a)].parent) {
      ++count[static_cast<std::size_t>(a)];
    }
  }
  // With 5 members a node needs 4 of them; with 3 it needs all 3, because 2 falls short of 2.4.
  const double needed = 0.8 * static_cast<double>(members.size());
  int best = -1;
  int best_depth = -1;
  for (std::size_t i = 0; i < count.size(); ++i) {
    if (count[i] < needed || count[i] == 0) continue;
    const int depth = depth_of(side, static_cast<int>(i));
    // The ancestors of a node that reaches the bar reach it too, so the greatest depth picks the
    // tightest holder.
    if (depth > best_depth) {
      best = static_cast<int>(i);
      best_depth = depth;
    }
  }
  return best;
}

}  // namespace

// Clamps both corners rather than the size, so the part outside is cut off: x -10 and width 50
// become x 0 and width 40. Negative sizes count as 0, and the image size must not be negative.
Box clip_box(const Box& box, double width, double height) {
  const double x1 = std::clamp(box.x, 0.0, width);
  const double y1 = std::clamp(box.y, 0.0, height);
  const double x2 = std::clamp(box.x + std::max(0.0, box.width), 0.0, width);
  const double y2 = std::clamp(box.y + std::max(0.0, box.height), 0.0, height);
  return Box{x1, y1, x2 - x1, y2 - y1};
}

void build_sections(const PreparedSide& es, const PreparedSide& ds, const Pairing& pairing,
                    const std::vector<int>& match_of_expected, Result& result) {
  const Side& expected = *es.side;
  const Side& delivered = *ds.side;
  std::vector<int> subtree;
  for (int root : section_roots(expected)) {
    subtree.clear();
    collect_subtree(expected, root, subtree);
    Section section;
    section.expected_root = root;
    section.expected_box = expected.nodes[static_cast<std::size_t>(root)].box;
    std::vector<int> paired_delivered;
    for (int node : subtree) {
      if (!result.expected_listed[static_cast<std::size_t>(node)]) continue;
      // A root with descendants is the wrapper, not a member: its own differences go to
      // wrapper_diffs below.
      if (node == root && subtree.size() > 1) continue;
      Member member;
      member.expected = node;
      const int di = pairing.expected_to_delivered[static_cast<std::size_t>(node)];
      if (di >= 0) {
        member.delivered = di;
        // Must be a valid index for a node that is listed and paired, since the scoring pass looks
        // up a matched member's entry in result.matches without a check.
        member.match = match_of_expected[static_cast<std::size_t>(node)];
        paired_delivered.push_back(di);
      } else {
        member.status = MemberStatus::kMissing;
      }
      section.members.push_back(member);
    }
    // A root listed on its own and the only listed node of its block stands for itself.
    if (section.members.empty() && result.expected_listed[static_cast<std::size_t>(root)]) {
      Member member;
      member.expected = root;
      const int di = pairing.expected_to_delivered[static_cast<std::size_t>(root)];
      member.delivered = di;
      member.status = di >= 0 ? MemberStatus::kMatched : MemberStatus::kMissing;
      member.match = di >= 0 ? match_of_expected[static_cast<std::size_t>(root)] : -1;
      if (di >= 0) paired_delivered.push_back(di);
      section.members.push_back(member);
    }
    // A block without a listed node gives no section and uses up no number.
    if (section.members.empty()) continue;
    section.delivered_root = pairing.expected_to_delivered[static_cast<std::size_t>(root)];
    if (section.delivered_root < 0)
      section.delivered_root = covering_node(delivered, paired_delivered);
    if (section.delivered_root >= 0) {
      section.delivered_box = delivered.nodes[static_cast<std::size_t>(section.delivered_root)].box;
    } else {
      // Without a page element the design's box stands in, taken back from the shared frame to the
      // page's own pixels: at scale 0.5, x 100 becomes 200. A scale of 0 or less counts as 1,
      // which avoids a division by zero.
      const double s = ds.scale > 0 ? ds.scale : 1.0;
      const Box& b = section.expected_box;
      section.delivered_box = Box{b.x / s, b.y / s, b.width / s, b.height / s};
    }
    result.sections.push_back(std::move(section));
  }

  // Extra elements join the section whose page element holds them, else the one whose box
  // holds their centre, else the nearest one down the page.
  for (int extra : result.extra) {
    const Node& node = delivered.nodes[static_cast<std::size_t>(extra)];
    const double cx = node.box.x + node.box.width / 2;
    const double cy = node.box.y + node.box.height / 2;
    int chosen = -1;
    int chosen_depth = -1;
    for (std::size_t s = 0; s < result.sections.size(); ++s) {
      const int root = result.sections[s].delivered_root;
      if (root < 0 || !is_ancestor(delivered, root, extra)) continue;
      const int depth = depth_of(delivered, root);
      // Delivered roots can be nested in one another, so the deepest one above the extra wins; at
      // equal depth the earlier section keeps it.
      if (depth > chosen_depth) {
        chosen = static_cast<int>(s);
        chosen_depth = depth;
      }
    }
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t s = 0; chosen < 0 && s < result.sections.size(); ++s) {
      const Box& b = result.sections[s].delivered_box;
      if (cx >= b.x && cx <= b.x + b.width && cy >= b.y && cy <= b.y + b.height &&
          box_area(b) < best) {
        best = box_area(b);
        chosen = static_cast<int>(s);
      }
    }
    best = std::numeric_limits<double>::infinity();
    for (std::size_t s = 0; chosen < 0 && s < result.sections.size(); ++s) {
      const Box& b = result.sections[s].delivered_box;
      const double distance = cy < b.y ? b.y - cy : cy > b.y + b.height ? cy - b.y - b.height : 0;
      if (distance < best) {
        best = distance;
        chosen = static_cast<int>(s);
      }
    }
    if (chosen < 0) continue;
    Member member;
    member.status = MemberStatus::kExtra;
    member.delivered = extra;
    result.sections[static_cast<std::size_t>(chosen)].members.push_back(member);
  }

  int number = 0;
  for (Section& section : result.sections) {
    section.id = "section-" + std::to_string(++number);
    double total = 0;
    for (const Member& m : section.members) {
      if (m.status == MemberStatus::kMatched)
        total += result.matches[static_cast<std::size_t>(m.match)].score;
    }
    // Missing and extra members add nothing to the total but count in the divisor: scores 0.9 and
    // 0.7 with one missing and one extra give 1.6 / 4 = 0.4.
    section.score =
        section.members.empty() ? 0.0 : total / static_cast<double>(section.members.size());
    section.expected_box =
        clip_box(section.expected_box, expected.image_width, expected.image_height);
    section.delivered_box =
        clip_box(section.delivered_box, delivered.image_width, delivered.image_height);
    if (section.delivered_root >= 0) {
      const auto e = static_cast<std::size_t>(section.expected_root);
      const auto d = static_cast<std::size_t>(section.delivered_root);
      const int match = match_of_expected[e];
      // The match's differences are reused only when it links the two roots themselves; a root
      // found by covering_node belongs to no such match and is compared afresh.
      if (match >= 0 &&
          result.matches[static_cast<std::size_t>(match)].delivered == section.delivered_root) {
        section.wrapper_diffs = result.matches[static_cast<std::size_t>(match)].diffs;
      } else {
        // Only paint and spacing: the wrapper's place is not the pair's to answer for.
        auto diffs = property_diffs(expected.nodes[e], delivered.nodes[d], es.nodes[e], ds.nodes[d],
                                    Offsets{},
                                    {backdrop(expected, section.expected_root),
                                     backdrop(delivered, section.delivered_root)});
        std::erase_if(diffs, [](const PropertyDiff& diff) {
          return diff.css_property == "x" || diff.css_property == "y" ||
                 diff.css_property == "width" || diff.css_property == "height" ||
                 diff.css_property == "text";
        });
        section.wrapper_diffs = std::move(diffs);
      }
    }
  }
}

}  // namespace corvanel::compare
