// A small layout model (columns, rows, text, images, icons, buttons, dividers) laid out once
// for the design and once for the build; the build gets planted differences, a little font
// noise, wrapper elements, hidden elements and inline runs, as real pages have.
#include "page_pairs.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <sstream>

namespace corvanel::compare::bench {
namespace {

using Json = nlohmann::ordered_json;

struct Rgb {
  int r = 0;
  int g = 0;
  int b = 0;
};

// Position and size in absolute page coordinates, not relative to the parent, so moving a block
// means moving its whole subtree (see shift).
struct Rect {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
};

enum class Type { kColumn, kRow, kText, kImage, kIcon, kButton, kDivider };

// One node of the layout tree, used for both sides: the build starts as a copy of the design and
// then gets the plants. A default Block has no background and no border, and PageWriter relies on
// that when it styles wrappers and other helper elements with Block{}.
struct Block {
  Type type = Type::kColumn;
  // Kept by the copy, so equal keys name the same block on both sides; the page carries it in
  // data-gt as k plus the number.
  int key = 0;
  std::string name;
  std::string tag = "div";
  std::string css_class;
  std::string text;
  double font_size = 16;
  double font_weight = 400;
  double line_height = 24;
  Rgb color{17, 24, 39};
  std::optional<Rgb> bg;
  std::optional<Rgb> border;
  double radius = 0;
  double pt = 0, pr = 0, pb = 0, pl = 0, gap = 0;
  double fixed_w = 0, fixed_h = 0;
  bool grow = false;
  // In a column, a stretched child gets the full inner width and any other child its intrinsic
  // width. It plays no part when a row hands out widths.
  bool stretch = true;
  bool center = false;
  bool flex_page = true;  // the page lays the column out with flex (else block + margins)
  std::vector<Block> children;
  // Build side only.
  bool removed = false;
  bool extra = false;
  // Applied after the layout, so neighbours do not give way to the move.
  double move_x = 0, move_y = 0;
  int wrappers = 0;
  bool inner_container = false;
  bool inline_split = false;
  bool button_span = false;
  bool centred_text = false;  // a text in a centred column: the design hugs it, the page centres it
  bool bg_layer = false;      // the design draws the background as a separate bottom layer
  double width_noise = 1.0;
  double height_noise = 0.0;
  Rect box;
  // Filled in by DesignWriter. One block can own several layers, such as a button with its label.
  // The build's copy gets them from copy_design_ids.
  std::vector<std::string> design_ids;
};

// Plain ASCII words without spaces, so text_width can take bytes for characters, and the word
// count of a phrase is its spaces plus one.
const char* const kWords[] = {
    "design",     "build",     "faster",   "teams",     "launch",    "product", "simple",
    "pricing",    "secure",    "cloud",    "data",      "insight",   "modern",  "workflow",
    "connect",    "growth",    "support",  "learn",     "start",     "today",   "trusted",
    "by",         "thousands", "of",       "companies", "your",      "new",     "way",
    "to",         "ship",      "features", "customers", "love",      "free",    "trial",
    "contact",    "sales",     "about",    "blog",      "careers",   "privacy", "terms",
    "analytics",  "reports",   "every",    "detail",    "matters",   "plan",    "team",
    "enterprise", "help",      "center",   "docs",      "community", "events",  "partners"};

// Draws the random design. All draws go through one generator, so the order of calls is part of
// the result: one more draw anywhere changes everything drawn after it for the same seed. The
// standard leaves the distributions' algorithms open, so another standard library can give other
// pages.
class Maker {
 public:
  explicit Maker(std::uint32_t seed) : rng_(seed) {}

