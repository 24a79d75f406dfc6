// Sign-in state on the in-memory secret store: the pending sign-in, the processed code, the token
// store with its chunked items, the validity margin and the two whole records.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "oauth/oauth.h"

namespace corvanel::oauth {
namespace {

using keychain::MemorySecretStore;
using keychain::SecretError;
using keychain::SecretFailure;
using Op = MemorySecretStore::Op;

// Drives the sign-in and token code against an in-memory secret store, with a clock the tests can
// move and progress lines they can read back. Most tests call the identity object and then inspect
// the raw items it left, or plant damaged items and check how they are read. Locking the store or
// making one operation on one account fail brings out the error paths, whose exact texts are part
// of what is checked. Long values are split into numbered pieces behind a marker item, so many
// tests look at marker and pieces together.
constexpr char kSub[] = "corvanel";
constexpr char kTenant[] = "0b1c2d3e-4f50-4617-8829-3a4b5c6d7e8f";
constexpr char kClient[] = "client-1";
constexpr char kRedirect[] = "dovirovaziv://auth/callback";
constexpr char kScopes[] = "openid profile email";
// Seconds, and the start of every expiry sum: a lifetime of 3600 gives the expires_at of
// 1700003600 expected further down.
constexpr std::int64_t kNow = 1'700'000'000;

// GoogleTest builds a new fixture for each test, so store, clock and printed lines start fresh.
// The lambdas capture this, so assigning now_ moves the clock that identity_ sees. The null
// dependency is the HTTP client: a path that needs the network cannot succeed here.
class IdentityStoreTest : public ::testing::Test {
 protected:
  IdentityStoreTest()
      : identity_(Dependencies{store_, nullptr, TenantSettings{"https://{subdomain}.ciamlogin.com"},
                               [this] { return now_; },
                               [this](std::string_view line) { printed_.emplace_back(line); }}) {}

  // Gives the raw stored text, so a chunked value shows up as its marker and not as the joined
  // value. Empty means there is no such item, which differs from an item holding an empty string.
  std::optional<std::string> item(std::string_view service, std::string_view account) const {
    const auto items = store_.items();
    const auto it = items.find({std::string(service), std::string(account)});
    if (it == items.end()) return std::nullopt;
    return it->second;
  }

  std::vector<std::string> token_accounts() const {
    std::vector<std::string> accounts;
    for (const auto& [key, value] : store_.items()) {
      if (key.first == kTokenService) accounts.push_back(key.second);
    }
    return accounts;
  }

  AuthUrl start() {
    auto url = identity_.start_ciam_auth_flow(kClient, kSub, kTenant, "flow", kRedirect, kScopes);
    // The streamed error is evaluated only when the check fails. The helper then still returns an
    // empty AuthUrl, so the calling test carries on with the failure already recorded.
    EXPECT_TRUE(url) << url.error();
    return url.value_or(AuthUrl{});
  }

