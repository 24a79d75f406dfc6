// A side's element tree while it is being read: nodes can be folded into their parent or taken
// out of the chain, then the tree is flattened into a Side.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "compare/compare.h"

namespace corvanel::compare::io {

struct Tree {
  std::vector<Node> nodes;  // parent and children indices refer to this vector
  std::vector<int> roots;
  std::vector<bool> removed;

  int add(Node node, int parent);
  // Takes `index` out, putting its children in its place.
  void splice_out(int index);
  std::vector<int> live_children(int index) const;
};

// Folding rules shared by both sides:
// - a painting element whose only child is a text leaf becomes that text (a button and its
//   label are one thing to a reader), unless that text paints its own box too;
// - an element whose only child has the same box is the same thing twice: the child stays and
//   takes over any paint it lacks.
void fold_text_children(Tree& tree);
// An unpainted strip one line high holding only a line of words (a cell's centring line, a
// title's row) is that text set in the strip, aligned where the words sit in it: one side builds
// the strip round words that hug, the other draws a text as wide as the strip.
void fold_lines_around_text(Tree& tree);
void collapse_same_box_chains(Tree& tree);

// Flattens the live nodes in tree order, numbering them "<prefix>1", "<prefix>2", ...; boxes are
// clipped to the image and nodes wholly outside it are dropped.
Side flatten(const Tree& tree, const std::string& prefix, double image_width, double image_height);

bool is_text_style_key(const std::string& key);

// A sharp inset shadow along one side, where no border is drawn on that side, is read as that
// side's border with the padding beside it holding the line: a page and a design draw a divider
// either way.
void read_inset_rule_as_border(Node& node);

// Where the drawn parts of an icon lie within its box, as fractions of the box: the extent of the
// parts, whatever layers or paths each tool splits the outline into. None without a part, or for
// a box without area.
std::optional<Box> glyph_within(const std::vector<Box>& parts, const Box& box);

// Whether a part reaches at least a pixel past its control's box (a notification dot on an icon
// button's corner), which a control's own parts (a knob, a tick) never do.
bool reaches_outside(const Box& part, const Box& control);

// Whether two or more icons lie side by side without overlapping (a row of social links): a
// group of icons, each one of its own, where icons stacked on one another draw one icon.
bool icons_side_by_side(const std::vector<Box>& icons);

// Whether an element holding one icon is a strip that places it (a cell's centring line as high
// as the icon and wider than a column needs) rather than the icon's own box: as tall as the icon
// and more than twice its width, or the other way round. Such a holder is laid out like any line,
// and its width follows the column it sits in.
bool strip_around_icon(const std::vector<Box>& icons, const Box& holder);

}  // namespace corvanel::compare::io
