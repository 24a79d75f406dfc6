// Design import through the design tool's API: POST /extract_figma, the connection's status and
// revocation, and the OAuth redirect target that completes a connection.
//
// A user connects once: the first import answers 428 with the tool's authorisation address; the
// tool sends the browser back to /oauth/callback with a code and the state made for that user;
// the service swaps the code for tokens and keeps them sealed in its private container.
#include <fmt/format.h>
#include <httplib.h>

#include <regex>

#include "server/crypto.h"
#include "server/design_import.h"
#include "server/json_limits.h"
#include "server/routes.h"

namespace corvanel::backend {
namespace {

std::int64_t unix_now(const Services& services) {
  return std::chrono::duration_cast<std::chrono::seconds>(services.now().time_since_epoch())
      .count();
}

Reply storage_failure(const BlobError& error) {
  std::fprintf(stderr, "backend: %s\n", error.message.c_str());
  return extract_error(503, "STORAGE_UNAVAILABLE",
                       "The storage service is not available; try again");
}

Reply connect_required(const Services& services, const std::string& email) {
  const std::int64_t now = unix_now(services);
  const std::int64_t expires =
      now + std::chrono::duration_cast<std::chrono::seconds>(services.settings.oauth_state_lifetime)
                .count();
  auto state = services.records.new_state(email, now, expires);
  if (!state) return storage_failure(state.error());
  const std::string auth_url = services.design.authorize_url(*state);
  OrderedJson detail;
  detail["message"] = "Connect your design tool account to import frames";
  detail["auth_url"] = auth_url;
  OrderedJson body;
  body["detail"] = std::move(detail);
  body["auth_url"] = auth_url;
  body["error"] = "The design tool account is not connected";
  body["error_code"] = "DESIGN_TOOL_NOT_CONNECTED";
  return json_reply(428, body);
}

Reply extract(const Call& call) {
  const Services& services = call.services;
  const Json body = parse_json(call.body());
  if (!body.is_object())
    return extract_error(400, "INVALID_REQUEST", "The request body is not a JSON object");
  if (!body.contains("appUser") || !body["appUser"].is_string()) {
    return extract_error(400, "INVALID_REQUEST", "appUser is required");
  }
  if (auto refused = refuse_other_user(call, body["appUser"].get<std::string>())) return *refused;
  if (!body.contains("file_url") || !body["file_url"].is_string()) {
    return extract_error(400, "INVALID_FILE_URL", "file_url is required");
  }
  auto link = parse_design_link(body["file_url"].get<std::string>());
  if (!link) return extract_error(400, "INVALID_FILE_URL", link.error());

  auto connection = services.records.connection(call.user);
  if (!connection) return storage_failure(connection.error());
  if (!*connection) return connect_required(services, call.user);
  return import_frames(services, call.user, **connection, *link);
}

Reply status(const Call& call) {
  const std::string email = call.captures.at(0);
  if (auto refused = refuse_other_user(call, email)) return *refused;
  auto connection = call.services.records.connection(email);
  if (!connection) return storage_failure(connection.error());
  OrderedJson body;
  body["status"] = *connection ? "connected" : "not_connected";
  return json_reply(200, body);
}

Reply revoke(const Call& call) {
  const std::string email = call.captures.at(0);
  if (auto refused = refuse_other_user(call, email)) return *refused;
  if (auto dropped = call.services.records.drop_connection(email); !dropped) {
    return storage_failure(dropped.error());
  }
  OrderedJson body;
  body["status"] = "revoked";
  return json_reply(200, body);
}

Reply page(int status, std::string_view heading, std::string_view text) {
  // Fixed texts only: nothing from the request is echoed into the page.
  Reply reply;
  reply.status = status;
  reply.content_type = "text/html; charset=utf-8";
  reply.headers.emplace_back("Cache-Control", "no-store");
  reply.body = fmt::format(
      "<!doctype html><html><head><meta charset=\"utf-8\"><title>Corvanel</title></head>"
      "<body style=\"font-family:sans-serif;margin:3em\"><h1>{}</h1><p>{}</p></body></html>",
      heading, text);
  return reply;
}

Reply callback(const Call& call) {
  const Services& services = call.services;
  const std::int64_t now = unix_now(services);
  // The state is consumed first, whatever follows: a link works once.
  auto email = services.records.take_state(call.query("state"), now);
  if (!email) return page(503, "Try again", "The service could not reach its storage.");
  if (!*email) {
    return page(400, "This link has expired",
                "Start the import in Corvanel again to connect your design tool account.");
  }
  if (call.has_query("error") || call.query("code").empty()) {
    return page(400, "Not connected", "The design tool did not grant access.");
  }
  auto tokens = services.design.exchange_code(call.query("code"), now);
  if (!tokens) {
    return page(502, "Not connected", "The design tool refused the sign-in; try again.");
  }
  DesignConnection connection{*tokens, {}};
  if (auto me = services.design.me(tokens->access_token);
      me && me->contains("email") && (*me)["email"].is_string()) {
    connection.design_email = (*me)["email"].get<std::string>();
  }
  if (!services.records.save_connection(**email, connection)) {
    return page(503, "Try again", "The service could not store the connection.");
  }
  return page(200, "Connected", "You can return to Corvanel");
}

}  // namespace

void add_design_routes(Router& router, Services&) {
  router.post("/extract_figma", Access::kBearer, extract);
  router.get("/oauth/status/([^/]+)", Access::kBearer, status);
  router.del("/oauth/revoke/([^/]+)", Access::kBearer, revoke);
  // The design tool's redirect target: a browser arrives here without our bearer token; the
  // single-use state made for the user is what binds the code to them.
  router.get("/oauth/callback", Access::kPublic, callback);
}

}  // namespace corvanel::backend
