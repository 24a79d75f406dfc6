/*
 * Turns each operation on the design tool into one blocking HTTP request and gives back either a
 * value or a DesignFailure. Token calls build a form and go through token_request, while API reads
 * build a path and go through get_json. Both resolve a configured address with target_of, open a
 * fresh client with client_for and describe a bad outcome with failure_of. Nothing is kept between
 * calls except the settings reference, so callers store the tokens and pass in the access token or
 * the current time. Getting an image takes two steps: render_links returns links, and download
 * fetches one of them.
 */
#include "server/design_tool.h"

#include <fmt/format.h>
#include <httplib.h>

#include "server/json_limits.h"
#include "server/sas.h"
#include "url/url.h"

namespace corvanel::backend {
namespace {

// Bounds each wait for data rather than the whole transfer; connecting has its own, shorter limit
// in client_for.
constexpr auto kTimeout = std::chrono::seconds(60);

struct Target {
  std::string origin;
  std::string path;  // with the query
};

// Splits an address the way httplib wants it: the origin builds the client, the path and query go
// into each request. Status 0 therefore also stands for an address that cannot be used, not only
// for an unreachable tool.
std::expected<Target, DesignFailure> target_of(std::string_view address) {
  auto parsed = url::parse_url(address);
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https")) {
    return std::unexpected(DesignFailure{0, "the design tool address is not an http(s) URL"});
  }
  return Target{parsed->origin(), parsed->pathname() + parsed->search()};
}

std::unique_ptr<httplib::Client> client_for(const std::string& origin) {
  auto client = std::make_unique<httplib::Client>(origin);
  client->set_connection_timeout(std::chrono::seconds(10));
  client->set_read_timeout(kTimeout);
  // Render links of the real tool point at a storage host that may redirect.
  client->set_follow_location(false);
  return client;
}

// Expects a result that is missing or whose status was not accepted. The first key holding a
// string wins, so {"err": 404, "message": "Not found"} skips the numeric err and yields "Not
// found". Without such a key the message stays empty.
DesignFailure failure_of(const httplib::Result& result) {
  if (!result) return {0, "the design tool could not be reached"};
  std::string message;
  const Json body = parse_json(result->body);
  if (body.is_object()) {
    for (const char* key : {"err", "message", "error"}) {
      if (body.contains(key) && body[key].is_string()) {
        message = body[key].get<std::string>();
        break;
      }
    }
  }
  return {result->status, message};
}

// Encodes the ids one by one so that the commas between them stay literal separators.
std::string join_ids(const std::vector<std::string>& ids) {
  std::string out;
  for (const auto& id : ids) {
    if (!out.empty()) out += ',';
    out += encode_uri_component(id);
  }
  return out;
}

}  // namespace

// Keeps a reference, so the settings must outlive this object.
DesignTool::DesignTool(const ServiceSettings& settings) : settings_(settings) {}

std::string DesignTool::authorize_url(std::string_view state) const {
  // The configured address may already carry a query; a second '?' would not start a new one, so
  // the parameters are then appended with '&'.
  const char separator = settings_.design_authorize_url.find('?') == std::string::npos ? '?' : '&';
  return fmt::format("{}{}client_id={}&redirect_uri={}&scope={}&state={}&response_type=code",
                     settings_.design_authorize_url, separator,
                     encode_uri_component(settings_.design_client_id),
                     encode_uri_component(settings_.design_redirect_uri),
                     encode_uri_component(settings_.design_scope), encode_uri_component(state));
}

// A 200 reply without a string access_token is reported as 502, since the tool's own status would
// look like success.
std::expected<DesignTokens, DesignFailure> DesignTool::token_request(
    const std::string& form, std::string_view fallback_refresh, std::int64_t now) const {
  auto target = target_of(settings_.design_token_url);
  if (!target) return std::unexpected(target.error());
  auto client = client_for(target->origin);
  auto result = client->Post(target->path, form, "application/x-www-form-urlencoded");
  if (!result || result->status != 200) return std::unexpected(failure_of(result));
  const Json body = parse_json(result->body);
  if (!body.is_object() || !body.contains("access_token") || !body["access_token"].is_string()) {
    return std::unexpected(DesignFailure{502, "the design tool's token reply has no access token"});
  }
  DesignTokens tokens;
  tokens.access_token = body["access_token"].get<std::string>();
  // A refresh passes the old token as the fallback and so keeps it; a code exchange passes an
  // empty one.
  tokens.refresh_token = body.contains("refresh_token") && body["refresh_token"].is_string()
                             ? body["refresh_token"].get<std::string>()
                             : std::string(fallback_refresh);
  // Without a numeric expires_in the token counts as valid for an hour: now = 1000 gives
  // expires_at = 4600.
  const std::int64_t lifetime = body.contains("expires_in") && body["expires_in"].is_number()
                                    ? body["expires_in"].get<std::int64_t>()
                                    : 3600;
  tokens.expires_at = now + lifetime;
  return tokens;
}

