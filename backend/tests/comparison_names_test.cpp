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
  for (const std::string& name : {std::string(),
                                  std::string("."),
                                  std::string(".."),
                                  std::string("..."),
                                  std::string("a/b"),
                                  std::string("../bob"),
                                  std::string("a\\b"),
                                  std::string("a\tb"),
                                  std::string("a\nb"),
                                  std::string("a\0b", 3),
                                  std::string("a?b"),
                                  std::string("a#b"),
                                  std::string("a%2Fb"),
                                  std::string("a:b"),
                                  std::string("a*b"),
                                  std::string("\xC3"),
                                  std::string("\xC0\xAF"),
                                  std::string("\xED\xA0\x80"),
                                  std::string("a\xE2\x80\xAE"
                                              "b"),
                                  too_long}) {
    EXPECT_FALSE(is_comparison_name(name)) << name;
  }
  EXPECT_TRUE(is_comparison_name(std::string(512, 'a')));
}

}  // namespace
}  // namespace corvanel::backend
