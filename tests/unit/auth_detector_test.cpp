// Login detection: status first, then byte-equal addresses, then host and path rules.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "capture/capture.h"
#include "support/case_name.h"

namespace corvanel::capture {
namespace {

using Kind = AuthReason::Kind;

AuthState not_required() {
  return {AuthState::Kind::kNotRequired, {}};
}
AuthState undetermined() {
  return {AuthState::Kind::kUndetermined, {}};
}
AuthState required(Kind kind, std::string address = {}) {
  return {AuthState::Kind::kRequired, AuthReason{kind, std::move(address)}};
}

struct Case {
  std::string label;
  std::optional<std::uint16_t> status;
  std::string shown;
  std::string requested;
  AuthState expected;
};

const std::string kPage = "https://app.example.com/dashboard";

const Case kCases[] = {
    // The status is looked at before the addresses.
    {"401 with equal addresses", 401, kPage, kPage, required(Kind::kHttp401)},
    {"403 with equal addresses", 403, kPage, kPage, required(Kind::kHttp403)},
    {"500", 500, kPage, kPage, undetermined()},
    {"302", 302, kPage, kPage, undetermined()},
    {"199", 199, kPage, kPage, undetermined()},
    {"300", 300, kPage, kPage, undetermined()},
    {"204 goes on to the addresses", 204, "https://app.example.com/login", kPage,
     required(Kind::kLoginRedirect, "https://app.example.com/login")},
    {"200 with equal addresses", 200, kPage, kPage, not_required()},
    {"299 goes on", 299, kPage, kPage, not_required()},
    {"304 goes on", 304, "https://other.example.net/", kPage,
     required(Kind::kLoginRedirect, "https://other.example.net/")},
    // Byte-equal addresses win over every address rule.
    {"equal login addresses", std::nullopt, "https://app.example.com/login",
     "https://app.example.com/login", not_required()},
    {"equal identity provider addresses", std::nullopt, "https://accounts.google.com/signin",
     "https://accounts.google.com/signin", not_required()},
    {"equal unparsable addresses", std::nullopt, "not a url", "not a url", not_required()},
    {"unparsable shown address", std::nullopt, "not a url", kPage, undetermined()},
    {"unparsable requested address", std::nullopt, kPage, "::", undetermined()},
    {"empty shown address", std::nullopt, "", kPage, undetermined()},
    // Login paths, in any letter case; the reason keeps the shown text as it was passed in.
    {"Account Login mixed case", std::nullopt, "https://app.example.com/Account/Login?next=1",
     kPage, required(Kind::kLoginRedirect, "https://app.example.com/Account/Login?next=1")},
    {"upper case LOGIN", std::nullopt, "https://app.example.com/LOGIN", kPage,
     required(Kind::kLoginRedirect, "https://app.example.com/LOGIN")},
    {"signin", std::nullopt, "https://app.example.com/signin", kPage,
     required(Kind::kLoginRedirect, "https://app.example.com/signin")},
    {"sign-in", std::nullopt, "https://app.example.com/x/sign-in/y", kPage,
     required(Kind::kLoginRedirect, "https://app.example.com/x/sign-in/y")},
    {"sso", std::nullopt, "https://app.example.com/sso", kPage,
     required(Kind::kLoginRedirect, "https://app.example.com/sso")},
    {"saml", std::nullopt, "https://app.example.com/saml/acs", kPage,
     required(Kind::kLoginRedirect, "https://app.example.com/saml/acs")},
    {"oauth2 authorize is a login path", std::nullopt, "https://app.example.com/oauth2/authorize",
     kPage, required(Kind::kLoginRedirect, "https://app.example.com/oauth2/authorize")},
    {"connect authorize is a login path", std::nullopt, "https://app.example.com/connect/authorize",
     kPage, required(Kind::kLoginRedirect, "https://app.example.com/connect/authorize")},
    {"unparsed text is kept in the reason", std::nullopt, "HTTPS://APP.example.com/./login", kPage,
     required(Kind::kLoginRedirect, "HTTPS://APP.example.com/./login")},
    // "/authorize" or "/auth" without a login path.
    {"idp authorize", std::nullopt, "https://app.example.com/idp/authorize", kPage,
     required(Kind::kOAuthRedirect, "https://app.example.com/idp/authorize")},
    {"author notes", std::nullopt, "https://app.example.com/author/notes", kPage,
     required(Kind::kOAuthRedirect, "https://app.example.com/author/notes")},
    {"auth on another host", std::nullopt, "https://other.example.net/auth", kPage,
     required(Kind::kOAuthRedirect, "https://other.example.net/auth")},
    // Query and fragment play no part.
    {"login only in the query", std::nullopt, "https://app.example.com/home?next=/login", kPage,
     not_required()},
    {"login only in the fragment", std::nullopt, "https://app.example.com/home#/login", kPage,
     not_required()},
    {"login only in the host", std::nullopt, "https://login.example.com/", kPage,
     required(Kind::kLoginRedirect, "https://login.example.com/")},
    // Host comparison.
    {"same host other path", std::nullopt, "https://app.example.com/settings", kPage,
     not_required()},
    {"same host other scheme and port", std::nullopt, "http://app.example.com:8080/", kPage,
     not_required()},
    {"other host", std::nullopt, "https://other.example.net/settings", kPage,
     required(Kind::kLoginRedirect, "https://other.example.net/settings")},
    {"host letter case", std::nullopt, "HTTP://EXAMPLE.COM/", "http://example.com/x",
     not_required()},
    {"same IPv6 written two ways", std::nullopt, "http://[::1]/", "http://[0:0::1]/x",
     not_required()},
    {"same IPv4 written two ways", std::nullopt, "http://127.1/", "http://127.0.0.1/x",
     not_required()},
    {"different IPv4", std::nullopt, "http://127.0.0.2/", "http://127.0.0.1/",
     required(Kind::kLoginRedirect, "http://127.0.0.2/")},
    {"both without host", std::nullopt, "mailto:a@example.com", "mailto:b@example.com",
     not_required()},
    {"empty file host and no host", std::nullopt, "file:///tmp/page.html", "data:text/html,x",
     not_required()},
    {"file against web host", std::nullopt, "file:///tmp/page.html", kPage,
     required(Kind::kLoginRedirect, "file:///tmp/page.html")},
    // Identity-provider hosts win over the path; the match is a substring of the host.
    {"microsoftonline with login path", std::nullopt,
     "https://login.microsoftonline.com/common/login", kPage,
     required(Kind::kIdPRedirect, "https://login.microsoftonline.com/common/login")},
    {"microsoft account", std::nullopt, "https://login.microsoft.com/", kPage,
     required(Kind::kIdPRedirect, "https://login.microsoft.com/")},
    {"google", std::nullopt, "https://ACCOUNTS.GOOGLE.COM/o/oauth2/auth", kPage,
     required(Kind::kIdPRedirect, "https://ACCOUNTS.GOOGLE.COM/o/oauth2/auth")},
    {"salesforce", std::nullopt, "https://login.salesforce.com/", kPage,
     required(Kind::kIdPRedirect, "https://login.salesforce.com/")},
    {"workos", std::nullopt, "https://auth.workos.com/sso/authorize", kPage,
     required(Kind::kIdPRedirect, "https://auth.workos.com/sso/authorize")},
    {"auth0 tenant", std::nullopt, "https://tenant.eu.auth0.com/u/login", kPage,
     required(Kind::kIdPRedirect, "https://tenant.eu.auth0.com/u/login")},
    {"okta tenant", std::nullopt, "https://acme.okta.com/app", kPage,
     required(Kind::kIdPRedirect, "https://acme.okta.com/app")},
    {"onelogin tenant", std::nullopt, "https://acme.onelogin.com/", kPage,
     required(Kind::kIdPRedirect, "https://acme.onelogin.com/")},
    {"example provider", std::nullopt, "https://idp.example.com/start", kPage,
     required(Kind::kIdPRedirect, "https://idp.example.com/start")},
    {"provider name in the path only", std::nullopt, "https://app.example.com/okta.com/x", kPage,
     not_required()},
    {"provider host also requested", std::nullopt, "https://acme.okta.com/home",
     "https://acme.okta.com/", required(Kind::kIdPRedirect, "https://acme.okta.com/home")},
};

class DetectAuthState : public testing::TestWithParam<Case> {};

TEST_P(DetectAuthState, Classifies) {
  const Case& c = GetParam();
  const AuthState got = detect_auth_state(c.status, c.shown, c.requested);
  EXPECT_EQ(got.kind, c.expected.kind);
  if (c.expected.kind == AuthState::Kind::kRequired) {
    EXPECT_EQ(got.reason.debug_text(), c.expected.reason.debug_text());
  }
  EXPECT_EQ(got, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, DetectAuthState, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           return test_support::case_name(info.param.label);
                         });

TEST(AuthReasonDebugText, NamesAndEscapedAddresses) {
  const struct {
    AuthReason reason;
    std::string text;
  } cases[] = {
      {{Kind::kHttp401, ""}, "Http401"},
      {{Kind::kHttp403, ""}, "Http403"},
      {{Kind::kLoginRedirect, "https://a.example/login"},
       R"(LoginRedirect("https://a.example/login"))"},
      {{Kind::kOAuthRedirect, "https://a.example/auth"},
       R"(OAuthRedirect("https://a.example/auth"))"},
      {{Kind::kIdPRedirect, "https://okta.com/"}, R"(IdPRedirect("https://okta.com/"))"},
      {{Kind::kLoginRedirect, "a\"b\\c\nd\te\rf"}, R"(LoginRedirect("a\"b\\c\nd\te\rf"))"},
      {{Kind::kLoginRedirect, std::string("nul\0esc\x1b"
                                          "del\x7f",
                                          12)},
       R"(LoginRedirect("nul\0esc\u{1b}del\u{7f}"))"},
      {{Kind::kLoginRedirect, "https://bücher.example/ログイン"},
       R"(LoginRedirect("https://bücher.example/ログイン"))"},
      {{Kind::kLoginRedirect, "bad\xff"}, "LoginRedirect(\"bad\xEF\xBF\xBD\")"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.reason.debug_text(), c.text);
}

TEST(IdentityProviderHosts, EachIsRecognisedAloneAndAsATenantParent) {
  const std::string hosts[] = {"login.microsoftonline.com",
                               "login.microsoft.com",
                               "accounts.google.com",
                               "login.salesforce.com",
                               "auth.workos.com",
                               "auth0.com",
                               "okta.com",
                               "onelogin.com",
                               "idp.example.com"};
  for (const std::string& host : hosts) {
    for (const std::string& shown : {"https://" + host + "/x", "https://tenant." + host + "/x"}) {
      EXPECT_EQ(detect_auth_state(std::nullopt, shown, kPage), required(Kind::kIdPRedirect, shown));
    }
  }
  // Near misses are ordinary other hosts.
  for (const std::string shown : {"https://login.microsoft.co/x", "https://accounts.google.co/x",
                                  "https://okta.co/x", "https://idp.example.org/x"}) {
    EXPECT_EQ(detect_auth_state(std::nullopt, shown, kPage), required(Kind::kLoginRedirect, shown));
  }
}

}  // namespace
}  // namespace corvanel::capture
