// The comparison engine: given the elements of a design frame and of a captured web page, each
// described by its box in that side's image pixels, its text and a few CSS-like style values,
// it pairs the elements that correspond, corrects for the page drifting against the design,
// groups them into sections and lists, per pair, the properties that differ.
//
// The engine knows nothing of files, JSON or HTTP: plain records go in and come out. Reading the
// design tool's node tree and the page-properties file, and writing the result files, lives in
// compare/io. Every function is pure and may be called from any thread.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvanel::compare {

struct Box {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// What an element is, as far as pairing is concerned.
enum class Kind {
  kText,       // carries text (a text layer, a heading, a button label)
  kImage,      // a picture or an icon
  kBox,        // a visible box without children: divider, decoration, input
  kContainer,  // holds other elements
};

// One element of either side. Styles hold CSS property names with values in CSS text form
// ("16px", "rgb(17, 24, 39)", "700"); a property absent from the map does not apply to the element.
struct Node {
  std::string id;  // unique within its side; expected ids start with "e", delivered "d"
  std::vector<std::string> sources;  // design node ids or page element paths, its own first,
                                     // then those folded into it
  std::string selector;              // page elements: a readable CSS path
  std::string type;                  // the design node type or the tag
  std::string tag;                   // an HTML-ish tag
  std::string html_name;             // tag with #id or .class
  std::string element_name;          // layer name, aria-label or id
  std::string css_class;             // page elements only
  std::string text;
  Box box;
  Kind kind = Kind::kContainer;
  bool visual = false;  // paints something (text, image, fill, border); scaffolding otherwise
  bool wraps_icon = false;  // an image that is a control around an icon (an icon button), not
                            // the drawn icon itself
  // An icon drawn from paths: where its outline lies within its box, as fractions of the box
  // (0..1 both ways). Unknown for pictures and for a path that is its own box.
  std::optional<Box> glyph;
  // A painted box read as the text it holds (a button and its label): where that text's own box
  // lay inside it, in the same pixels. Unknown when the text was the element's own.
  std::optional<Box> words;
  int parent = -1;      // index in the same side's list; -1 for a top-level element
  std::vector<int> children;
  std::map<std::string, std::string> style;
};

// One side of a comparison: its nodes in tree order (a parent before its children) and the pixel
// size of its image. Boxes are already in that image's pixels and inside it.
struct Side {
  std::vector<Node> nodes;
  double image_width = 0;
  double image_height = 0;
};

struct PropertyDiff {
  std::string property;      // display name
  std::string css_property;  // key such as "font-size"
  std::string expected;      // "(not set)" when the expected side lacks it
  std::string delivered;
};

struct Match {
  int expected = -1;  // node index on the expected side
  int delivered = -1;
  double score = 0;            // how sure the pairing is, 0..1
  double corrected_score = 0;  // the geometry re-scored after position correction, 0..1
  double offset_x = 0;         // the local drift removed before comparing positions (expected px)
  double offset_y = 0;
  std::vector<PropertyDiff> diffs;
};

enum class MemberStatus { kMatched, kMissing, kExtra };

struct Member {
  MemberStatus status = MemberStatus::kMatched;
  int expected = -1;  // -1 when absent
  int delivered = -1;
  int match = -1;  // index into Result::matches for a matched member
};

struct Section {
  std::string id;
  int expected_root = -1;   // the section's node on the expected side
  int delivered_root = -1;  // its counterpart, -1 when none was found
  Box expected_box;
  Box delivered_box;
  double score = 0;
  std::vector<Member> members;
  std::vector<PropertyDiff> wrapper_diffs;
};

// Which nodes take part in the result: scaffolding nodes that found no counterpart are left out
// of the item lists (they paint nothing a designer could miss).
struct Result {
  std::vector<Match> matches;
  std::vector<int> missing;  // expected node indices without a counterpart
  std::vector<int> extra;    // delivered node indices without a counterpart
  std::vector<bool> expected_listed;
  std::vector<bool> delivered_listed;
  std::vector<Section> sections;
};

struct Options {
  double min_score = 0.45;  // pairs scoring lower are not paired
};

// Pairs the two sides and computes sections and differences. Both sides must satisfy the Side
// contract above; the result refers to nodes by index.
Result compare_sides(const Side& expected, const Side& delivered, const Options& options = {});

// Text a developer can paste into a coding assistant to bring one element, or one section, in
// line with the design. `section` may be null when the element belongs to none.
struct ElementFacts {
  std::string html_name;
  std::string element_name;
  std::string tag;
  std::string text;
  std::string selector;
  Box box;
};

std::string element_fix_prompt(const std::optional<ElementFacts>& expected,
                               const std::optional<ElementFacts>& delivered,
                               const std::vector<PropertyDiff>& diffs,
                               const std::string& section_name);

struct SectionMemberFacts {
  std::string status;  // "matched", "missing" or "extra"
  std::optional<ElementFacts> expected;
  std::optional<ElementFacts> delivered;
  std::vector<PropertyDiff> diffs;
};

std::string section_fix_prompt(const std::string& section_name,
                               const std::vector<PropertyDiff>& wrapper_diffs,
                               const std::vector<SectionMemberFacts>& members);

// Small helpers the adapters share with the engine.
std::string normalise_text(const std::string& text);
// 1 for equal texts after normalising, 0 for nothing in common (edit distance on code points).
double text_similarity(const std::string& a, const std::string& b);
// Plain number text without exponent: 12, 12.5, 0.25.
std::string format_number(double value);

}  // namespace corvanel::compare