std::expected<DesignTokens, DesignFailure> DesignTool::exchange_code(std::string_view code,
                                                                     std::int64_t now) const {
  // OAuth requires the same redirect_uri here as in authorize_url, so both read it from the same
  // setting.
  const std::string form = fmt::format(
      "client_id={}&client_secret={}&redirect_uri={}&code={}&grant_type=authorization_code",
      encode_uri_component(settings_.design_client_id),
      encode_uri_component(settings_.design_client_secret),
      encode_uri_component(settings_.design_redirect_uri), encode_uri_component(code));
  return token_request(form, "", now);
}

std::expected<DesignTokens, DesignFailure> DesignTool::refresh(std::string_view refresh_token,
                                                               std::int64_t now) const {
  const std::string form = fmt::format(
      "client_id={}&client_secret={}&refresh_token={}&grant_type=refresh_token",
      encode_uri_component(settings_.design_client_id),
      encode_uri_component(settings_.design_client_secret), encode_uri_component(refresh_token));
  return token_request(form, refresh_token, now);
}

std::expected<Json, DesignFailure> DesignTool::get_json(std::string_view access_token,
                                                        const std::string& path_and_query) const {
  auto target = target_of(settings_.design_api_url);
  if (!target) return std::unexpected(target.error());
  // The paths passed in begin with '/', so a base of "/api/" becomes "/api" and a bare "/" becomes
  // empty, which avoids a double slash.
  std::string base = target->path;
  while (!base.empty() && base.back() == '/') base.pop_back();
  auto client = client_for(target->origin);
  const httplib::Headers headers{{"Authorization", "Bearer " + std::string(access_token)}};
  auto result = client->Get(base + path_and_query, headers);
  if (!result || result->status != 200) return std::unexpected(failure_of(result));
  Json body = parse_json(result->body);
  if (!body.is_object()) {
    return std::unexpected(DesignFailure{502, "the design tool's reply is not a JSON object"});
  }
  return body;
}

// The OAuth callback treats this as optional: if it fails, the connection is still saved, without
// the account's email.
std::expected<Json, DesignFailure> DesignTool::me(std::string_view access_token) const {
  return get_json(access_token, "/v1/me");
}

std::expected<Json, DesignFailure> DesignTool::file(std::string_view access_token,
                                                    std::string_view key) const {
  return get_json(access_token, "/v1/files/" + encode_uri_component(key));
}

std::expected<Json, DesignFailure> DesignTool::nodes(std::string_view access_token,
                                                     std::string_view key,
                                                     const std::vector<std::string>& ids) const {
  return get_json(access_token,
                  "/v1/files/" + encode_uri_component(key) + "/nodes?ids=" + join_ids(ids));
}

std::expected<Json, DesignFailure> DesignTool::render_links(
    std::string_view access_token, std::string_view key,
    const std::vector<std::string>& ids) const {
  // Scale 1: the capture takes the frame's natural width as the page width, and the comparison
  // maps design boxes 1:1 onto the image.
  return get_json(access_token, "/v1/images/" + encode_uri_component(key) +
                                    "?ids=" + join_ids(ids) + "&scale=1&format=png");
}

// Sends no access token, because the link may lead to a host other than the API's. A malformed
// link came from the tool's reply, not from the settings, hence 502 in place of target_of's 0.
std::expected<std::string, DesignFailure> DesignTool::download(std::string_view link) const {
  auto target = target_of(link);
  if (!target) return std::unexpected(DesignFailure{502, "the render link is not an http(s) URL"});
  auto client = client_for(target->origin);
  auto result = client->Get(target->path);
  if (!result || result->status != 200) return std::unexpected(failure_of(result));
  return std::move(result->body);
}

}  // namespace corvanel::backend
