/*
 * Checks that a built Context carries its page set and its access authority, and that an authority
 * which cannot be resolved stops the build. The first test queries both parts as create_context
 * delivers them. The second replaces the build_authority function of the sources and expects its
 * error text to come back from build_context unchanged.
 */
#include <gtest/gtest.h>

#include "access/access.h"
#include "app/app.h"
#include "config/config.h"
#include "pageset/pageset.h"

namespace corvanel::config {
namespace {

using app::compiled_sources;
using app::create_context;

TEST(ContextWiring, CreateContextCarriesThePageSetAndTheAuthority) {
  Context context = create_context();
  ASSERT_NE(context.page_set, nullptr);
  EXPECT_NE(context.page_set->find("/index.html"), nullptr);
  ASSERT_NE(context.authority, nullptr);
  EXPECT_EQ(context.authority->allowed().size(), 123u);
  // The same window gets one command refused and another allowed, so the label alone decides
  // nothing.
  EXPECT_EQ(context.authority->check("plugin:process|exit", context.app.window.label, true).error(),
            "Command plugin:process|exit not allowed by ACL");
  EXPECT_TRUE(context.authority->check("plugin:event|listen", context.app.window.label, true));
}

TEST(ContextWiring, AnUnknownPermissionStopsTheBuild) {
  Sources sources = compiled_sources();
  sources.build_authority =
      []() -> std::expected<std::shared_ptr<const access::Authority>, std::string> {
    // The permission table is empty, so the name the capability asks for cannot be found.
    auto a = access::Authority::resolve(
        R"({"identifier":"main-window","windows":["main"],"local":true,"permissions":["fs:allow-remove"]})",
        R"({"permissions":{}})");
    if (!a) return std::unexpected(a.error());
    return std::make_shared<const access::Authority>(std::move(*a));
  };
  auto context = build_context(sources);
  ASSERT_FALSE(context.has_value());
  EXPECT_EQ(context.error(), "capability main-window: unknown permission 'fs:allow-remove'");
}

}  // namespace
}  // namespace corvanel::config
