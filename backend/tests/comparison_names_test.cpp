// Which comparison names the fix-suggestion routes accept: every name the interface's rename
// leaves (it trims and drops ? # \ * < > | " : /), within letters of any script, digits, space and
// - _ . , ! @ ( ); never a name of dots alone, a separator or a control character.
#include <gtest/gtest.h>

#include "server/routes.h"

namespace corvanel::backend {
namespace {

TEST(ComparisonNames, AcceptsWhatTheRenameLeaves) {
  for (const char* name : {"landing-20260101-120000-a1b2c3", "Landing (v2)", "Landing page, final!",
                           "ada@example.com copy", "v1.2_3", "Café Größe", "Главная",
                           "ランディング", ".hidden", "a..b", "(", "x"}) {
    EXPECT_TRUE(is_comparison_name(name)) << name;
  }
}

TEST(ComparisonNames, RefusesStepsSeparatorsAndOtherCharacters) {
  const std::string too_long(513, 'a');
  using namespace std::string_literals;
  for (const std::string& name : {""s,
                                  "."s,
                                  ".."s,
                                  "..."s,
                                  "a/b"s,
                                  "../bob"s,
                                  "a\\b"s,
                                  "a\tb"s,
                                  "a\nb"s,
                                  "a\0b"s,
                                  "a?b"s,
                                  "a#b"s,
                                  "a%2Fb"s,
                                  "a:b"s,
                                  "a*b"s,
                                  "\xC3"s,
                                  "\xC0\xAF"s,
                                  "\xED\xA0\x80"s,
                                  "a\xE2\x80\xAE"
                                  "b"s,
                                  too_long}) {
    EXPECT_FALSE(is_comparison_name(name)) << name;
  }
  EXPECT_TRUE(is_comparison_name(std::string(512, 'a')));
}

}  // namespace
}  // namespace corvanel::backend
