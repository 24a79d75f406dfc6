// Fix suggestions: plain instructions built from the stored differences, worded so that a coding
// assistant (or a person) can act on them without seeing the images.
#include <string>

#include "compare/compare.h"

namespace corvanel::compare {
namespace {

// Picks the first non-empty of selector, HTML name, element name and tag, with the literal
// "element" as the last resort, so the sentence built around it always has a noun.
std::string describe(const ElementFacts& facts) {
  std::string name = !facts.selector.empty()       ? facts.selector
                     : !facts.html_name.empty()    ? facts.html_name
                     : !facts.element_name.empty() ? facts.element_name
                     : !facts.tag.empty()          ? facts.tag
                                                   : std::string("element");
  if (!facts.text.empty()) {
    std::string text = facts.text.substr(0, 80);
    // The limit counts bytes, and the dots appear only when something was cut: a text of exactly
    // 80 bytes is quoted whole.
    if (text.size() < facts.text.size()) text += "...";
    name += " (text \"" + text + "\")";
  }
  return name;
}

std::string box_line(const ElementFacts& facts) {
  return "x " + format_number(facts.box.x) + ", y " + format_number(facts.box.y) + ", " +
         format_number(facts.box.width) + "×" + format_number(facts.box.height) + " px";
}

// Writes one line per difference, such as "- font-size: 14px → should be 16px", the built value
// first; an empty list adds nothing.
void append_diffs(std::string& out, const std::vector<PropertyDiff>& diffs,
                  const std::string& indent) {
  for (const PropertyDiff& diff : diffs) {
    out += indent + "- " + diff.css_property + ": " + diff.delivered + " → should be " +
           diff.expected + "\n";
  }
}

}  // namespace

// Which sides are present picks the instruction: both mean change, only the design means add, only
// the page means remove, and neither gives a plain notice.
std::string element_fix_prompt(const std::optional<ElementFacts>& expected,
                               const std::optional<ElementFacts>& delivered,
                               const std::vector<PropertyDiff>& diffs,
                               const std::string& section_name) {
  std::string out;
  // Starts with its own space because it is joined straight onto the element's description;
  // without a section name it vanishes.
  const std::string where = section_name.empty() ? "" : " in the section \"" + section_name + "\"";
  if (expected && delivered) {
    out += "Update the element " + describe(*delivered) + where +
           " so that it matches the design layer " + describe(*expected) + ".\n";
    // Returns before the property heading, which would otherwise stand over an empty list.
    if (diffs.empty()) {
      out += "No property differences were found; it already matches the design.\n";
      return out;
    }
    out += "Change these properties (current value → design value):\n";
    append_diffs(out, diffs, "");
    out += "Design box: " + box_line(*expected) + "; built box: " + box_line(*delivered) + ".\n";
    out += "Keep the rest of the element and its neighbours unchanged.\n";
    return out;
  }
  // Both sides together have returned above, so a design side here has no built counterpart.
  if (expected) {
    out += "Add the missing element " + describe(*expected) + where +
           ": the design has it but the page does not.\n";
    out += "Design box: " + box_line(*expected) + ".\n";
    return out;
  }
  if (delivered) {
    out += "Remove or justify the element " + describe(*delivered) + where +
           ": the page shows it but the design does not.\n";
    out += "Built box: " + box_line(*delivered) + ".\n";
    return out;
  }
  return "No element was selected, so there is nothing to fix.\n";
}

// Lists the container's differences first, then the members in the order given.
std::string section_fix_prompt(const std::string& section_name,
                               const std::vector<PropertyDiff>& wrapper_diffs,
                               const std::vector<SectionMemberFacts>& members) {
  std::string out = "Bring the section \"" + section_name + "\" in line with the design.\n";
  if (!wrapper_diffs.empty()) {
    out += "On the section container (current value → design value):\n";
    append_diffs(out, wrapper_diffs, "");
  }
  // Counts members that got an instruction, not properties: one element with five differences adds
  // one.
  int changes = 0;
  for (const SectionMemberFacts& member : members) {
    // The status alone is not enough, as the facts are dereferenced below; a matched member
    // without differences is passed over silently.
    if (member.status == "matched" && !member.diffs.empty() && member.delivered) {
      out += "Element " + describe(*member.delivered) + ":\n";
      append_diffs(out, member.diffs, "  ");
      ++changes;
    } else if (member.status == "missing" && member.expected) {
      out += "Add the missing element " + describe(*member.expected) + " at " +
             box_line(*member.expected) + " of the design.\n";
      ++changes;
    } else if (member.status == "extra" && member.delivered) {
      out += "Remove or justify the extra element " + describe(*member.delivered) +
             " (not in the design).\n";
      ++changes;
    }
  }
  // The container's differences are not in the count, so they are tested separately.
  if (changes == 0 && wrapper_diffs.empty()) {
    out += "No differences were found in this section.\n";
  }
  return out;
}

}  // namespace corvanel::compare
