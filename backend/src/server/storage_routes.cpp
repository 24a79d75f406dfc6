// GET /sas-issuer-backend/generate_sas?email=…: per-container storage tokens for the caller.
//
// Each container gets the least permissions the interface needs there. The tokens cover the whole
// container (a flat-namespace account cannot scope a token to a folder); the list_url's prefix is
// what keeps each user's library, gallery and project list to their own folder.
#include "server/routes.h"
#include "server/sas.h"

namespace corvanel::backend {
namespace {

struct ContainerGrant {
  std::string_view name;
  std::string_view permissions;  // in the storage service's canonical order
};

constexpr ContainerGrant kGrants[] = {
    {kDesignContainer, "rl"},
    {kCaptureContainer, "rcwl"},
    {kResultsContainer, "rcwdl"},
};

Reply generate_sas(const Call& call) {
  if (!call.has_query("email")) return detail_reply(400, "The query parameter email is required");
  const std::string email = call.query("email");
  if (!is_valid_email(email)) return detail_reply(400, "The e-mail address is not valid");
  if (auto refused = refuse_other_user(call, email)) return *refused;

  const Services& services = call.services;
  const auto now = services.now();
  // A few minutes back, so a client clock slightly behind the store's still accepts the token.
  const auto start = now - std::chrono::minutes(5);
  const auto expiry = now + services.settings.sas_lifetime;
  const std::string list_prefix = encode_uri_component(email) + "/";

  OrderedJson containers = OrderedJson::object();
  for (const auto& grant : kGrants) {
    const std::string token =
        container_sas(services.sas_key, grant.name, grant.permissions, start, expiry);
    OrderedJson entry;
    entry["container_sas_token"] = token;
    entry["sas_token"] = token;
    entry["list_url"] = services.settings.public_blob_endpoint + "/" + std::string(grant.name) +
                        "?restype=container&comp=list&prefix=" + list_prefix + "&" + token;
    containers[std::string(grant.name)] = std::move(entry);
  }
  OrderedJson body;
  body["user_folder"] = email;
  body["containers"] = std::move(containers);
  body["expires_at"] = iso8601(expiry);
  return json_reply(200, body);
}

}  // namespace

void add_storage_routes(Router& router, Services&) {
  router.get("/sas-issuer-backend/generate_sas", Access::kBearer, generate_sas);
}

}  // namespace corvanel::backend
