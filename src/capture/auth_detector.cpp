// Login detection: a pure classification of the page a web view shows against the page that was
// asked for. It decides whether to offer the login window, not whether anyone may see anything,
// so plain substring matches on host and path are enough.
#include <algorithm>
#include <array>
#include <cctype>
#include <span>
#include <string>

#include "capture/capture.h"
#include "capture/internal/quoted.h"
#include "url/url.h"

namespace corvanel::capture {
namespace {

// Sign-in hosts (or, where the provider signs in on tenant subdomains, its registrable domain)
// of the identity providers we recognise, in the order they are tried.
constexpr std::array<std::string_view, 9> kIdentityProviderHosts = {
    "login.microsoftonline.com",  // Microsoft identity platform
    "login.microsoft.com",        // Microsoft account
    "accounts.google.com",        // Google
    "login.salesforce.com",       // Salesforce
    "auth.workos.com",            // WorkOS
    "auth0.com",                  // Auth0 tenants
    "okta.com",                   // Okta tenants
    "onelogin.com",               // OneLogin tenants
    "idp.example.com",            // the example provider of test set-ups
};

constexpr std::array<std::string_view, 11> kLoginPaths = {
    "/login",
    "/signin",
    "/sign-in",
    "/auth/login",
    "/account/login",
    "/user/login",
    "/sso",
    "/saml",
    "/oauth/authorize",
    "/oauth2/authorize",
    "/connect/authorize",
};

bool contains_any(std::string_view text, std::span<const std::string_view> needles) {
  return std::ranges::any_of(
      needles, [text](std::string_view needle) { return text.find(needle) != text.npos; });
}

std::string ascii_lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

AuthState required(AuthReason::Kind kind, std::string_view shown = {}) {
  return {AuthState::Kind::kRequired, AuthReason{kind, std::string(shown)}};
}

std::string_view kind_name(AuthReason::Kind kind) {
  switch (kind) {
    case AuthReason::Kind::kHttp401:
      return "Http401";
    case AuthReason::Kind::kHttp403:
      return "Http403";
    case AuthReason::Kind::kLoginRedirect:
      return "LoginRedirect";
    case AuthReason::Kind::kOAuthRedirect:
      return "OAuthRedirect";
    case AuthReason::Kind::kIdPRedirect:
      return "IdPRedirect";
  }
  return "Http401";
}

}  // namespace

std::string AuthReason::debug_text() const {
  const std::string_view name = kind_name(kind);
  if (kind == Kind::kHttp401 || kind == Kind::kHttp403) return std::string(name);
  return std::string(name) + "(" + quoted_form(address) + ")";
}

AuthState detect_auth_state(std::optional<std::uint16_t> http_status, std::string_view shown_url,
                            std::string_view requested_url) {
  if (http_status) {
    const std::uint16_t status = *http_status;
    if (status == 401) return required(AuthReason::Kind::kHttp401);
    if (status == 403) return required(AuthReason::Kind::kHttp403);
    const bool success = (status >= 200 && status <= 299) || status == 304;
    if (!success) return {AuthState::Kind::kUndetermined, {}};
  }
  if (shown_url == requested_url) return {};

  const std::optional<url::Url> shown = url::parse_url(shown_url);
  const std::optional<url::Url> requested = url::parse_url(requested_url);
  if (!shown || !requested) return {AuthState::Kind::kUndetermined, {}};

  if (shown->host && contains_any(*shown->host, kIdentityProviderHosts)) {
    return required(AuthReason::Kind::kIdPRedirect, shown_url);
  }
  const std::string path = ascii_lower(shown->pathname());
  if (contains_any(path, kLoginPaths)) return required(AuthReason::Kind::kLoginRedirect, shown_url);
  if (path.find("/authorize") != path.npos || path.find("/auth") != path.npos) {
    return required(AuthReason::Kind::kOAuthRedirect, shown_url);
  }
  // A missing host and an empty one (file:///x) both read as "no host", which is the same host.
  if (shown->hostname() == requested->hostname()) return {};
  return required(AuthReason::Kind::kLoginRedirect, shown_url);
}

}  // namespace corvanel::capture
