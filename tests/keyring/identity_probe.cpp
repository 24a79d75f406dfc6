// One step of sign-in in a process of its own, over the Secret Service of the test's bus and the
// local tenant: what a start of the application does. Prints one JSON line.
// Usage: identity_probe <tenant base URL> signin|token|status|signout
#include <httplib.h>

#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "http/http.h"
#include "keychain/keychain.h"
#include "oauth/oauth.h"

namespace {

using Json = nlohmann::json;
using corvanel::oauth::Identity;

constexpr char kTenant[] = "0b1c2d3e-4f50-4617-8829-3a4b5c6d7e8f";
constexpr char kClient[] = "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b";
constexpr char kSub[] = "corvanellocal";
constexpr char kRedirect[] = "dovirovaziv://auth/callback";

template <class T>
Json outcome(const std::expected<T, std::string>& result) {
  if (!result) return Json{{"error", result.error()}};
  return Json{{"answer", *result}};
}

// The browser's part of a sign-in: open the URL at the tenant and take the redirect.
std::string follow(const std::string& base, const std::string& url) {
  const std::size_t colon = base.rfind(':');
  httplib::Client browser("127.0.0.1", std::stoi(base.substr(colon + 1)));
  auto res = browser.Get(url.substr(base.size()).c_str());
  return res ? res->get_header_value("Location") : std::string();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string base = argv[1];
  const std::string step = argv[2];
  auto store = corvanel::keychain::make_libsecret_store();
  Identity identity(corvanel::oauth::Dependencies{
      *store,
      std::shared_ptr<const corvanel::http::Client>(corvanel::http::make_client()),
      corvanel::oauth::TenantSettings{base},
      {},
      [](std::string_view) {}});
  Json out;
  if (step == "signin") {
    auto url = identity.start_ciam_auth_flow(kClient, kSub, kTenant, "f", kRedirect,
                                             "openid profile email offline_access");
    if (!url) {
      out = Json{{"error", url.error()}};
    } else {
      out = outcome(identity.handle_ciam_oauth_callback(follow(base, url->url), kClient, kSub,
                                                        kTenant, "f", kRedirect));
    }
  } else if (step == "token") {
    auto token = identity.get_ciam_access_token(kClient, kSub, kTenant, "f");
    out = token ? Json{{"answer", "token"}, {"length", token->size()}} : outcome(token);
    if (auto info = identity.get_user_info()) out["email"] = info->email.value_or("");
  } else if (step == "status") {
    out = Json{{"answer", identity.is_authenticated()}};
  } else if (step == "signout") {
    out = outcome(identity.sign_out());
  } else {
    return 2;
  }
  std::cout << out.dump() << std::endl;
  return 0;
}