  double uniform(double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng_);
  }
  int integer(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool chance(double p) { return uniform(0, 1) < p; }

  // Both bounds are inclusive. The first letter is raised to upper case, with the cast to unsigned
  // char that toupper needs for defined behaviour.
  std::string phrase(int lo, int hi) {
    const int words = integer(lo, hi);
    std::string out;
    for (int i = 0; i < words; ++i) {
      if (i > 0) out += ' ';
      std::string word = kWords[integer(0, static_cast<int>(std::size(kWords)) - 1)];
      if (i == 0) word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
      out += word;
    }
    return out;
  }

  // The braces fix the order of the three draws from left to right, which plain function arguments
  // would not.
  Rgb colour() { return Rgb{integer(0, 255), integer(0, 255), integer(0, 255)}; }
  Rgb light() { return Rgb{integer(225, 255), integer(225, 255), integer(225, 255)}; }
  Rgb dark() { return Rgb{integer(10, 70), integer(10, 70), integer(10, 90)}; }

  int next_key() { return ++key_; }

  Block text(const std::string& tag, double size, double weight, int lo, int hi) {
    Block b;
    b.type = Type::kText;
    b.key = next_key();
    b.tag = tag;
    b.name = tag == "h1" || tag == "h2" || tag == "h3" ? "Heading" : "Text";
    b.text = phrase(lo, hi);
    b.font_size = size;
    b.font_weight = weight;
    b.line_height = std::round(size * 1.4);
    b.color = dark();
    // Links and spans hug their words; headings and paragraphs fill their column and wrap there.
    // The draw for the inline split below happens for paragraphs alone, as && stops before it for
    // other tags.
    b.stretch = tag != "a" && tag != "span";
    b.inline_split = tag == "p" && chance(0.25);
    return b;
  }

  // A button element keeps its label in a span on the page, while a link holds the text directly.
  // Unlike text(), a button does not wrap: its height is the line height plus padding, however
  // long the label is.
  Block button() {
    Block b;
    b.type = Type::kButton;
    b.key = next_key();
    b.tag = chance(0.5) ? "a" : "button";
    b.button_span = b.tag == "button";
    b.css_class = "btn";
    b.name = "Button";
    b.text = phrase(1, 3);
    b.font_size = 16;
    b.font_weight = 600;
    b.line_height = 24;
    b.color = Rgb{255, 255, 255};
    b.bg = colour();
    b.radius = integer(0, 3) * 4;
    b.pt = b.pb = 12;
    b.pl = b.pr = integer(16, 28);
    b.stretch = false;
    return b;
  }

  Block image(double w, double h) {
    Block b;
    b.type = Type::kImage;
    b.key = next_key();
    b.tag = "img";
    b.name = "Image";
    b.fixed_w = w;
    b.fixed_h = h;
    b.stretch = false;
    b.radius = chance(0.3) ? 8 : 0;
    return b;
  }

  Block icon() {
    Block b = image(24, 24);
    b.type = Type::kIcon;
    b.tag = "svg";
    b.name = "Icon";
    return b;
  }

  Block divider() {
    Block b;
    b.type = Type::kDivider;
    b.key = next_key();
    b.tag = "hr";
    b.name = "Divider";
    b.fixed_h = 1;
    // Both writers read this colour without asking whether it is set, so a divider must have one.
    b.bg = Rgb{229, 231, 235};
    return b;
  }

  Block column(const std::string& tag, double gap, double pad) {
    Block b;
    b.type = Type::kColumn;
    b.key = next_key();
    b.tag = tag;
    b.name = "Column";
    b.gap = gap;
    b.pt = b.pb = pad;
    b.pl = b.pr = pad;
    b.flex_page = chance(0.6);
    return b;
  }

  Block row(double gap) {
    Block b;
    b.type = Type::kRow;
    b.key = next_key();
    b.tag = "div";
    b.name = "Row";
    b.gap = gap;
    b.stretch = true;
    return b;
  }

  Block card() {
    Block c = column("div", 12, 24);
    // The planter and the noise look for this name: cards are the columns that may be removed or
    // moved, and they get no random wrapper.
    c.name = "Card";
    c.css_class = "card";
    c.bg = Rgb{255, 255, 255};
    c.border = Rgb{229, 231, 235};
    c.radius = 12;
    // Cards in a row come out equally wide: three of them in 1,200 px with gaps of 24 get (1200 -
    // 48) / 3 = 384 each.
    c.grow = true;
    c.flex_page = true;
    c.bg_layer = chance(0.3);
    c.children.push_back(icon());
    c.children.push_back(text("h3", 20, 600, 2, 4));
    c.children.push_back(text("p", 16, 400, 8, 18));
    if (chance(0.5)) c.children.push_back(text("a", 16, 500, 1, 3));
    return c;
  }

  Block header() {
    Block h = row(32);
    h.tag = "header";
    h.name = "Header";
    h.pt = h.pb = 16;
    h.pl = h.pr = 40;
    h.bg = Rgb{255, 255, 255};
    h.center = true;
    h.children.push_back(icon());
    h.children.push_back(text("span", 20, 700, 1, 2));
    const int links = integer(3, 5);
    for (int i = 0; i < links; ++i) h.children.push_back(text("a", 16, 500, 1, 2));
    h.children.push_back(button());
    return h;
  }

  Block hero() {
    Block s = column("section", 24, 80);
    s.name = "Hero";
    s.pl = s.pr = 120;
    s.center = chance(0.5);
    s.bg = light();
    s.bg_layer = chance(0.3);
    s.inner_container = chance(0.5);
    s.children.push_back(text("h1", 48, 700, 3, 7));
    s.children.push_back(text("p", 20, 400, 10, 24));
    Block buttons = row(16);
    // Without this the row would span the column, and a centred hero would show its buttons at the
    // left.
    buttons.stretch = false;
    buttons.children.push_back(button());
    if (chance(0.7)) buttons.children.push_back(button());
    s.children.push_back(buttons);
    if (chance(0.6)) s.children.push_back(image(integer(400, 800), integer(240, 400)));
    return s;
  }

  Block features() {
    Block s = column("section", 32, 64);
    s.name = "Features";
    s.pl = s.pr = 120;
    s.inner_container = chance(0.5);
    s.wrappers = chance(0.3) ? 1 : 0;
    s.children.push_back(text("h2", 36, 700, 2, 5));
    s.children.push_back(text("p", 18, 400, 8, 20));
    Block cards = row(24);
    const int count = integer(2, 4);
    for (int i = 0; i < count; ++i) cards.children.push_back(card());
    s.children.push_back(cards);
    return s;
  }

  Block list() {
    Block s = column("section", 20, 64);
    s.name = "List";
    s.pl = s.pr = 160;
    s.children.push_back(text("h2", 32, 700, 2, 5));
    const int rows = integer(2, 5);
    for (int i = 0; i < rows; ++i) {
      Block r = row(16);
      r.center = true;
      r.children.push_back(image(56, 56));
      Block body = column("div", 4, 0);
      body.grow = true;
      body.children.push_back(text("h3", 18, 600, 2, 3));
      body.children.push_back(text("p", 16, 400, 6, 16));
      r.children.push_back(body);
      s.children.push_back(r);
      if (chance(0.4)) s.children.push_back(divider());
    }
    return s;
  }

  Block call_to_action() {
    Block s = column("section", 20, 72);
    s.name = "Call to action";
    s.pl = s.pr = 200;
    s.center = true;
    s.bg = dark();
    s.children.push_back(text("h2", 36, 700, 3, 6));
    // Must follow its push_back at once, since back() is the text just added. text() drew a dark
    // colour, which would be hard to see on the dark background.
    s.children.back().color = Rgb{255, 255, 255};
    s.children.push_back(text("p", 18, 400, 6, 14));
    s.children.back().color = Rgb{229, 231, 235};
    s.children.push_back(button());
    return s;
  }

  Block footer() {
    Block f = column("footer", 24, 48);
    f.name = "Footer";
    f.bg = Rgb{249, 250, 251};
    Block columns = row(48);
    const int count = integer(3, 4);
    for (int i = 0; i < count; ++i) {
      Block c = column("div", 10, 0);
      c.grow = true;
      c.children.push_back(text("h3", 14, 700, 1, 2));
      const int links = integer(2, 4);
      for (int k = 0; k < links; ++k) c.children.push_back(text("a", 14, 400, 1, 2));
      columns.children.push_back(c);
    }
    f.children.push_back(columns);
    f.children.push_back(divider());
    f.children.push_back(text("p", 14, 400, 4, 8));
    return f;
  }

  // Header, then a fixed cycle of hero, features, list and call to action, then footer; five
  // sections end with a second hero. The root has neither padding nor gap, so the sections touch.
  Block page(int sections) {
    Block root = column("main", 0, 0);
    root.name = "Page";
    root.flex_page = false;
    root.children.push_back(header());
    for (int i = 0; i < sections; ++i) {
      switch (i % 4) {
        case 0:
          root.children.push_back(hero());
          break;
        case 1:
          root.children.push_back(features());
          break;
        case 2:
          root.children.push_back(list());
          break;
        default:
          root.children.push_back(call_to_action());
          break;
      }
    }
    root.children.push_back(footer());
    return root;
  }

 private:
  std::mt19937 rng_;
  int key_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Layout.

double text_width(const Block& b) {
  // An estimate per character instead of real font metrics. Ten characters at 16 px are 83.2 wide
  // in regular weight and 89.6 from weight 600 on, so a planted weight or font size changes the
  // width too.
  const double per_char = b.font_size * (b.font_weight >= 600 ? 0.56 : 0.52);
  return static_cast<double>(b.text.size()) * per_char * b.width_noise;
}

// The width a block takes when nothing stretches it, capped at what is available. Dividers and
// columns have no width of their own and take it all.
double intrinsic_width(const Block& b, double available) {
  switch (b.type) {
    case Type::kText:
      return std::min(available, text_width(b));
    case Type::kButton:
      return std::min(available, text_width(b) + b.pl + b.pr);
    case Type::kImage:
    case Type::kIcon:
      return std::min(available, b.fixed_w);
    case Type::kDivider:
      return available;
    case Type::kRow: {
      double total = b.pl + b.pr;
      int count = 0;
      for (const Block& c : b.children) {
        if (c.removed) continue;
        if (c.grow) return available;
        // The gap is added from the second kept child on; removed children take neither width nor
        // gap.
        total += intrinsic_width(c, available) + (count++ > 0 ? b.gap : 0);
      }
      return std::min(available, total);
    }
    case Type::kColumn:
      return available;
  }
  return available;
}

void shift(Block& b, double dx, double dy) {
  b.box.x += dx;
  b.box.y += dy;
  for (Block& c : b.children) shift(c, dx, dy);
}

// Position and width come down from the parent and heights come back up, so the children are laid
// out before their parent's height is set. Removed blocks are skipped and leave no room, so what
// follows them closes up; their own boxes stay as they were.
void layout(Block& b, double x, double y, double w) {
  b.box = Rect{x, y, w, 0};
  switch (b.type) {
    case Type::kText: {
      // Noise changes how wide a short text is, not where a paragraph wraps.
      Block plain = b;
      plain.width_noise = 1.0;
      const double full = b.stretch ? text_width(plain) : text_width(b);
      // At least one line. The 1e-9 keeps text that fits exactly from spilling over by a rounding
      // error, and the floor of 1 on the width avoids dividing by zero. 1,500 px of text in 600 px
      // gives 2.5, so three lines.
      const double lines = std::max(1.0, std::ceil(full / std::max(w, 1.0) - 1e-9));
      b.box.h = lines * b.line_height + b.height_noise;
      return;
    }
    case Type::kButton:
      b.box.h = b.line_height + b.pt + b.pb + b.height_noise;
      return;
    case Type::kImage:
    case Type::kIcon:
    case Type::kDivider:
      b.box.h = b.fixed_h;
      return;
    case Type::kColumn: {
      const double inner = w - b.pl - b.pr;
      double cy = y + b.pt;
      int count = 0;
      for (Block& c : b.children) {
        if (c.removed) continue;
        if (count++ > 0) cy += b.gap;
        const double cw = c.stretch ? inner : intrinsic_width(c, inner);
        // A stretched child has cw equal to inner, so centring moves just the children that hug
        // their content.
        const double cx = b.center ? x + b.pl + (inner - cw) / 2 : x + b.pl;
        layout(c, cx, cy, cw);
        cy += c.box.h;
      }
      b.box.h = cy - y + b.pb;
      return;
    }
    // Two passes: the first adds up fixed widths and gaps, because the share of the growing
    // children depends on them; the second places the children from left to right.
    case Type::kRow: {
      const double inner = w - b.pl - b.pr;
      double fixed = 0;
      int grow = 0;
      int count = 0;
      for (const Block& c : b.children) {
        if (c.removed) continue;
        if (count++ > 0) fixed += b.gap;
        if (c.grow) {
          ++grow;
        } else {
          fixed += intrinsic_width(c, inner);
        }
      }
      // At least 40 px each, even if the fixed children leave less or nothing; the row then runs
      // past its inner width.
      const double grow_width = grow > 0 ? std::max(40.0, (inner - fixed) / grow) : 0;
      double cx = x + b.pl;
      double tallest = 0;
      for (Block& c : b.children) {
        if (c.removed) continue;
        const double cw = c.grow ? grow_width : intrinsic_width(c, inner);
        layout(c, cx, y + b.pt, cw);
        cx += cw + b.gap;
        tallest = std::max(tallest, c.box.h);
      }
      if (b.center) {
        for (Block& c : b.children) {
          if (!c.removed) shift(c, 0, (tallest - c.box.h) / 2);
        }
      }
      b.box.h = tallest + b.pt + b.pb;
      return;
    }
  }
}

void apply_moves(Block& b) {
  // Has to run after layout, which would overwrite the boxes. The block and its subtree move,
  // while siblings and the parent's height keep the values they had.
  if (!b.removed && (b.move_x != 0 || b.move_y != 0)) shift(b, b.move_x, b.move_y);
  for (Block& c : b.children) apply_moves(c);
}

// ---------------------------------------------------------------------------------------------
// The design side.

class DesignWriter {
 public:
  // The origin is added to each box, so the design's coordinates do not start at zero: with (2400,
  // -800) a block at (0, 0) is written at (2400, -800).
  DesignWriter(double origin_x, double origin_y) : ox_(origin_x), oy_(origin_y) {}

  // The root becomes the page frame with the given size instead of going through write(), so it
  // gets no design ids of its own.
  Json frame(Block& root, double width, double height) {
    Json node = base("Page", "FRAME", Rect{0, 0, width, height});
    node["fills"] = Json::array({solid(Rgb{255, 255, 255})});
    node["clipsContent"] = true;
    Json children = Json::array();
    for (Block& c : root.children) children.push_back(write(c));
    node["children"] = std::move(children);
    return node;
  }

 private:
  std::string next_id() { return "1:" + std::to_string(++count_); }

  Json base(const std::string& name, const std::string& type, const Rect& r) {
    Json node;
    node["id"] = next_id();
    node["name"] = name;
    node["type"] = type;
    node["visible"] = true;
    node["absoluteBoundingBox"] =
        Json{{"x", r.x + ox_}, {"y", r.y + oy_}, {"width", r.w}, {"height", r.h}};
    return node;
  }

  static Json solid(const Rgb& c) {
    return Json{
        {"type", "SOLID"},
        {"color", {{"r", c.r / 255.0}, {"g", c.g / 255.0}, {"b", c.b / 255.0}, {"a", 1.0}}}};
  }

  Json text_node(Block& b, const Rect& given) {
    Rect r = given;
    // The design hugs the words of a centred text, while the page keeps the full column width and
    // centres inside it. 400 px of words in a 1,200 px box move x by 400 and leave a width of 400.
    // Text that wraps keeps the full box.
    if (b.centred_text) {
      const double words =
          static_cast<double>(b.text.size()) * b.font_size * (b.font_weight >= 600 ? 0.56 : 0.52);
      if (words < r.w) {
        r.x += (r.w - words) / 2;
        r.w = words;
      }
    }
    Json node = base(b.name == "Button" ? "Label" : b.name, "TEXT", r);
    b.design_ids.push_back(node["id"]);
    node["characters"] = b.text;
    node["style"] = Json{
        {"fontFamily", "Inter"},   {"fontWeight", b.font_weight},
        {"fontSize", b.font_size}, {"lineHeightPx", b.line_height},
        {"letterSpacing", 0},      {"textAlignHorizontal", b.centred_text ? "CENTER" : "LEFT"}};
    node["fills"] = Json::array({solid(b.color)});
    return node;
  }

  void paint(Json& node, const Block& b) {
    node["fills"] = b.bg ? Json::array({solid(*b.bg)}) : Json::array();
    node["strokes"] = b.border ? Json::array({solid(*b.border)}) : Json::array();
    node["strokeWeight"] = 1;
    if (b.radius > 0) node["cornerRadius"] = b.radius;
  }

  // Also records in the block the id of each layer made for it, hence the non-const reference; the
  // truth is built from those ids later.
  Json write(Block& b) {
    const Rect& r = b.box;
    switch (b.type) {
      case Type::kText:
        return text_node(b, r);
      case Type::kButton: {
        Json node = base("Button", "INSTANCE", r);
        b.design_ids.push_back(node["id"]);
        paint(node, b);
        layout_fields(node, b, "HORIZONTAL");
        node["primaryAxisAlignItems"] = "CENTER";
        node["counterAxisAlignItems"] = "CENTER";
        const Rect label{r.x + b.pl, r.y + b.pt, r.w - b.pl - b.pr, b.line_height};
        node["children"] = Json::array({text_node(b, label)});
        return node;
      }
      case Type::kImage: {
        Json node = base(b.name, "RECTANGLE", r);
        b.design_ids.push_back(node["id"]);
        node["fills"] = Json::array({Json{{"type", "IMAGE"},
                                          {"scaleMode", "FILL"},
                                          {"imageRef", "ref" + std::to_string(b.key)}}});
        if (b.radius > 0) node["cornerRadius"] = b.radius;
        return node;
      }
      case Type::kIcon: {
        Json node = base("Icon", "FRAME", r);
        b.design_ids.push_back(node["id"]);
        node["fills"] = Json::array();
        // Two vectors stand against a single path on the page, so an icon has three design layers
        // but two page elements.
        Json a = base("Vector", "VECTOR", Rect{r.x + 2, r.y + 2, r.w - 4, r.h - 4});
        Json c = base("Vector", "VECTOR", Rect{r.x + 6, r.y + 6, r.w - 12, r.h - 12});
        b.design_ids.push_back(a["id"]);
        b.design_ids.push_back(c["id"]);
        node["children"] = Json::array({a, c});
        return node;
      }
      case Type::kDivider: {
        Json node = base("Divider", "RECTANGLE", r);
        b.design_ids.push_back(node["id"]);
        node["fills"] = Json::array({solid(*b.bg)});
        return node;
      }
      case Type::kColumn:
      case Type::kRow: {
        Json node = base(b.name, "FRAME", r);
        b.design_ids.push_back(node["id"]);
        paint(node, b);
        layout_fields(node, b, b.type == Type::kRow ? "HORIZONTAL" : "VERTICAL");
        node["primaryAxisAlignItems"] = "MIN";
        node["counterAxisAlignItems"] = b.center ? "CENTER" : "MIN";
        Json children = Json::array();
        // Fill, border and radius move from the frame to a rectangle of the same size, put first
        // so that it lies beneath the real children. paint() has already run on the frame, so the
        // frame's own paint has to be cleared again.
        if (b.bg_layer && b.bg) {
          Json layer = base("Background", "RECTANGLE", r);
          b.design_ids.push_back(layer["id"]);
          paint(layer, b);
          node["fills"] = Json::array();
          node["strokes"] = Json::array();
          node.erase("cornerRadius");
          children.push_back(layer);
        }
        for (Block& c : b.children) {
          if (!c.extra) children.push_back(write(c));
        }
        node["children"] = std::move(children);
        return node;
      }
    }
    return Json::object();
  }

  static void layout_fields(Json& node, const Block& b, const char* mode) {
    node["layoutMode"] = mode;
    node["itemSpacing"] = b.gap;
    node["paddingTop"] = b.pt;
    node["paddingRight"] = b.pr;
    node["paddingBottom"] = b.pb;
    node["paddingLeft"] = b.pl;
  }

  double ox_;
  double oy_;
  int count_ = 1;
};

// ---------------------------------------------------------------------------------------------
// The build side, as the capture's extraction script writes it.

std::string px(double v) {
  // Rounds to hundredths, then %g drops trailing zeros: 24 gives 24px and 22.456 gives 22.46px. %g
  // keeps six significant digits, enough for hundredths below 10,000.
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%gpx", std::round(v * 100) / 100);
  return buffer;
}

std::string rgb(const Rgb& c) {
  return "rgb(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) +
         ")";
}

Json layout_json(const Rect& r) {
  // Rounded to hundredths as in px(), so boxes and styles agree. The offset, scroll and client
  // fields are written as zero.
  const auto round2 = [](double v) { return std::round(v * 100) / 100; };
  return Json{{"x", round2(r.x)},      {"y", round2(r.y)},  {"width", round2(r.w)},
              {"height", round2(r.h)}, {"offsetTop", 0},    {"offsetLeft", 0},
              {"scrollWidth", 0},      {"scrollHeight", 0}, {"clientWidth", 0},
              {"clientHeight", 0}};
}

class PageWriter {
 public:
  int leaf_wrappers = 0;

  Json element(const std::string& tag, Json attributes, Json styles, const Rect& r) {
    return Json{{"type", "element"},
                {"tag", tag},
                {"attributes", std::move(attributes)},
                {"computedStyles", std::move(styles)},
                {"layout", layout_json(r)}};
  }

  static Json text(const std::string& content) {
    return Json{{"type", "text"}, {"content", content}};
  }

  // The style set that drawn elements start from. Background, border and radius appear just when
  // the block has them, so Block{} gives a plain element with the default text styles.
  Json font_styles(const Block& b, const std::string& display) {
    Json s;
    s["display"] = display;
    if (b.bg) s["background-color"] = rgb(*b.bg);
    if (b.border) {
      for (const char* side : {"top", "right", "bottom", "left"}) {
        s[std::string("border-") + side + "-width"] = "1px";
        s[std::string("border-") + side + "-style"] = "solid";
        s[std::string("border-") + side + "-color"] = rgb(*b.border);
      }
    }
    if (b.radius > 0) s["border-radius"] = px(b.radius);
    s["color"] = rgb(b.color);
    s["font-family"] = "Inter, system-ui, sans-serif";
    s["font-size"] = px(b.font_size);
    s["font-weight"] = std::to_string(static_cast<int>(b.font_weight));
    s["line-height"] = px(b.line_height);
    s["text-align"] = "start";
    s["box-sizing"] = "border-box";
    return s;
  }

  static void padding(Json& s, const Block& b) {
    if (b.pt > 0) s["padding-top"] = px(b.pt);
    if (b.pr > 0) s["padding-right"] = px(b.pr);
    if (b.pb > 0) s["padding-bottom"] = px(b.pb);
    if (b.pl > 0) s["padding-left"] = px(b.pl);
  }

  Json attributes(const Block& b) {
    Json a = Json::object();
    if (!b.css_class.empty()) a["class"] = b.css_class;
    // The mark that ties the element to its block; the truth lists the same string as a page mark.
    a["data-gt"] = "k" + std::to_string(b.key);
    return a;
  }

  Json write(const Block& b) {
    Json node = write_plain(b);
    // Containers add their own wrappers in container(). The ones here go around leaves at any
    // depth, since container() calls write() for its children. With two wrappers a paragraph
    // becomes div, div, p.
    if (b.type == Type::kColumn || b.type == Type::kRow) return node;
    for (int i = 0; i < leaf_wrappers; ++i) {
      Json wrapper = element("div", Json{{"class", "w"}, {"data-gt", "k" + std::to_string(b.key)}},
                             font_styles(Block{}, "block"), b.box);
      wrapper["children"] = Json::array({std::move(node)});
      node = std::move(wrapper);
    }
    return node;
  }

  Json write_plain(const Block& b) {
    const Rect& r = b.box;
    switch (b.type) {
      case Type::kText: {
        Json s = font_styles(b, b.stretch ? "block" : "inline-block");
        if (b.centred_text) s["text-align"] = "center";
        Json node = element(b.tag, attributes(b), s, r);
        // The first word stays a direct text node and the words after it go into a strong element
        // of the same weight, so the structure changes but not the font: "Build faster teams"
        // becomes "Build" and "faster teams". A one-word text has no space and stays whole.
        if (b.inline_split && b.text.find(' ') != std::string::npos) {
          const auto cut = b.text.find(' ');
          Json strong_styles = font_styles(b, "inline");
          strong_styles["font-weight"] = std::to_string(static_cast<int>(b.font_weight));
          Json strong = element("strong", Json{{"data-gt", "k" + std::to_string(b.key)}},
                                strong_styles, Rect{r.x + 40, r.y, 60, b.line_height});
          strong["children"] = Json::array({text(b.text.substr(cut + 1))});
          node["children"] = Json::array({text(b.text.substr(0, cut)), strong});
        } else {
          node["children"] = Json::array({text(b.text)});
        }
        return node;
      }
      case Type::kButton: {
        Json s = font_styles(b, "inline-flex");
        padding(s, b);
        s["align-items"] = "center";
        s["justify-content"] = "center";
        Json node = element(b.tag, attributes(b), s, r);
        if (b.button_span) {
          Json span = element("span", Json{{"data-gt", "k" + std::to_string(b.key)}},
                              font_styles(Block{}, "inline"),
                              Rect{r.x + b.pl, r.y + b.pt, r.w - b.pl - b.pr, b.line_height});
          // The span takes over the button's text styles but not its background and radius, which
          // the button element itself draws.
          span["computedStyles"] = font_styles(b, "inline");
          span["computedStyles"].erase("background-color");
          span["computedStyles"].erase("border-radius");
          span["children"] = Json::array({text(b.text)});
          node["children"] = Json::array({span});
        } else {
          node["children"] = Json::array({text(b.text)});
        }
        return node;
      }
      case Type::kImage: {
        Json a = attributes(b);
        a["src"] = "/images/" + std::to_string(b.key) + ".jpg";
        a["alt"] = "";
        Json s = font_styles(Block{}, "block");
        if (b.radius > 0) s["border-radius"] = px(b.radius);
        return element("img", a, s, r);
      }
      case Type::kIcon: {
        Json node = element("svg", attributes(b), font_styles(Block{}, "inline"), r);
        Json path =
            element("path", Json{{"data-gt", "k" + std::to_string(b.key)}, {"d", "M0 0L24 24"}},
                    font_styles(Block{}, "inline"), Rect{r.x + 3, r.y + 3, r.w - 6, r.h - 6});
        node["children"] = Json::array({path});
        return node;
      }
      case Type::kDivider: {
        Json s = font_styles(Block{}, "block");
        // The page draws the rule as a top border, in the colour the design fills a rectangle
        // with, so the engine meets two ways to show one line.
        s["border-top-width"] = "1px";
        s["border-top-style"] = "solid";
        s["border-top-color"] = rgb(*b.bg);
        return element("hr", attributes(b), s, r);
      }
      case Type::kColumn:
      case Type::kRow:
        return container(b);
    }
    return Json::object();
  }

  Json container(const Block& b) {
    const Rect& r = b.box;
    const bool row = b.type == Type::kRow;
    // A block column gets no gap, direction or alignment style; its spacing shows in the
    // children's boxes alone.
    const bool flex = row || b.flex_page;
    Json s = font_styles(b, flex ? "flex" : "block");
    if (flex) {
      s["flex-direction"] = row ? "row" : "column";
      if (b.gap > 0) s["gap"] = px(b.gap);
      if (b.center) s["align-items"] = "center";
    }
    Json kids = Json::array();
    for (const Block& c : b.children) {
      if (!c.removed) kids.push_back(write(c));
    }
    Json node;
    if (b.inner_container) {
      // The padding sits on the section; a centred container holds the content.
      padding(s, b);
      // The flex styles are repeated on the container, because the children now hang from it; its
      // box is the section's less the padding on each side.
      Json inner_styles = font_styles(Block{}, flex ? "flex" : "block");
      inner_styles.erase("background-color");
      if (flex) {
        inner_styles["flex-direction"] = row ? "row" : "column";
        if (b.gap > 0) inner_styles["gap"] = px(b.gap);
        if (b.center) inner_styles["align-items"] = "center";
      }
      Json inner =
          element("div", Json{{"class", "container"}, {"data-gt", "k" + std::to_string(b.key)}},
                  inner_styles, Rect{r.x + b.pl, r.y + b.pt, r.w - b.pl - b.pr, r.h - b.pt - b.pb});
      if (!kids.empty()) inner["children"] = std::move(kids);
      node = element(b.tag, attributes(b), s, r);
      node["children"] = Json::array({inner});
    } else {
      padding(s, b);
      node = element(b.tag, attributes(b), s, r);
      if (!kids.empty()) node["children"] = std::move(kids);
    }
    // Each round puts one more div outside the last, with the block's own box and mark.
    for (int i = 0; i < b.wrappers; ++i) {
      Json wrapper =
          element("div", Json{{"class", "wrapper"}, {"data-gt", "k" + std::to_string(b.key)}},
                  font_styles(Block{}, "block"), r);
      wrapper["computedStyles"].erase("background-color");
      wrapper["children"] = Json::array({node});
      node = std::move(wrapper);
    }
    return node;
  }
};

// ---------------------------------------------------------------------------------------------
// Planting.

void collect(Block& b, std::vector<Block*>& out) {
  // The pointers go into the children vectors and are void once such a vector grows, so the
  // planter collects anew for each pick.
  out.push_back(&b);
  for (Block& c : b.children) collect(c, out);
}

void keys_of(const Block& b, std::set<int>& out) {
  out.insert(b.key);
  for (const Block& c : b.children) keys_of(c, out);
}

// Changes the build and notes what it changed. A planted block is claimed with its subtree, and
// nothing else is then planted in it or above it, so two plants do not overlap in one branch of
// the tree.
struct Planter {
  Maker& maker;
  Block& page;
  std::map<int, std::set<std::string>> planted;
  std::set<int> claimed;  // planted blocks and their subtrees
  std::map<std::string, int> kinds;
  std::vector<int> missing_keys;
  std::vector<int> extra_keys;

  std::vector<Block*> all() {
    std::vector<Block*> out;
    collect(page, out);
    return out;
  }

  // Fills chain on the way back up, from the parent to the root, without the block itself. It
  // stays empty when the key is the root's or is not found.
  bool ancestor_chain(Block& root, int key, std::vector<int>& chain) {
    if (root.key == key) return true;
    for (Block& c : root.children) {
      if (ancestor_chain(c, key, chain)) {
        chain.push_back(root.key);
        return true;
      }
    }
    return false;
  }

  // Looks both ways: no claimed block in the subtree and none among the ancestors. The page root
  // is never free, as a plant there would touch all sections.
  bool free(Block& b) {
    std::set<int> keys;
    keys_of(b, keys);
    for (int k : keys) {
      if (claimed.contains(k)) return false;
    }
    std::vector<int> chain;
    ancestor_chain(page, b.key, chain);
    for (int k : chain) {
      if (claimed.contains(k)) return false;
    }
    return b.key != page.key;
  }

  void claim(Block& b) { keys_of(b, claimed); }

  // Each fitting block has the same chance. Gives null when none is left, which can happen once
  // the claims cover much of the page.
  Block* pick(const std::function<bool(const Block&)>& fits) {
    std::vector<Block*> options;
    for (Block* b : all()) {
      if (fits(*b) && free(*b) && !b->extra) options.push_back(b);
    }
    if (options.empty()) return nullptr;
    return options[static_cast<std::size_t>(
        maker.integer(0, static_cast<int>(options.size()) - 1))];
  }

  static bool is_text(const Block& b) { return b.type == Type::kText || b.type == Type::kButton; }

  // Plants one difference of the given kind, or returns false without any change when no block
  // fits. make_page_pair goes on in that case, so a pair can hold fewer differences than asked
  // for; kinds counts the ones made.
  bool plant(const std::string& kind) {
    Block* b = nullptr;
    if (kind == "spacing") {
      b = pick([](const Block& x) {
        // A gap needs two children to show, and a block column writes no gap style, so a column
        // must be flex on the page.
        return (x.type == Type::kColumn || x.type == Type::kRow) && x.children.size() >= 2 &&
               (x.type == Type::kRow || x.flex_page) && x.gap > 0;
      });
      if (b == nullptr) return false;
      if (maker.chance(0.5) && b->pt > 0 && !b->inner_container) {
        const double delta = maker.integer(12, 24) * (maker.chance(0.5) ? 1 : -1);
        b->pt = std::max(0.0, b->pt + delta);
        b->pb = std::max(0.0, b->pb + delta);
        planted[b->key].insert("padding");
      } else {
        // Gaps under 12 grow in any case, since taking 10 to 20 off them would end at or near zero
        // and change little: a gap of 4 becomes 14 to 24.
        b->gap = std::max(
            0.0, b->gap + maker.integer(10, 20) * (maker.chance(0.5) || b->gap < 12 ? 1 : -1));
        planted[b->key].insert("gap");
      }
    } else if (kind == "size") {
      b = pick([](const Block& x) { return x.type == Type::kImage && x.fixed_w >= 40; });
      if (b == nullptr) return false;
      // Both sides scale by one factor, either 0.6 to 0.75 or 1.3 to 1.5, so the change is at
      // least a quarter. A 56 px image ends between 34 and 42 or between 73 and 84.
      const double factor = maker.chance(0.5) ? maker.uniform(1.3, 1.5) : maker.uniform(0.6, 0.75);
      b->fixed_w = std::round(b->fixed_w * factor);
      b->fixed_h = std::round(b->fixed_h * factor);
      planted[b->key].insert("size");
    } else if (kind == "colour") {
      b = pick([](const Block& x) { return is_text(x) || (x.bg && x.type != Type::kDivider); });
      if (b == nullptr) return false;
      if (b->type == Type::kText) {
        // Adding modulo 256 keeps each channel in range and yet far from where it was: 255 + 128
        // gives 127, and no channel of a text moves by less than 96.
        b->color = Rgb{(b->color.r + 128) % 256, (b->color.g + 96) % 256, (b->color.b + 160) % 256};
        planted[b->key].insert("color");
      } else {
        Rgb& c = *b->bg;
        c = Rgb{(c.r + 100) % 256, (c.g + 60) % 256, (c.b + 140) % 256};
        planted[b->key].insert("background-color");
      }
    } else if (kind == "font-size") {
      b = pick(is_text);
      if (b == nullptr) return false;
      // Text below 16 px grows in any case, so the smallest result is 16 - 8 = 8. The line height
      // is left alone, which keeps this to one planted property, though the new width can still
      // change the number of lines.
      b->font_size += maker.integer(4, 8) * (maker.chance(0.5) || b->font_size < 16 ? 1 : -1);
      planted[b->key].insert("font-size");
    } else if (kind == "font-weight") {
      b = pick(is_text);
      if (b == nullptr) return false;
      b->font_weight = b->font_weight >= 600 ? 400 : 700;
      planted[b->key].insert("font-weight");
    } else if (kind == "text") {
      b = pick(is_text);
      if (b == nullptr) return false;
      const auto words = static_cast<int>(std::count(b->text.begin(), b->text.end(), ' ')) + 1;
      std::string replacement;
      // The same number of words or one more; drawn again until it differs, since an equal text
      // would be no difference.
      do {
        replacement = maker.phrase(std::max(1, words), words + 1);
      } while (replacement == b->text);
      b->text = replacement;
      planted[b->key].insert("text");
    } else if (kind == "missing") {
      b = pick([&](const Block& x) { return x.type != Type::kColumn || x.name == "Card"; });
      if (b == nullptr) return false;
      // Flagged, not erased: the block has to stay in the tree so that its design ids can still be
      // found for the truth.
      b->removed = true;
      missing_keys.push_back(b->key);
    } else if (kind == "extra") {
      Block* parent =
          pick([](const Block& x) { return x.type == Type::kColumn && x.children.size() >= 2; });
      if (parent == nullptr) return false;
      Block added = maker.chance(0.5) ? maker.text("p", 16, 400, 4, 10) : maker.button();
      added.extra = true;
      extra_keys.push_back(added.key);
      const int at = maker.integer(1, static_cast<int>(parent->children.size()));
      parent->children.insert(parent->children.begin() + at, added);
      // The whole parent is claimed, not just the new block, because the siblings after it move.
      // The early return is needed too: b is null in this branch, and the shared end would use it.
      claim(*parent);
      kinds[kind]++;
      return true;
    } else if (kind == "moved") {
      b = pick([](const Block& x) { return x.type != Type::kColumn || x.name == "Card"; });
      if (b == nullptr) return false;
      const double amount = maker.integer(24, 48) * (maker.chance(0.5) ? 1 : -1);
      if (maker.chance(0.5)) {
        b->move_x = amount;
      } else {
        b->move_y = amount;
      }
      planted[b->key].insert("position");
    }
    claim(*b);
    kinds[kind]++;
    return true;
  }
};

// Runs before the base copy is taken, so build and base share the same noise. With noise off it
// draws nothing and leaves the tree as it is.
void add_noise(Block& b, Maker& maker, bool noise) {
  if (noise && (b.type == Type::kText || b.type == Type::kButton)) {
    b.width_noise = maker.uniform(0.97, 1.03);
    b.height_noise = maker.integer(0, 1);
  }
  if (noise && b.type == Type::kColumn && b.name != "Card" && b.children.size() >= 2 &&
      maker.chance(0.15)) {
    b.wrappers = std::max(b.wrappers, 1);
  }
  for (Block& c : b.children) add_noise(c, maker, noise);
}

void mark_centred_texts(Block& b) {
  for (Block& c : b.children) {
    // Texts that hug their words are left out: layout() centres their box itself. Called before
    // the build is copied, so both writers see the flag.
    if (b.type == Type::kColumn && b.center && c.type == Type::kText && c.stretch) {
      c.centred_text = true;
    }
    mark_centred_texts(c);
  }
}

void index_blocks(Block& b, std::map<int, Block*>& out) {
  // The pointers hold while no children vector changes, so indexing waits until the planting is
  // done.
  out[b.key] = &b;
  for (Block& c : b.children) index_blocks(c, out);
}

void copy_design_ids(Block& from, std::map<int, Block*>& to) {
  const auto it = to.find(from.key);
  // Extra blocks have no counterpart in the design and keep an empty list; removed ones are still
  // in the tree and get their ids.
  if (it != to.end()) it->second->design_ids = from.design_ids;
  for (Block& c : from.children) copy_design_ids(c, to);
}

bool differs(double a, double b) {
  return std::fabs(a - b) > 1.0;
}

// Blocks that are not in the layout, and their subtrees.
void removed_keys(const Block& b, bool inside, std::set<int>& out) {
  // The flag sits on the top block of a removed subtree alone, so inside hands it down to the
  // descendants.
  const bool gone = inside || b.removed;
  if (gone) out.insert(b.key);
  for (const Block& c : b.children) removed_keys(c, gone, out);
}

// Three elements that show nothing on the page: one hidden by visibility though it has a size, one
// without size or styles, and one of zero height. They carry no data-gt mark, so the truth does
// not mention them.
Json hidden_elements(double width) {
  Json menu{{"type", "element"},
            {"tag", "div"},
            {"attributes", {{"class", "mobile-menu"}}},
            {"computedStyles",
             {{"display", "block"},
              {"visibility", "hidden"},
              {"background-color", "rgb(255, 255, 255)"}}},
            {"layout", layout_json(Rect{0, 0, width, 300})},
            {"children", Json::array({Json{{"type", "text"}, {"content", "Menu"}}})}};
  Json script{{"type", "element"},
              {"tag", "noscript"},
              {"attributes", Json::object()},
              {"computedStyles", Json::object()},
              {"layout", layout_json(Rect{})}};
  Json empty{{"type", "element"},
             {"tag", "div"},
             {"attributes", {{"class", "modal-root"}}},
             {"computedStyles", {{"display", "block"}}},
             {"layout", layout_json(Rect{0, 0, width, 0})}};
  return Json::array({menu, script, empty});
}

}  // namespace

// Folds CSS names into groups: x and y become position, border-top-width becomes border.
// border-radius begins with border- too, so it is kept out by name; names without a rule pass
// unchanged.
std::string property_group(const std::string& css) {
  if (css == "x" || css == "y") return "position";
  if (css == "width" || css == "height") return "size";
  if (css.rfind("border-", 0) == 0 && css != "border-radius") return "border";
  if (css == "align-items" || css == "justify-content") return "alignment";
  return css;
}

// The order matters: design, build copy, noise, base copy, plants, layout, moves, writing, truth.
// The three trees share their keys, and the truth comes from setting the laid-out build against
// the base. The same options give the same pair in the same program.
PagePair make_page_pair(const PairOptions& options) {
  Maker maker(options.seed);
  const double width = 1440;
  Block design = maker.page(options.sections);
  mark_centred_texts(design);
  Block built = design;
  add_noise(built, maker, options.noise);
  Block base = built;  // the build without planted differences: tells consequences apart
  Planter planter{maker, built, {}, {}, {}, {}, {}};
  static const char* const kKinds[] = {"spacing", "size",    "colour", "font-size", "font-weight",
                                       "text",    "missing", "extra",  "moved"};
  for (int i = 0; i < options.plants; ++i) {
    // The kinds take turns: nine plants try each kind once, and 15 plants try the first six twice.
    const std::string kind = kKinds[i % std::size(kKinds)];
    planter.plant(kind);
  }

  layout(design, 0, 0, width);
  // With noise the page sits up to 4 px in and is narrower by twice that: offset 3 starts at x = 3
  // with a width of 1434. The base gets the same offset, so it does not count as a consequence of
  // a plant.
  const double x_offset = options.noise ? maker.integer(0, 4) : 0;
  layout(built, x_offset, 0, width - 2 * x_offset);
  layout(base, x_offset, 0, width - 2 * x_offset);
  apply_moves(built);

  PagePair pair;
  pair.name = "pair-" + std::to_string(options.seed);
  pair.design_width = width;
  pair.design_height = std::ceil(design.box.h);
  pair.page_width = width;
  pair.page_height = std::ceil(built.box.h);

  DesignWriter design_writer(2400, -800);
  // Has to come after layout(design), which sets the boxes, and before copy_design_ids, which
  // passes on the ids recorded here.
  Json frame = design_writer.frame(design, width, pair.design_height);
  pair.design_json =
      Json{{"name", "Generated"}, {"nodes", {{"1:1", {{"document", frame}}}}}}.dump();

  std::map<int, Block*> built_index;
  index_blocks(built, built_index);
  copy_design_ids(design, built_index);
  std::map<int, Block*> base_index;
  index_blocks(base, base_index);

  PageWriter page_writer;
  page_writer.leaf_wrappers = options.leaf_wrappers;
  Json body_children = Json::array();
  for (const Block& c : built.children) {
    // container() filters the children of deeper blocks; the sections are written without it, so
    // the check is repeated here.
    if (!c.removed) body_children.push_back(page_writer.write(c));
  }
  for (Json& hidden : hidden_elements(width)) body_children.push_back(hidden);
  Json body{{"type", "element"},
            {"tag", "body"},
            {"attributes", Json::object()},
            {"computedStyles", {{"display", "block"}, {"background-color", "rgb(255, 255, 255)"}}},
            {"layout", layout_json(Rect{0, 0, width, pair.page_height})},
            {"children", std::move(body_children)}};
  Json head{{"type", "element"},
            {"tag", "head"},
            {"attributes", Json::object()},
            {"computedStyles", {{"display", "none"}}},
            {"layout", layout_json(Rect{})}};
  Json html{{"type", "element"},
            {"tag", "html"},
            {"attributes", {{"lang", "en"}}},
            {"computedStyles", {{"display", "block"}}},
            {"layout", layout_json(Rect{0, 0, width, pair.page_height})},
            {"children", Json::array({head, body})}};
  Json file{{"version", "1.0"},
            {"meta",
             {{"title", "Generated"},
              {"url", "https://example.test/"},
              {"doctype", "<!DOCTYPE html>"},
              {"characterSet", "UTF-8"},
              {"compatMode", "CSS1Compat"},
              {"extractedAt", "2026-01-01T00:00:00.000Z"},
              {"elementCount", 0},
              {"stylesheetCount", 0}}},
            {"documentMetrics",
             {{"scrollWidth", width},
              {"scrollHeight", pair.page_height},
              {"clientWidth", width},
              {"clientHeight", 800},
              {"offsetWidth", width},
              {"offsetHeight", pair.page_height},
              {"devicePixelRatio", 1},
              {"innerWidth", width},
              {"innerHeight", 800},
              {"outerWidth", width},
              {"outerHeight", 900}}},
            {"domTree", std::move(html)},
            {"stylesheets", Json::array()},
            {"inlineStyles", Json::array()}};
  pair.page_json = file.dump();

  std::set<int> gone;
  removed_keys(built, false, gone);
  Truth& truth = pair.truth;
  truth.planted_kinds = planter.kinds;
  for (const auto& [key, block] : built_index) {
    // A build block is extra, removed with its subtree, or present on both sides. Extra is asked
    // first, as such a block has neither design ids nor a counterpart in the base.
    if (block->extra) {
      truth.extra_page_marks.insert("k" + std::to_string(key));
      continue;
    }
    if (gone.contains(key)) {
      truth.missing_design_ids.insert(block->design_ids.begin(), block->design_ids.end());
      continue;
    }
    PlantedElement element;
    element.design_ids.insert(block->design_ids.begin(), block->design_ids.end());
    element.page_marks.insert("k" + std::to_string(key));
    if (const auto it = planter.planted.find(key); it != planter.planted.end())
      element.planted = it->second;
    // at() throws for an unknown key; the extra blocks, which the base does not hold, have been
    // skipped above.
    const Block* reference = base_index.at(key);
    const Rect& a = block->box;
    const Rect& b = reference->box;
    // What the plants push around goes into tolerated, not planted: 20 px more padding above and
    // below in a hero moves the sections under it by 40 px, so their blocks get position here.
    if (differs(a.x, b.x) || differs(a.y, b.y)) element.tolerated.insert("position");
    if (differs(a.w, b.w) || differs(a.h, b.h)) element.tolerated.insert("size");
    // A group stands in one of the two sets, with planted taking precedence.
    for (const std::string& g : element.planted) element.tolerated.erase(g);
    truth.elements.push_back(std::move(element));
  }
  return pair;
}

std::string truth_to_json(const Truth& truth) {
  Json elements = Json::array();
  for (const PlantedElement& e : truth.elements) {
    elements.push_back(Json{{"design_ids", e.design_ids},
                            {"page_marks", e.page_marks},
                            {"planted", e.planted},
                            {"tolerated", e.tolerated}});
  }
  Json out{{"elements", elements},
           {"missing_design_ids", truth.missing_design_ids},
           {"extra_page_marks", truth.extra_page_marks},
           {"planted_kinds", truth.planted_kinds}};
  // Left out when empty, as it is for generated pairs, which set no constructs; truth_from_json
  // treats the key as optional to match.
  if (!truth.constructs.empty()) out["constructs"] = truth.constructs;
  return out.dump(1);
}

Truth truth_from_json(const std::string& text) {
  const nlohmann::json json = nlohmann::json::parse(text);
  Truth truth;
  for (const auto& e : json.at("elements")) {
    // The four sets are given by position, in the order of PlantedElement's fields, and all have
    // one type, so the compiler would not notice a swap. A missing key makes at() throw.
    truth.elements.push_back(PlantedElement{e.at("design_ids").get<std::set<std::string>>(),
                                            e.at("page_marks").get<std::set<std::string>>(),
                                            e.at("planted").get<std::set<std::string>>(),
                                            e.at("tolerated").get<std::set<std::string>>()});
  }
  truth.missing_design_ids = json.at("missing_design_ids").get<std::set<std::string>>();
  truth.extra_page_marks = json.at("extra_page_marks").get<std::set<std::string>>();
  truth.planted_kinds = json.at("planted_kinds").get<std::map<std::string, int>>();
  if (json.contains("constructs")) {
    truth.constructs = json.at("constructs").get<std::map<std::string, std::string>>();
  }
  return truth;
}

PagePair load_fixture(const std::filesystem::path& dir) {
  // A file that cannot be opened gives an empty text here, not an error; parsing that text then
  // throws for sizes.json and truth.json.
  const auto read_file = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  };
  PagePair pair;
  pair.name = dir.filename().string();
  pair.design_json = read_file(dir / "design.json");
  pair.page_json = read_file(dir / "page.json");
  const auto sizes = nlohmann::json::parse(read_file(dir / "sizes.json"));
  pair.design_width = sizes.at("design_width");
  pair.design_height = sizes.at("design_height");
  pair.page_width = sizes.at("page_width");
  pair.page_height = sizes.at("page_height");
  pair.truth = truth_from_json(read_file(dir / "truth.json"));
  return pair;
}

}  // namespace corvanel::compare::bench
