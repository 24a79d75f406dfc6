/*
 * Runs parse_deployment over the two JSON files under config/deploy and over small literal texts,
 * then checks the parsed fields and the exact error wording.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>

#include "support/text_file.h"

namespace corvanel::settings {
namespace {

using test_support::read_text_file;

TEST(Settings, BothDeploymentFilesParse) {
  for (const char* name : {"local", "production"}) {
    const auto text =
        read_text_file(std::string(CORVANEL_SOURCE_DIR) + "/config/deploy/" + name + ".json");
    auto parsed = parse_deployment(text);
    // An ASSERT, because the lines below dereference parsed and need it to hold a value.
    ASSERT_TRUE(parsed.has_value()) << name << ": " << parsed.error();
    EXPECT_EQ(parsed->name, name);
    EXPECT_EQ(parsed->connect_sources.size(), 6u);
  }
}

TEST(Settings, ProductionNeverAllowsPlainHttp) {
  const auto text =
      read_text_file(std::string(CORVANEL_SOURCE_DIR) + "/config/deploy/production.json");
  auto parsed = parse_deployment(text);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->url_rules.plain_http_storage_origin, "");
  EXPECT_EQ(parsed->telemetry_instrumentation_key, "");
}

TEST(Settings, MissingOrMistypedSettingIsNamed) {
  EXPECT_EQ(parse_deployment("[]").error(), "deployment settings: not a JSON object");
  // An absent key and a key of the wrong type share one text, so {} and the number 3 give the same
  // error.
  EXPECT_EQ(parse_deployment("{}").error(), "deployment: missing or not a text");
  EXPECT_EQ(parse_deployment(R"({"deployment": 3})").error(), "deployment: missing or not a text");
}

}  // namespace
}  // namespace corvanel::settings
