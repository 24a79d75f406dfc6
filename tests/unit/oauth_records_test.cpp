// The pure parts of sign-in: record readers, encodings, callback parsing, claims and the tenant
// endpoint rule.
#include <string>

#include <gtest/gtest.h>

#include "oauth/oauth.h"

namespace corvanel::oauth {
namespace {

// A row shared by the three record reader tables. error is a fragment to be found in the message,
// not the whole message, so the wording around it may change freely.
struct ReadCase {
  const char* name;
  const char* text;
  const char* error;  // "" when the text reads
};

// The text is compared exactly, so a change in member order or an added space fails here even
// though the reader accepts members in another order.
TEST(OAuthSessionRecord, WritesCompactInDeclaredOrderAndReadsBack) {
  const OAuthSession session{"v", "c", "s", 42};
  EXPECT_EQ(write_oauth_session(session),
            R"({"code_verifier":"v","code_challenge":"c","state":"s","timestamp":42})");
  auto read = read_oauth_session(write_oauth_session(session));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->timestamp, 42u);
  EXPECT_EQ(read->state, "s");
}

// The reader tolerates unknown members and a different order, but not a missing or repeated
// member. The timestamp must be written as an unsigned integer: 5.0 is refused although its value
// is whole.
TEST(OAuthSessionRecord, ReaderTable) {
  const ReadCase cases[] = {
      {"other order and an extra member",
       R"({"timestamp":1,"state":"s","extra":[1],"code_challenge":"c","code_verifier":"v"})", ""},
      {"missing timestamp", R"({"code_verifier":"v","code_challenge":"c","state":"s"})",
       "missing field `timestamp`"},
      {"duplicate state",
       R"({"code_verifier":"v","code_challenge":"c","state":"s","state":"t","timestamp":1})",
       "duplicate field `state`"},
      {"timestamp 5.0", R"({"code_verifier":"v","code_challenge":"c","state":"s","timestamp":5.0})",
       "expected u64"},
      {"timestamp -1", R"({"code_verifier":"v","code_challenge":"c","state":"s","timestamp":-1})",
       "expected u64"},
      {"state a number", R"({"code_verifier":"v","code_challenge":"c","state":7,"timestamp":1})",
       "expected a string"},
      {"not an object", R"(["v","c","s",1])", "struct OAuthSession"},
      {"not JSON", R"({"code_verifier":"secret-verif)", "at byte"},
  };
  for (const ReadCase& c : cases) {
    // Adds the row name to failures reported until the end of this pass, since the expectations
    // below are the same for each row.
    SCOPED_TRACE(c.name);
    auto read = read_oauth_session(c.text);
    if (*c.error == '\0') {
      EXPECT_TRUE(read) << read.error();
    } else {
      // An ASSERT in the test body ends the whole test, so the rows after a wrongly accepted one
      // do not run. It has to come first, because error() may only be read when there is no value.
      ASSERT_FALSE(read);
      EXPECT_NE(read.error().find(c.error), std::string::npos) << read.error();
    }
  }
}

// refresh_token, id_token and scope may be absent, and null counts as absent for the first two,
// but expires_in is required. The number 1E400 does not fit a double, and that is reported before
// the shape is looked at: the bare number in the last row gets the range error, not the one about
// the struct.
TEST(TokenResponseRecord, ReaderTable) {
  const ReadCase cases[] = {
      {"full", R"({"access_token":"a","token_type":"Bearer","expires_in":3600,"scope":"x"})", ""},
      {"nulls for the optional ones",
       R"({"access_token":"a","token_type":"B","expires_in":0,"refresh_token":null,"id_token":null})",
       ""},
      {"no expires_in", R"({"access_token":"a","token_type":"B"})", "missing field `expires_in`"},
      {"expires_in 3600.0", R"({"access_token":"a","token_type":"B","expires_in":3600.0})",
       "expected u64"},
      {"expires_in text", R"({"access_token":"a","token_type":"B","expires_in":"3600"})",
       "expected u64"},
      {"not an object", "[]", "struct TokenResponse"},
      {"number beyond double", R"({"access_token":"a","token_type":"B","expires_in":1E400})",
       "JSON number out of range"},
      {"bare number beyond double", "444444444E444444444", "JSON number out of range"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = read_token_response(c.text);
    if (*c.error == '\0') {
      EXPECT_TRUE(read) << read.error();
    } else {
      ASSERT_FALSE(read);
      EXPECT_NE(read.error().find(c.error), std::string::npos) << read.error();
    }
  }
}

// A message may give the position of an error but not the text around it, because that text can be
// part of a token.
TEST(TokenResponseRecord, ParseErrorsNeverRepeatTheInput) {
  // The closing quote is missing, so parsing fails inside the token value, the spot where a
  // message that quotes its input would reveal it.
  const std::string cut = R"({"access_token":"eyJhbGciOiJSUzI1NiJ9.SECRETPART)";
  auto read = read_token_response(cut);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().find("eyJ"), std::string::npos) << read.error();
  EXPECT_EQ(read.error().find("SECRET"), std::string::npos) << read.error();
  EXPECT_NE(read.error().find("byte"), std::string::npos) << read.error();
  // A type error on a member that holds a token does not quote it either.
  auto typed =
      read_token_response(R"({"access_token":"a","token_type":"B","expires_in":"SECRET"})");
  ASSERT_FALSE(typed);
  EXPECT_EQ(typed.error().find("SECRET"), std::string::npos) << typed.error();
}

