// The bearer-token check against a key set made at test time: every way a token can be wrong is
// refused with its reason, and the good token gives the e-mail.
#include <gtest/gtest.h>

#include <functional>

#include "server/crypto.h"
#include "server/token_check.h"
#include "support/case_name.h"
#include "support/test_identity.h"

namespace corvanel::backend {
namespace {

using test_support::TestIdentity;
using Clock = std::chrono::system_clock;

// The 30 seconds are the leeway for clock differences; the expiry cases below are chosen around
// it.
TokenRules rules() {
  return {test_support::kIssuer, test_support::kAudience, test_support::kScope,
          std::chrono::seconds(30)};
}

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(Clock::now().time_since_epoch()).count();
}

// One row of the table: a recipe that spoils a good claim set, and what the verifier must say
// about it.
struct TokenCase {
  const char* label;
  // Makes the token from a good claim set.
  std::function<std::string(const TestIdentity&, Json)> make;
  // Empty when the token must pass; else a word the refusal must contain.
  std::string refusal;
};

// Signs the claims unchanged; a named function so that the table can use it like the lambdas.
std::string signed_with(const TestIdentity& id, Json claims) {
  return id.sign(claims);
}

const TokenCase kCases[] = {
    {"good token", signed_with, ""},
    {"audience in a list",
     [](const TestIdentity& id, Json c) {
       // A JWT audience may be one string or a list; it is enough that the list contains this
       // service.
       c["aud"] = Json::array({"other", test_support::kAudience});
       return id.sign(c);
     },
     ""},
    {"expired an hour ago",
     [](const TestIdentity& id, Json c) {
       c["exp"] = now_seconds() - 3600;
       return id.sign(c);
     },
     "expired"},
    {"expired just past the leeway",
     [](const TestIdentity& id, Json c) {
       // One second beyond the leeway: at time 1000 the expiry is 969, and 969 + 30 = 999 has
       // already passed.
       c["exp"] = now_seconds() - 31;
       return id.sign(c);
     },
     "expired"},
    {"expired within the leeway",
     [](const TestIdentity& id, Json c) {
       // Inside the leeway: at time 1000 the expiry is 990, and 990 + 30 = 1020 is still ahead.
       // The 20 seconds to spare keep a slow run from failing.
       c["exp"] = now_seconds() - 10;
       return id.sign(c);
     },
     ""},
    {"no expiry",
     [](const TestIdentity& id, Json c) {
       // A token without an expiry must not count as one that lasts for ever.
       c.erase("exp");
       return id.sign(c);
     },
     "exp"},
    {"expiry as text",
     [](const TestIdentity& id, Json c) {
       c["exp"] = "tomorrow";
       return id.sign(c);
     },
     "exp"},
    {"not valid yet",
     [](const TestIdentity& id, Json c) {
       // Ten minutes ahead is far more than the leeway can bridge.
       c["nbf"] = now_seconds() + 600;
       return id.sign(c);
     },
     "not valid yet"},
    {"other issuer",
     [](const TestIdentity& id, Json c) {
       c["iss"] = "https://elsewhere.test/v2.0";
       return id.sign(c);
     },
     "issuer"},
    {"issuer as a number",
     [](const TestIdentity& id, Json c) {
       // A claim of the wrong type must end in a refusal, not in an exception from the JSON
       // library.
       c["iss"] = 7;
       return id.sign(c);
     },
     "issuer"},
    {"other audience",
     [](const TestIdentity& id, Json c) {
       c["aud"] = "api://other";
       return id.sign(c);
     },
     "not for this service"},
    {"scope missing",
     [](const TestIdentity& id, Json c) {
       // The scope claim is a list separated by spaces; the refusal must name the scope that is
       // missing.
       c["scp"] = "openid profile";
       return id.sign(c);
     },
     "access_as_user"},
    {"scope as a prefix only",
     [](const TestIdentity& id, Json c) {
       // The required scope is the start of this one, so a plain substring search would wrongly
       // accept it; whole words must be compared.
       c["scp"] = "access_as_user_admin";
       return id.sign(c);
     },
     "access_as_user"},
    {"alg none",
     [](const TestIdentity&, Json c) {
       // The closing dot leaves an empty third part, so the token has the right shape and is
       // refused for its algorithm.
       return base64url_encode(R"({"alg":"none","kid":"test-key"})") + "." +
              base64url_encode(c.dump()) + ".";
     },
     "RS256"},
    {"alg HS256",
     [](const TestIdentity& id, Json c) {
       // The key id is a known one, which leaves the algorithm as the reason for refusal.
       return id.sign_with_header({{"alg", "HS256"}, {"kid", "test-key"}}, c);
     },
     "RS256"},
    {"unknown key id",
     [](const TestIdentity& id, Json c) {
       return id.sign_with_header({{"alg", "RS256"}, {"kid", "other-key"}}, c);
     },
     "key"},
    {"payload changed after signing",
     [](const TestIdentity& id, Json c) {
       std::string token = id.sign(c);
       c["email"] = "mallory@example.com";
       const std::size_t first = token.find('.');
       const std::size_t second = token.find('.', first + 1);
       // Puts the new payload between the old header and signature. For h.p.s the dots are at 1
       // and 3, so the result is h. plus the new payload plus .s.
       return token.substr(0, first + 1) + base64url_encode(c.dump()) + token.substr(second);
     },
     "signature"},
    {"signed by another key with the same id",
     [](const TestIdentity&, Json c) {
       // The kid matches, so the verifier finds a key, but a freshly made one differs from it and
       // the signature cannot fit.
       const TestIdentity stranger("test-key");
       return stranger.sign(c);
     },
     "signature"},
    {"two parts", [](const TestIdentity&, Json) { return std::string("abc.def"); }, "JWT"},
    {"not base64", [](const TestIdentity&, Json) { return std::string("%%%.%%%.%%%"); }, "base64"},
};

class TokenCheckTest : public ::testing::TestWithParam<TokenCase> {};

TEST_P(TokenCheckTest, AcceptsOnlyGoodTokens) {
  // Static, so the cases run in one process share a key instead of each paying for RSA key
  // generation; it also lets the lambda below use it without a capture.
  static const TestIdentity identity;
  const TokenCase& c = GetParam();
  // A new verifier for each case, so no key set kept from an earlier case can affect the result.
  TokenVerifier verifier(
      rules(), [] { return std::expected<std::string, std::string>(identity.key_set()); },
      [] { return Clock::now(); });
  const std::string token = c.make(identity, identity.claims_for("ada@example.com"));
  auto user = verifier.verify(token);
  if (c.refusal.empty()) {
    // The message is evaluated only when the assertion fails, so error() is not called on a result
    // that holds a user.
    ASSERT_TRUE(user.has_value()) << user.error();
    EXPECT_EQ(user->email, "ada@example.com");
    return;
  }
  ASSERT_FALSE(user.has_value());
  // Looking for a word of the reason shows that the token failed on the intended check and not on
  // an earlier one.
  EXPECT_NE(user.error().find(c.refusal), std::string::npos) << user.error();
  // A refusal never quotes the token.
  EXPECT_EQ(user.error().find(token), std::string::npos);
}

// The e-mail claim is handed on as given; the router decides whether it names a user.
TEST(TokenCheck, HandsOnTheEmailClaimAsGiven) {
  static const TestIdentity identity;
  TokenVerifier verifier(
      rules(), [] { return std::expected<std::string, std::string>(identity.key_set()); },
      [] { return Clock::now(); });
  Json claims = identity.claims_for("ada@example.com");
  // A missing claim, and below it one that is not text, both give an empty e-mail while the token
  // itself still passes.
  claims.erase("email");
  auto user = verifier.verify(identity.sign(claims));
  ASSERT_TRUE(user.has_value()) << user.error();
  EXPECT_EQ(user->email, "");
  claims["email"] = 42;
  user = verifier.verify(identity.sign(claims));
  ASSERT_TRUE(user.has_value()) << user.error();
  EXPECT_EQ(user->email, "");
  // Text that looks like a path comes through unchanged, so code that uses the e-mail must check
  // it itself.
  claims["email"] = "../ada";
  user = verifier.verify(identity.sign(claims));
  ASSERT_TRUE(user.has_value()) << user.error();
  EXPECT_EQ(user->email, "../ada");
}

INSTANTIATE_TEST_SUITE_P(Cases, TokenCheckTest, ::testing::ValuesIn(kCases), [](const auto& info) {
  // The label becomes part of the test's name, and GoogleTest needs these names to be unique, so
  // labels must differ.
  return corvanel::test_support::case_name(info.param.label);
});

TEST(TokenKeySet, FetchesAgainForANewKeyButNotForEveryUnknownOne) {
  TestIdentity first("k1");
  int fetches = 0;
  // The fetch callback reads this pointer and the clock callback reads now, both by reference, so
  // the test can change the key or move time without a new verifier.
  const TestIdentity* serving = &first;
  auto now = Clock::now();
  TokenVerifier verifier(
      rules(),
      [&] {
        ++fetches;
        return std::expected<std::string, std::string>(serving->key_set());
      },
      [&] { return now; });
  ASSERT_TRUE(verifier.verify(first.token_for("a@example.com")));
  ASSERT_TRUE(verifier.verify(first.token_for("a@example.com")));
  // Two checks with one fetch show that the key set is kept between calls.
  EXPECT_EQ(fetches, 1);

  // The tenant rolls its key: an unknown kid is refused until the refetch interval has passed,
  // so a flood of made-up key ids cannot make the service hammer the tenant.
  TestIdentity second("k2");
  serving = &second;
  EXPECT_FALSE(verifier.verify(second.token_for("a@example.com")));
  EXPECT_EQ(fetches, 1);
  // Only the verifier's clock moves; tokens are still dated by the real one. The interval must
  // therefore stay below the token's lifetime of an hour, or the token would be refused as
  // expired.
  now += TokenVerifier::kRefetchInterval + std::chrono::seconds(1);
  auto user = verifier.verify(second.token_for("a@example.com"));
  ASSERT_TRUE(user) << user.error();
  EXPECT_EQ(fetches, 2);
}

// Here the kid is known but its key is out of date, so the failed signature, not an unknown id,
// has to cause the new fetch.
TEST(TokenKeySet, AKeyReplacedUnderTheSameIdIsFetchedAgain) {
  TestIdentity before("k1");
  TestIdentity after("k1");
  const TestIdentity* serving = &before;
  int fetches = 0;
  auto now = Clock::now();
  TokenVerifier verifier(
      rules(),
      [&] {
        ++fetches;
        return std::expected<std::string, std::string>(serving->key_set());
      },
      [&] { return now; });
  ASSERT_TRUE(verifier.verify(before.token_for("a@example.com")));
  serving = &after;
  // Moves past the interval counted from the first fetch; before that the old key would stay in
  // use.
  now += TokenVerifier::kRefetchInterval + std::chrono::seconds(1);
  auto user = verifier.verify(after.token_for("a@example.com"));
  ASSERT_TRUE(user) << user.error();
  EXPECT_EQ(fetches, 2);
  // Tokens of the replaced key no longer pass, and do not trigger fetches within the interval.
  EXPECT_FALSE(verifier.verify(before.token_for("a@example.com")));
  EXPECT_EQ(fetches, 2);
}

TEST(TokenKeySet, UnreachableTenantIsARefusalNotACrash) {
  TestIdentity identity;
  TokenVerifier verifier(
      rules(), [] { return std::expected<std::string, std::string>(std::unexpected("down")); },
      [] { return Clock::now(); });
  auto user = verifier.verify(identity.token_for("a@example.com"));
  ASSERT_FALSE(user);
  // The fetch error reaches the caller word for word as the reason for refusal.
  EXPECT_EQ(user.error(), "down");
}

}  // namespace
}  // namespace corvanel::backend
