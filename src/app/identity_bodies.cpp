// The bodies of the eleven identity commands, over the identity subsystem.
#include "app/app.h"
#include "oauth/oauth.h"

namespace corvanel::app {
namespace {

// Bodies that return both a value and std::unexpected name this as their return type, because a
// lambda cannot deduce one type from two different returns.
template <class T>
using Result = std::expected<T, std::string>;

// Initialises by position, so the order must follow UserInfo's declaration. All four members share
// one type, so the compiler would accept a swapped pair.
UserInfo to_user_info(const oauth::UserClaims& claims) {
  return UserInfo{claims.email, claims.name, claims.sub, claims.oid};
}

}  // namespace

// Each body copies the shared_ptr, so the subsystem lives as long as any body does. The pointer
// must not be null: the bodies use it unchecked.
void bind_identity_bodies(CommandBodies& bodies, std::shared_ptr<oauth::Identity> identity) {
  bodies.start_ciam_auth_flow = [identity](std::string client_id, std::string subdomain,
                                           std::string tenant_id, std::string user_flow,
                                           std::string redirect_uri,
                                           std::string scopes) -> Result<AuthUrlResponse> {
    auto url = identity->start_ciam_auth_flow(client_id, subdomain, tenant_id, user_flow,
                                              redirect_uri, scopes);
    if (!url) return std::unexpected(url.error());
    // The local result is not used again, so both texts are moved out of it instead of copied.
    return AuthUrlResponse{std::move(url->url), std::move(url->state)};
  };
  bodies.handle_ciam_oauth_callback = [identity](std::string callback_url, std::string client_id,
                                                 std::string subdomain, std::string tenant_id,
                                                 std::string user_flow, std::string redirect_uri) {
    return identity->handle_ciam_oauth_callback(callback_url, client_id, subdomain, tenant_id,
                                                user_flow, redirect_uri);
  };
  bodies.get_ciam_access_token = [identity](std::string client_id, std::string subdomain,
                                            std::string tenant_id, std::string user_flow) {
    return identity->get_ciam_access_token(client_id, subdomain, tenant_id, user_flow);
  };
  bodies.get_user_info = [identity]() -> Result<UserInfo> {
    auto claims = identity->get_user_info();
    if (!claims) return std::unexpected(claims.error());
    return to_user_info(*claims);
  };
  bodies.is_authenticated = [identity]() -> Result<bool> { return identity->is_authenticated(); };
  bodies.sign_out = [identity] { return identity->sign_out(); };

  bodies.save_backend_credentials = [identity](std::string credentials) {
    return identity->save_backend_credentials(credentials);
  };
  bodies.get_backend_credentials = [identity] { return identity->get_backend_credentials(); };
  bodies.clear_backend_credentials = [identity] { return identity->clear_backend_credentials(); };
  // write_value gives absent fields as null, so a config with nothing set is still saved as a text
  // with six keys.
  bodies.save_app_config = [identity](AppConfig config) -> Result<std::string> {
    // Serialising six optional texts cannot fail; dump_json replaces invalid UTF-8.
    return identity->save_app_config_text(dump_json(write_value(config)));
  };
  // Has three outcomes: an error text, success without a value when nothing is stored, or the
  // stored record.
  bodies.get_app_config = [identity]() -> Result<std::optional<AppConfig>> {
    auto text = identity->get_app_config_text();
    if (!text) return std::unexpected(text.error());
    if (!*text) return std::optional<AppConfig>();
    // The first star opens the expected, the second the optional, so both checks above must come
    // first.
    auto json = oauth::parse_json_strict(**text);
    if (!json) return std::unexpected("Failed to parse config: " + json.error());
    AppConfig config;
    // The record is returned only after a successful read, so a partly filled one never reaches
    // the caller. Both failure paths share one message prefix.
    if (auto read = read_value(*json, config); !read) {
      return std::unexpected("Failed to parse config: " + read.error());
    }
    return std::optional<AppConfig>(std::move(config));
  };
}

}  // namespace corvanel::app