// The record reads from an object or from an array with the values in declared order. In an object
// scopes may be left out, but an array needs all four places: [5,"B",null,true] reads and
// [5,"B",true] does not.
TEST(TokenMetadataRecord, ObjectAndArrayForms) {
  const TokenMetadata metadata{1700000000, "Bearer", std::nullopt, true};
  EXPECT_EQ(
      write_token_metadata(metadata),
      R"({"expires_at":1700000000,"token_type":"Bearer","scopes":null,"has_refresh_token":true})");
  const ReadCase cases[] = {
      {"written form",
       R"({"expires_at":5,"token_type":"B","scopes":null,"has_refresh_token":false})", ""},
      {"without scopes", R"({"expires_at":5,"token_type":"B","has_refresh_token":false})", ""},
      {"array of four", R"([5,"B",null,true])", ""},
      {"array of three", R"([5,"B",true])", "struct TokenMetadata"},
      {"missing flag", R"({"expires_at":5,"token_type":"B"})", "missing field `has_refresh_token`"},
      {"a text", R"("x")", "struct TokenMetadata"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = read_token_metadata(c.text);
    if (*c.error == '\0') {
      ASSERT_TRUE(read) << read.error();
      // The rows that read all carry 5 here, so one check serves both forms.
      EXPECT_EQ(read->expires_at, 5u);
    } else {
      ASSERT_FALSE(read);
      EXPECT_NE(read.error().find(c.error), std::string::npos) << read.error();
    }
  }
}

// The challenge is the SHA-256 of the verifier text in base64url without padding, so its 32 bytes
// give 43 characters.
TEST(Pkce, ChallengeOfTheRfc7636Vector) {
  EXPECT_EQ(code_challenge_for("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

// The argument counts characters of the result, not random bytes. Zero must give an empty text,
// and 43 and 128 are the shortest and longest verifier that PKCE allows.
TEST(Pkce, RandomStringsHaveTheLengthAndAlphabet) {
  for (const std::size_t n : {0u, 1u, 32u, 43u, 128u}) {
    const std::string text = generate_random_string(n);
    EXPECT_EQ(text.size(), n);
    EXPECT_EQ(
        text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
        std::string::npos);
  }
  // Two random texts of this length are practically never equal, so a match would point to a fixed
  // seed or a reused buffer.
  EXPECT_NE(generate_random_string(32), generate_random_string(32));
}

// Each byte string has exactly one accepted spelling. Fifteen characters carry 90 bits for 11
// bytes, so two bits are left over: a final "0" leaves them clear, while a final "1" sets one and
// is refused. Padding and the "+" and "/" of plain base64 are refused too, and a lone "A" holds
// six bits, too few for a byte.
TEST(Base64url, StrictDecodeTable) {
  struct Case {
    const char* text;
    const char* decoded;  // nullptr: refused
  };
  const Case cases[] = {
      {"eyJzdWIiOiJhIn0", R"({"sub":"a"})"},
      {"eyJzdWIiOiJhIn1", nullptr},  // unused bits set
      {"eyJzdWIiOiJhIn0=", nullptr},
      {"-_8", "\xfb\xff"},
      {"", ""},
      {"A", nullptr},
      {"a+b/", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto decoded = base64url_decode(c.text);
    if (c.decoded == nullptr) {
      EXPECT_FALSE(decoded);
    } else {
      ASSERT_TRUE(decoded) << decoded.error();
      EXPECT_EQ(*decoded, c.decoded);
    }
  }
  // Lengths 0 to 3 meet each remainder modulo 3, so a full, a partial and an empty last group all
  // make the round trip.
  for (const std::string bytes : {"", "a", "ab", "abc", "\xff\xfe\x00\x01"}) {
    EXPECT_EQ(base64url_decode(base64url_encode(bytes)).value_or("<error>"), bytes);
  }
}

// The two encoders are not interchangeable. The query form escapes even "-", "_", "." and "~" and
// writes a space as %20. The form variant writes a space as "+" and keeps "*", "-", "." and "_".
// The accented letter is escaped byte by byte from its UTF-8 form, which gives %C3%A9.
TEST(Encoding, QueryAndFormValues) {
  EXPECT_EQ(encode_query_value("openid profile email"), "openid%20profile%20email");
  EXPECT_EQ(encode_query_value("dovirovaziv://auth/callback"),
            "dovirovaziv%3A%2F%2Fauth%2Fcallback");
  EXPECT_EQ(encode_query_value("a-b_c.d~"), "a%2Db%5Fc%2Ed%7E");
  EXPECT_EQ(encode_form_value("a b~c*d-e.f_g/é"), "a+b%7Ec*d-e.f_g%2F%C3%A9");
}

// An error parameter wins over a missing code, and the code is looked for before the state. When a
// name is repeated the last value counts, an empty value counts as present, and a byte that is not
// UTF-8 becomes U+FFFD. Parameters after "#" are not read.
TEST(CallbackUrl, ParseTable) {
  struct Case {
    const char* url;
    const char* code;   // nullptr: error
    const char* state;  // or the error text
  };
  const Case cases[] = {
      {"dovirovaziv://auth/callback?code=abc&state=xyz", "abc", "xyz"},
      {"dovirovaziv://auth/callback?code=a+b&state=c%20d", "a b", "c d"},
      {"dovirovaziv://auth/callback?code=a&code=b&state=s", "b", "s"},
      {"dovirovaziv://auth/callback?code=&state=", "", ""},
      {"dovirovaziv://auth/callback?code=%FF&state=s", "\xEF\xBF\xBD", "s"},
      {"dovirovaziv://auth/callback?error=access_denied&error_description=User+cancelled&state=xyz",
       nullptr, "OAuth error: access_denied - User cancelled"},
      {"dovirovaziv://auth/callback?error=access_denied&state=xyz", nullptr,
       "OAuth error: access_denied - No description"},
      {"dovirovaziv://auth/callback?state=xyz", nullptr, "Missing authorization code"},
      {"dovirovaziv://auth/callback?code=abc", nullptr, "Missing state parameter"},
      {"dovirovaziv://auth/callback#code=x&state=y", nullptr, "Missing authorization code"},
      {"auth/callback?code=abc&state=xyz", nullptr, "Invalid callback URL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto parsed = parse_callback_url(c.url);
    if (c.code == nullptr) {
      ASSERT_FALSE(parsed);
      // In refused rows the state column holds the complete error text.
      EXPECT_EQ(parsed.error(), c.state);
    } else {
      ASSERT_TRUE(parsed) << parsed.error();
      EXPECT_EQ(parsed->code, c.code);
      EXPECT_EQ(parsed->state, c.state);
    }
  }
}

// Builds the three dot-separated parts of an ID token. The first and last are fixed, so rows
// differ in the payload alone.
std::string id_token_with(const std::string& payload_json) {
  return "eyJhbGciOiJSUzI1NiJ9." + base64url_encode(payload_json) + ".c2ln";
}

// The email comes from email, then preferred_username, then upn. The name comes from name, then
// from given_name and family_name, joined by a space only when both are there. The two searches
// differ on a bad value: a null email ends the search with no email, whereas a name that is not a
// text falls through to the next source. A payload that is no object gives empty claims, not an
// error.
TEST(UserClaims, FallbackTable) {
  struct Case {
    const char* name;
    std::string payload;
    std::optional<std::string> email, display_name, sub, oid;
  };
  const Case cases[] = {
      {"all present", R"({"email":"e@x","name":"N","sub":"s","oid":"o"})", "e@x", "N", "s", "o"},
      {"email null stops the search",
       R"({"email":null,"preferred_username":"p@x"})",
       {},
       {},
       {},
       {}},
      {"preferred_username", R"({"preferred_username":"p@x","upn":"u@x"})", "p@x", {}, {}, {}},
      {"only upn", R"({"upn":"u@x"})", "u@x", {}, {}, {}},
      {"given and family",
       R"({"given_name":"Ada","family_name":"Lovelace"})",
       {},
       "Ada Lovelace",
       {},
       {}},
      {"family only", R"({"family_name":"Lovelace"})", {}, "Lovelace", {}, {}},
      {"name not a text", R"({"name":5,"given_name":"Ada"})", {}, "Ada", {}, {}},
      {"sub and oid not texts", R"({"sub":1,"oid":null})", {}, {}, {}, {}},
      {"non-ASCII name", R"({"name":"Zoë Ærø 東京"})", {}, "Zoë Ærø 東京", {}, {}},
      {"array payload", R"(["email","e@x"])", {}, {}, {}, {}},
      // 2 and 3 modulo 4, and base64url's own characters in the payload.
      {"payload with - and _", R"({"name":"~~~?>?>>>"})", {}, "~~~?>?>>>", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto claims = user_claims_from_id_token(id_token_with(c.payload));
    ASSERT_TRUE(claims) << claims.error();
    EXPECT_EQ(claims->email, c.email);
    EXPECT_EQ(claims->name, c.display_name);
    EXPECT_EQ(claims->sub, c.sub);
    EXPECT_EQ(claims->oid, c.oid);
  }
  // Guards the last row: if its payload encoded without "-" or "_", that row would pass without
  // testing those characters.
  EXPECT_NE(base64url_encode(R"({"name":"~~~?>?>>>"})").find_first_of("-_"), std::string::npos);
}

// The rows follow the stages of reading: the number of parts, the base64 of the middle part, then
// its JSON. Only the start of a message is compared because the rest is detail from the decoder or
// parser. The whole payload has to parse, so an unreadable number in exp fails although exp is not
// among the claims checked above.
TEST(UserClaims, RefusalTable) {
  struct Case {
    std::string token;
    const char* error_start;
  };
  const Case cases[] = {
      {"a.b", "Invalid ID token format"},
      {"a.b.c.d", "Invalid ID token format"},
      {"h.eyJzdWIiOiJhIn0=.s", "Base64 decode error: "},
      {"h.eyJzdWIiOiJhIn1.s", "Base64 decode error: "},
      {"h." + base64url_encode("{not json") + ".s", "JSON parse error: "},
      {"h." + base64url_encode(R"({"exp":1E400})") + ".s", "JSON parse error: number out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    auto claims = user_claims_from_id_token(c.token);
    ASSERT_FALSE(claims);
    EXPECT_TRUE(claims.error().starts_with(c.error_start)) << claims.error();
  }
  // The accepted twin of the "1" row above: only the last payload character differs, so that
  // refusal is due to the leftover bits and not to the one-letter outer parts.
  EXPECT_EQ(user_claims_from_id_token("h.eyJzdWIiOiJhIn0.s").value().sub, "a");
}

// The endpoint is the template with {subdomain} filled in, then a slash, the tenant and the given
// path. A template without the placeholder is used as it stands, which is why corvanellocal does
// not appear in the local result. The refused values hold characters that could change the host or
// the path, such as "#", "@", "/" and "?". A tenant may contain single dots but not two in a row,
// and neither value may be empty.
TEST(TenantEndpoint, ChecksThePageSuppliedValues) {
  const TenantSettings production{"https://{subdomain}.ciamlogin.com"};
  const TenantSettings local{"http://127.0.0.1:47120"};
  struct Case {
    const TenantSettings* settings;
    const char* subdomain;
    const char* tenant;
    const char* endpoint;  // nullptr: refused
  };
  const Case cases[] = {
      {&production, "corvanel", "0b1c2d3e-4f50-4617-8829-3a4b5c6d7e8f",
       "https://corvanel.ciamlogin.com/0b1c2d3e-4f50-4617-8829-3a4b5c6d7e8f/oauth2/v2.0/token"},
      {&production, "corvanel", "corvanel.onmicrosoft.com",
       "https://corvanel.ciamlogin.com/corvanel.onmicrosoft.com/oauth2/v2.0/token"},
      {&local, "corvanellocal", "t1", "http://127.0.0.1:47120/t1/oauth2/v2.0/token"},
      {&production, "attacker.example#", "t", nullptr},
      {&production, "attacker.example", "t", nullptr},
      {&production, "a@evil", "t", nullptr},
      {&production, "", "t", nullptr},
      {&production, "-bad", "t", nullptr},
      {&production, "corvanel", "..", nullptr},
      {&production, "corvanel", "t/../../x", nullptr},
      {&production, "corvanel", "t?x=1", nullptr},
      {&production, "corvanel", "t#", nullptr},
      {&production, "corvanel", "", nullptr},
      {&production, "corvanel", "a..b", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.subdomain) + " | " + c.tenant);
    auto endpoint = tenant_endpoint(*c.settings, c.subdomain, c.tenant, "/oauth2/v2.0/token");
    if (c.endpoint == nullptr) {
      ASSERT_FALSE(endpoint);
      // Refusals share one text, so the message does not tell which of the two values was wrong.
      EXPECT_EQ(endpoint.error(), kInvalidTenantText);
    } else {
      ASSERT_TRUE(endpoint) << endpoint.error();
      EXPECT_EQ(*endpoint, c.endpoint);
    }
  }
}

}  // namespace
}  // namespace corvanel::oauth