  MemorySecretStore store_;
  std::int64_t now_ = kNow;
  std::vector<std::string> printed_;
  // Declared last because members are built in order and destroyed in reverse: the store, clock
  // and line list that it uses must exist before it and outlive it.
  Identity identity_;
};

// Splits the query without percent-decoding, so tests compare the encoded form. For a=1&b=2 the
// first round finds & at 3 and yields a and 1, then start becomes 4; the last round finds no & and
// substr clamps the huge count to the end. A trailing & would add an empty pair, which a check on
// the number of pairs notices.
std::vector<std::pair<std::string, std::string>> query_pairs(const std::string& url) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::string query = url.substr(url.find('?') + 1);
  std::size_t start = 0;
  while (start <= query.size()) {
    const std::size_t amp = query.find('&', start);
    const std::string pair = query.substr(start, amp - start);
    const std::size_t eq = pair.find('=');
    pairs.emplace_back(pair.substr(0, eq), pair.substr(eq + 1));
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return pairs;
}

TEST_F(IdentityStoreTest, AuthorizationUrlHasExactlySevenPairsInOrder) {
  const AuthUrl url = start();
  EXPECT_TRUE(url.url.starts_with(std::string("https://corvanel.ciamlogin.com/") + kTenant +
                                  "/oauth2/v2.0/authorize?"))
      << url.url;
  const auto pairs = query_pairs(url.url);
  // Fatal, because the lines below index up to 6.
  ASSERT_EQ(pairs.size(), 7u);
  const char* keys[] = {"client_id", "response_type",  "redirect_uri",         "scope",
                        "state",     "code_challenge", "code_challenge_method"};
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(pairs[i].first, keys[i]);
  EXPECT_EQ(pairs[1].second, "code");
  EXPECT_EQ(pairs[2].second, "dovirovaziv%3A%2F%2Fauth%2Fcallback");
  EXPECT_EQ(pairs[3].second, "openid%20profile%20email");
  // The state is encoded before comparing, since the pairs are still in their encoded form.
  EXPECT_EQ(pairs[4].second, encode_query_value(url.state));
  EXPECT_EQ(pairs[6].second, "S256");
  EXPECT_EQ(url.state.size(), 32u);
}

TEST_F(IdentityStoreTest, PendingSessionHoldsAMatchingVerifierAndChallenge) {
  const AuthUrl url = start();
  const auto stored = item("com.corvanel.desktop.pkce", "oauth_session");
  ASSERT_TRUE(stored);
  auto session = read_oauth_session(*stored);
  ASSERT_TRUE(session);
  // 128 characters is the longest verifier PKCE permits. The alphabet checked next is that of
  // URL-safe base64, a subset of what PKCE allows.
  EXPECT_EQ(session->code_verifier.size(), 128u);
  EXPECT_EQ(session->code_verifier.find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  // Recomputing the challenge from the stored verifier shows that the two belong together. The
  // challenge travels in the URL while the verifier waits in the store; if they did not match, the
  // later code exchange would be refused.
  EXPECT_EQ(session->code_challenge, code_challenge_for(session->code_verifier));
  EXPECT_EQ(session->state, url.state);
  EXPECT_EQ(session->timestamp, static_cast<std::uint64_t>(kNow));
  EXPECT_EQ(query_pairs(url.url)[5].second, encode_query_value(session->code_challenge));
}

TEST_F(IdentityStoreTest, PrintsProgressButNeverTheUrlVerifierOrState) {
  const AuthUrl url = start();
  const auto session = read_oauth_session(*item("com.corvanel.desktop.pkce", "oauth_session"));
  ASSERT_FALSE(printed_.empty());
  EXPECT_EQ(printed_.front(),
            "🔐 Building CIAM authorization URL with scopes: openid profile email");
  EXPECT_EQ(printed_.back(), "   Full URL length: " + std::to_string(url.url.size()) + " chars");
  for (const std::string& line : printed_) {
    EXPECT_EQ(line.find(url.state), std::string::npos) << line;
    // Looking for the first 20 characters also catches a line that prints a shortened verifier.
    EXPECT_EQ(line.find(session->code_verifier.substr(0, 20)), std::string::npos) << line;
    EXPECT_EQ(line.find(url.url), std::string::npos) << line;
  }
}

TEST_F(IdentityStoreTest, SessionAgeBoundary) {
  struct Case {
    const char* name;
    std::int64_t later;
    bool accepted;
  };
  // The limit is inclusive: age 600 is accepted and 601 is not. A session stamped one second in
  // the future, as after the clock is set back, is treated as expired too.
  const Case cases[] = {{"600 s", 600, true}, {"601 s", 601, false}, {"future", -1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The clock goes back and a new session is started in each round, because a refused round
    // deletes the stored one.
    now_ = kNow;
    const AuthUrl url = start();
    now_ = kNow + c.later;
    auto session = identity_.get_oauth_session(url.state);
    if (c.accepted) {
      EXPECT_TRUE(session);
      // A successful read does not use the session up; only the expired rounds below find it gone.
      EXPECT_TRUE(item("com.corvanel.desktop.pkce", "oauth_session"));
    } else {
      ASSERT_FALSE(session);
      EXPECT_EQ(session.error(), "OAuth session expired");
      EXPECT_FALSE(item("com.corvanel.desktop.pkce", "oauth_session"));
    }
  }
}

TEST_F(IdentityStoreTest, StateMismatchKeepsTheSession) {
  // Swapping the case of each letter makes a state that a case-insensitive comparison would
  // accept. Digits stay as they are, so a state without letters would come out unchanged; the
  // first character is then replaced to be sure the two differ.
  const AuthUrl url = start();
  std::string other_case = url.state;
  for (char& c : other_case)
    c = std::islower(static_cast<unsigned char>(c)) ? std::toupper(c) : std::tolower(c);
  if (other_case == url.state) other_case[0] = other_case[0] == 'A' ? 'B' : 'A';
  auto session = identity_.get_oauth_session(other_case);
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error(), "Invalid state parameter");
  // The right state still works after a wrong one, so a stray callback cannot cancel a sign-in in
  // progress.
  EXPECT_TRUE(identity_.get_oauth_session(url.state));
}

TEST_F(IdentityStoreTest, SessionReadFailures) {
  EXPECT_EQ(identity_.get_oauth_session("s").error(), "No OAuth session found in keyring");
  // Valid JSON that lacks the other fields counts as a parse failure. Just the prefix is compared,
  // since the rest is the parser's own detail.
  store_.write("com.corvanel.desktop.pkce", "oauth_session", R"({"state":"s"})");
  EXPECT_TRUE(
      identity_.get_oauth_session("s").error().starts_with("Failed to parse PKCE session: "));
  store_.set_locked(true);
  // A locked store reads like a missing session here, although the item is still there. An
  // unavailable store, tried next, gets its own text.
  EXPECT_EQ(identity_.get_oauth_session("s").error(), "No OAuth session found in keyring");
  store_.set_locked(false);
  store_.fail(Op::kRead, "oauth_session", {SecretError::kUnavailable, "no bus"});
  EXPECT_EQ(identity_.get_oauth_session("s").error(), "Failed to create keyring entry: no bus");
}

TEST_F(IdentityStoreTest, RefusedWriteGivesNoUrlAndEmptiedSlots) {
  // Both marks are set before a start that is bound to fail. That they are gone afterwards shows
  // that emptying them does not depend on the session being stored.
  identity_.mark_code_as_processed("old-code");
  // This call takes no Identity, so the mark lives outside the fixture and is not reset by
  // building a new one.
  mark_callback_as_emitted("dovirovaziv://auth/callback?code=old");
  store_.fail(Op::kWrite, "oauth_session", {SecretError::kOther, "write refused"});
  auto url = identity_.start_ciam_auth_flow(kClient, kSub, kTenant, "f", kRedirect, kScopes);
  ASSERT_FALSE(url);
  EXPECT_EQ(url.error(), "Failed to store PKCE session: write refused");
  EXPECT_FALSE(identity_.is_code_already_processed("old-code"));
  EXPECT_FALSE(is_callback_already_emitted("dovirovaziv://auth/callback?code=old"));

  store_.fail(Op::kWrite, "oauth_session", {SecretError::kUnavailable, "no Secret Service"});
  EXPECT_EQ(identity_.start_ciam_auth_flow(kClient, kSub, kTenant, "f", kRedirect, kScopes).error(),
            "Failed to create keyring entry: no Secret Service");
}

TEST_F(IdentityStoreTest, InvalidTenantValuesWriteNothing) {
  // A # in the subdomain would end the host early and turn the .ciamlogin.com part into a
  // fragment, so the value is refused before a session is written.
  auto url = identity_.start_ciam_auth_flow(kClient, "attacker.example#", kTenant, "f", kRedirect,
                                            kScopes);
  ASSERT_FALSE(url);
  EXPECT_EQ(url.error(), kInvalidTenantText);
  EXPECT_FALSE(item("com.corvanel.desktop.pkce", "oauth_session"));
}

TEST_F(IdentityStoreTest, ProcessedCodeSlot) {
  EXPECT_FALSE(identity_.is_code_already_processed("a"));
  // Answers whether the code was already marked and marks it in the same call: false the first
  // time, true the second.
  EXPECT_FALSE(identity_.test_and_mark_code("a"));
  EXPECT_TRUE(identity_.test_and_mark_code("a"));
  EXPECT_FALSE(identity_.test_and_mark_code("b"));  // one slot: b replaces a
  EXPECT_FALSE(identity_.is_code_already_processed("a"));
  // The slot holds b at this point, so bb shows that whole codes are compared, not prefixes.
  EXPECT_FALSE(identity_.is_code_already_processed("bb"));
  start();
  EXPECT_FALSE(identity_.is_code_already_processed("b"));
}

// ---- Chunked items ----

TEST_F(IdentityStoreTest, ChunkLayoutTable) {
  struct Case {
    const char* name;
    std::string value;
    std::vector<std::string> pieces;  // empty: stored directly
  };
  const std::string e_acute = "\xC3\xA9";  // two bytes, one character
  std::string mixed;
  for (int i = 0; i < 300; ++i) mixed += e_acute;
  mixed += std::string(700, 'x');  // 1000 characters, 1300 bytes
  // Two measures are at work: the byte length decides whether to split, but pieces are cut by
  // characters. The mixed value has 1300 bytes, over the 1200 limit, so it gets a marker, yet its
  // 1000 characters fit in one piece. The 3000 letters give 1200, 1200 and 600.
  const Case cases[] = {
      {"exactly 1200 bytes", std::string(1200, 'a'), {}},
      {"1201 ASCII", std::string(1201, 'a'), {std::string(1200, 'a'), "a"}},
      {"1000 characters in 1300 bytes", mixed, {mixed}},
      {"3000 bytes",
       std::string(3000, 'r'),
       {std::string(1200, 'r'), std::string(1200, 'r'), std::string(600, 'r')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one key, so each store must also remove what the row before it left. The 1201
    // row writes piece 1, and the next row, with a single piece, checks that piece 1 is gone.
    ASSERT_TRUE(identity_.keychain().store_in_keychain("refresh_token", c.value));
    const auto marker = item(kTokenService, "refresh_token");
    if (c.pieces.empty()) {
      EXPECT_EQ(marker, c.value);
      EXPECT_FALSE(item(kTokenService, "refresh_token_chunk_0"));
    } else {
      EXPECT_EQ(marker, "_chunks:" + std::to_string(c.pieces.size()));
      for (std::size_t i = 0; i < c.pieces.size(); ++i) {
        EXPECT_EQ(item(kTokenService, "refresh_token_chunk_" + std::to_string(i)), c.pieces[i]);
      }
      EXPECT_FALSE(item(kTokenService, "refresh_token_chunk_" + std::to_string(c.pieces.size())));
    }
    EXPECT_EQ(identity_.keychain().get_from_keychain("refresh_token").value_or("<error>"), c.value);
  }
}

TEST_F(IdentityStoreTest, ShortValueAfterChunkedOneLeavesNoPieces) {
  ASSERT_TRUE(identity_.keychain().store_in_keychain("refresh_token", std::string(3000, 'x')));
  ASSERT_TRUE(identity_.keychain().store_in_keychain("refresh_token", "short"));
  // The long value had filled a marker and three pieces. Comparing the whole account list proves
  // that none of the pieces outlived the short value.
  EXPECT_EQ(token_accounts(), std::vector<std::string>{"refresh_token"});
  ASSERT_TRUE(identity_.keychain().delete_from_keychain("refresh_token"));
  EXPECT_TRUE(token_accounts().empty());
}

TEST_F(IdentityStoreTest, MarkerTable) {
  struct Case {
    const char* marker;
    const char* result;  // value or error text
    bool ok;
  };
  // Two pieces are planted by hand and stay for the whole table; each row changes just the marker.
  // The marker's count rules the read: 0 gives an empty value although pieces exist, and 3 fails
  // at index 2.
  store_.write(kTokenService, "k_chunk_0", "A");
  store_.write(kTokenService, "k_chunk_1", "B");
  // A leading plus is accepted, but a sign without digits, a minus or trailing text is not.
  // 18446744073709551616 is 2 to the 64th, one more than an unsigned 64-bit count can hold, and is
  // refused rather than wrapped to 0.
  const Case cases[] = {
      {"_chunks:0", "", true},
      {"_chunks:2", "AB", true},
      {"_chunks:+2", "AB", true},
      {"_chunks:", "Invalid chunk metadata", false},
      {"_chunks:+", "Invalid chunk metadata", false},
      {"_chunks:-1", "Invalid chunk metadata", false},
      {"_chunks:2a", "Invalid chunk metadata", false},
      {"_chunks:18446744073709551616", "Invalid chunk metadata", false},
      {"_chunks:3", "Keychain get error for chunk 2: No matching entry found", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marker);
    store_.write(kTokenService, "k", c.marker);
    auto read = identity_.keychain().get_from_keychain("k");
    if (c.ok) {
      EXPECT_EQ(read.value_or("<error>"), c.result);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error(), c.result);
    }
  }
}

TEST_F(IdentityStoreTest, MissingSecondPieceNamesIndexOne) {
  // 2500 characters give pieces of 1200, 1200 and 100. With the middle one gone the read must
  // fail, not join pieces 0 and 2 into a wrong token.
  ASSERT_TRUE(identity_.keychain().store_in_keychain("refresh_token", std::string(2500, 'x')));
  store_.remove(kTokenService, "refresh_token_chunk_1");
  auto read = identity_.keychain().get_from_keychain("refresh_token");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "Keychain get error for chunk 1: No matching entry found");
}

TEST_F(IdentityStoreTest, CorruptMarkerClearsBoundedAndStopsAtFirstGap) {
  // Seventy pieces are more than the cap of 64, so the cap is what ends the clearing: pieces 0 to
  // 63 go and 64 stays. Without it the marker's count would ask for almost a hundred billion
  // deletions.
  for (int i = 0; i < 70; ++i) store_.write(kTokenService, "k_chunk_" + std::to_string(i), "p");
  store_.write(kTokenService, "k", "_chunks:99999999999");
  const std::size_t before = store_.operation_count();
  identity_.keychain().clear_keychain_chunks("k");
  // One read of the marker and at most 64 deletions.
  EXPECT_LE(store_.operation_count() - before, 1u + kMaxChunks);
  EXPECT_FALSE(item(kTokenService, "k_chunk_63"));
  EXPECT_TRUE(item(kTokenService, "k_chunk_64"));

  store_.write(kTokenService, "g_chunk_0", "p");
  store_.write(kTokenService, "g_chunk_2", "p");
  // Piece 1 is left out on purpose. Clearing stops at the first missing index, so piece 2 stays
  // behind.
  store_.write(kTokenService, "g", "_chunks:99999999999");
  const std::size_t gap_before = store_.operation_count();
  identity_.keychain().clear_keychain_chunks("g");
  EXPECT_EQ(store_.operation_count() - gap_before, 3u);  // marker, piece 0, missing piece 1
  EXPECT_TRUE(item(kTokenService, "g_chunk_2"));
}

TEST_F(IdentityStoreTest, ChunkWriteFailuresNameThePiece) {
  // The failure is tied to one account name, so piece 0 is written normally and the error has to
  // carry the index 1.
  store_.fail(Op::kWrite, "refresh_token_chunk_1", {SecretError::kOther, "disk full"});
  auto stored = identity_.keychain().store_in_keychain("refresh_token", std::string(2500, 'x'));
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error(), "Keychain store error for chunk 1: disk full");
  store_.clear_failures();
  store_.fail(Op::kWrite, "refresh_token", {SecretError::kUnavailable, "no bus"});
  EXPECT_EQ(identity_.keychain().store_in_keychain("refresh_token", "x").error(),
            "Keychain entry error: no bus");
}

// ---- Token store ----

TEST_F(IdentityStoreTest, StoreTokensWritesRefreshTokenAndMetadata) {
  ASSERT_TRUE(identity_.store_tokens("access", "refresh", "id", 3600, "Bearer"));
  EXPECT_EQ(item(kTokenService, "refresh_token"), "refresh");
  // The full text is compared, which pins the field order and the explicit null for scopes as well
  // as the values.
  EXPECT_EQ(
      item(kTokenService, "token_metadata"),
      R"({"expires_at":1700003600,"token_type":"Bearer","scopes":null,"has_refresh_token":true})");
  auto tokens = identity_.get_tokens();
  ASSERT_TRUE(tokens);
  EXPECT_EQ(tokens->access_token, "access");
  EXPECT_EQ(tokens->refresh_token, "refresh");
  EXPECT_EQ(tokens->id_token, "id");
  EXPECT_EQ(tokens->expires_at, 1700003600u);
  // Access and ID tokens never reach the store.
  for (const auto& [key, value] : store_.items()) {
    EXPECT_EQ(value.find("access"), std::string::npos) << key.second;
  }
}

TEST_F(IdentityStoreTest, StoreWithoutRefreshOrIdToken) {
  ASSERT_TRUE(identity_.store_tokens("a1", "r1", "id1", 3600, "Bearer"));
  // An answer without a refresh token keeps the saved one, so r1 stays usable, but the old ID
  // token is dropped. has_refresh_token therefore tells what the latest answer brought, not what
  // the store holds.
  ASSERT_TRUE(identity_.store_tokens("a2", std::nullopt, std::nullopt, 3600, "Bearer"));
  EXPECT_EQ(item(kTokenService, "refresh_token"), "r1");
  EXPECT_NE(item(kTokenService, "token_metadata")->find(R"("has_refresh_token":false)"),
            std::string::npos);
  EXPECT_EQ(identity_.get_user_info().error(), "No ID token available");
  EXPECT_EQ(identity_.get_tokens()->access_token, "a2");
}

TEST_F(IdentityStoreTest, MetadataFallbacks) {
  ASSERT_TRUE(identity_.store_tokens("a", "r", std::nullopt, 100, "pop"));
  // With unreadable metadata the type falls back to Bearer even though pop was stored. The expiry
  // still comes out as kNow + 100, so it does not depend on this item.
  store_.write(kTokenService, "token_metadata", "not json");
  auto tokens = identity_.get_tokens();
  ASSERT_TRUE(tokens);
  EXPECT_EQ(tokens->token_type, "Bearer");
  EXPECT_EQ(tokens->expires_at, static_cast<std::uint64_t>(kNow + 100));
}

TEST_F(IdentityStoreTest, ValidityMarginTable) {
  struct Case {
    const char* name;
    std::uint64_t lifetime;
    bool with_refresh;
    bool valid;
  };
  // More than 300 seconds must remain: 300 is refused and 301 passes. With a refresh token the 300
  // row is valid as well, since a new access token can be fetched.
  const Case cases[] = {
      {"299 s left, no refresh token", 299, false, false},
      {"300 s left, no refresh token", 300, false, false},
      {"301 s left", 301, false, true},
      {"600 s left", 600, false, true},
      {"300 s left with a refresh token", 300, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Storing without a refresh token keeps an earlier one, so without this call a row could pass
    // on a token left by the row before it.
    identity_.clear_tokens();
    ASSERT_TRUE(identity_.store_tokens(
        "a", c.with_refresh ? std::optional<std::string_view>("r") : std::nullopt, std::nullopt,
        c.lifetime, "Bearer"));
    EXPECT_EQ(identity_.has_valid_tokens(), c.valid);
  }
}

TEST_F(IdentityStoreTest, SavedTokenWithMoreThanTheMarginIsAnsweredWithoutRequest) {
  // 301 is the shortest lifetime beyond the 300-second margin, so the saved token is returned even
  // though a refresh token is at hand.
  ASSERT_TRUE(identity_.store_tokens("fresh", "r", std::nullopt, 301, "Bearer"));
  // No HTTP client is wired in: a request would fail the call.
  EXPECT_EQ(identity_.get_ciam_access_token(kClient, kSub, kTenant, "f").value_or("<refresh>"),
            "fresh");
}

TEST_F(IdentityStoreTest, ClearTokensAndSignOut) {
  ASSERT_TRUE(
      identity_.store_tokens("a", std::string(3000, 'r'), "h.eyJzdWIiOiJhIn0.s", 3600, "B"));
  // Adds a pending session beside the token items, so the empty store checked below shows that
  // signing out removes that as well as the marker, pieces and metadata.
  start();
  ASSERT_EQ(identity_.sign_out().value_or(""), "Signed out successfully");
  // Signing out again with nothing left to remove is still a success.
  EXPECT_EQ(identity_.sign_out().value_or(""), "Signed out successfully");
  EXPECT_TRUE(store_.items().empty());
  EXPECT_FALSE(identity_.is_authenticated());
  EXPECT_EQ(identity_.get_tokens().error(), "No access token in memory. Please sign in.");
  EXPECT_EQ(identity_.get_user_info().error(), "No ID token available");
  EXPECT_EQ(identity_.get_ciam_access_token(kClient, kSub, kTenant, "f").error(),
            "No refresh token available. Please sign in again.");
}

TEST_F(IdentityStoreTest, LockedStoreIsAnErrorNotSignedOut) {
  // A lifetime of 100 is inside the margin, so the call below cannot answer from memory and has to
  // read the refresh token from the locked store.
  ASSERT_TRUE(identity_.store_tokens("a", "r", std::nullopt, 100, "B"));
  store_.set_locked(true);
  EXPECT_TRUE(identity_.is_authenticated());
  auto token = identity_.get_ciam_access_token(kClient, kSub, kTenant, "f");
  ASSERT_FALSE(token);
  // The keychain's text is passed on instead of a request to sign in again, because the token is
  // still there once the store is unlocked.
  EXPECT_EQ(token.error(), "Keychain get error: The collection is locked");
  store_.set_locked(false);
  EXPECT_EQ(item(kTokenService, "refresh_token"), "r");
  // Without any refresh token the same calls do say "signed out".
  identity_.clear_tokens();
  EXPECT_FALSE(identity_.is_authenticated());
  EXPECT_EQ(identity_.get_ciam_access_token(kClient, kSub, kTenant, "f").error(),
            "No refresh token available. Please sign in again.");
}

// Sign-out and clearing on a locked keyring report the keychain's text and keep what they could
// not remove, rather than answering as if there had been nothing to remove.
TEST_F(IdentityStoreTest, LockedStoreRemovesNothingAndSaysSo) {
  // 1500 characters make two pieces, 1200 and 300, hence the marker _chunks:2 that must still be
  // in place after the refused sign-out.
  ASSERT_TRUE(identity_.store_tokens("a", std::string(1500, 'r'), std::nullopt, 3600, "B"));
  ASSERT_TRUE(identity_.save_backend_credentials("{}"));
  store_.set_locked(true);
  EXPECT_EQ(identity_.sign_out(),
            std::unexpected<std::string>("Keychain delete error: The collection is locked"));
  EXPECT_EQ(identity_.clear_backend_credentials(),
            std::unexpected<std::string>("Failed to clear credentials: The collection is locked"));
  EXPECT_TRUE(identity_.is_authenticated());
  store_.set_locked(false);
  EXPECT_EQ(item(kTokenService, "refresh_token"), "_chunks:2");
  EXPECT_EQ(identity_.get_backend_credentials().value(), "{}");

  // A key that is there but cannot be deleted is reported too, and the metadata is not touched.
  store_.fail(Op::kRemove, "refresh_token", {SecretError::kOther, "denied"});
  // The failed delete ends the sign-out before it reaches the metadata, so the user still counts
  // as signed in and a later try can finish the job.
  EXPECT_EQ(identity_.sign_out(), std::unexpected<std::string>("Keychain delete error: denied"));
  EXPECT_TRUE(item(kTokenService, "token_metadata"));
  store_.clear_failures();
  EXPECT_EQ(identity_.sign_out().value_or(""), "Signed out successfully");
  EXPECT_FALSE(item(kTokenService, "token_metadata"));
  EXPECT_FALSE(identity_.is_authenticated());
}

TEST_F(IdentityStoreTest, UserInfoFromTheStoredIdToken) {
  // Only the middle of the three dot-separated parts carries JSON; h and s are filler. The name
  // claim is left out on purpose and must come back empty, not as an error.
  ASSERT_TRUE(identity_.store_tokens(
      "a", std::nullopt, "h." + base64url_encode(R"({"email":"e@x","oid":"o","sub":"s"})") + ".s",
      3600, "B"));
  auto info = identity_.get_user_info();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->email, "e@x");
  EXPECT_EQ(info->oid, "o");
  EXPECT_EQ(info->sub, "s");
  EXPECT_EQ(info->name, std::nullopt);
}

// ---- Whole records ----

TEST_F(IdentityStoreTest, BackendCredentials) {
  // The outer result reports success and the inner optional is empty: a record that was never
  // saved is not an error.
  EXPECT_EQ(identity_.get_backend_credentials().value(), std::nullopt);
  // The doubled backslash puts the six characters of a JSON escape into the text, not a real zero
  // byte. The record must come back exactly as saved.
  const std::string with_nul("{\"k\":\"a\\u0000b\"}");
  EXPECT_EQ(identity_.save_backend_credentials(with_nul).value_or(""),
            "Credentials saved securely");
  EXPECT_EQ(identity_.get_backend_credentials().value(), with_nul);
  EXPECT_EQ(identity_.clear_backend_credentials().value_or(""), "Credentials cleared");
  EXPECT_EQ(identity_.clear_backend_credentials().value_or(""), "No credentials to clear");

  struct Case {
    Op op;
    SecretError kind;
    const char* text;
  };
  // Each operation has its own prefix, but an unavailable store on write is reported as a failure
  // to create the entry. The store's message is appended unchanged.
  const Case failures[] = {
      {Op::kWrite, SecretError::kOther, "Failed to save credentials: boom"},
      {Op::kWrite, SecretError::kUnavailable, "Failed to create keyring entry: boom"},
      {Op::kRead, SecretError::kLocked, "Failed to retrieve credentials: boom"},
      {Op::kRemove, SecretError::kOther, "Failed to clear credentials: boom"},
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(c.text);
    // Drops the failure set by the previous row, so that only the current one is active.
    store_.clear_failures();
    store_.fail(c.op, "backend_credentials", {c.kind, "boom"});
    std::string error;
    if (c.op == Op::kWrite) error = identity_.save_backend_credentials("x").error();
    if (c.op == Op::kRead) error = identity_.get_backend_credentials().error();
    if (c.op == Op::kRemove) error = identity_.clear_backend_credentials().error();
    EXPECT_EQ(error, c.text);
  }
}

TEST_F(IdentityStoreTest, ConfigRecordText) {
  EXPECT_EQ(identity_.get_app_config_text().value(), std::nullopt);
  EXPECT_EQ(identity_.save_app_config_text("{}").value_or(""), "Configuration saved securely");
  EXPECT_EQ(identity_.get_app_config_text().value(), "{}");
  store_.set_locked(true);
  // A locked store gives an error, unlike the empty success for a config that was never saved, so
  // callers can tell the two apart.
  EXPECT_TRUE(identity_.get_app_config_text().error().starts_with("Failed to retrieve config: "));
}

}  // namespace
}  // namespace corvanel::oauth
