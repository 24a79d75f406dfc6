/*
 * Turns the text of a deployment file into a Deployment record, or into the first error met. A
 * table pairs each JSON pointer with the field it fills, and one loop reads the texts in table
 * order; the list of connect sources follows on its own. Other keys are ignored and an empty text
 * is a valid value, so a setting fails only when it is absent or of the wrong type.
 */
#include "settings/settings.h"

#include "base/base.h"

namespace corvanel::settings {
namespace {

// Reads a text at a JSON pointer; an absent or non-text value is reported by its path.
std::expected<std::string, std::string> text_at(const Json& doc, const char* pointer) {
  const Json::json_pointer ptr(pointer);
  if (!doc.contains(ptr) || !doc.at(ptr).is_string()) {
    // Skipping the leading slash makes "/identity/clientId" appear as "identity/clientId" in the
    // message.
    return std::unexpected(std::string(pointer + 1) + ": missing or not a text");
  }
  return doc.at(ptr).get<std::string>();
}

}  // namespace

std::expected<Deployment, std::string> parse_deployment(std::string_view json_text) {
  // The false argument turns exceptions off: a syntax error yields a discarded value, which the
  // next test catches.
  const Json doc = Json::parse(json_text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    return std::unexpected("deployment settings: not a JSON object");
  }
  Deployment d;
  struct Field {
    const char* pointer;
    std::string* target;
  };
  // The targets point into d, so d must stay in place until the loop has run. A further text
  // setting needs a member in the record and a row here.
  const Field fields[] = {
      {"/deployment", &d.name},
      {"/urlRules/blobHostSuffix", &d.url_rules.blob_host_suffix},
      {"/urlRules/gatewayHostSuffix", &d.url_rules.gateway_host_suffix},
      {"/urlRules/tenantHostSuffix", &d.url_rules.tenant_host_suffix},
      {"/urlRules/loginHost", &d.url_rules.login_host},
      {"/urlRules/plainHttpStorageOrigin", &d.url_rules.plain_http_storage_origin},
      {"/identity/hostPattern", &d.identity_host_pattern},
      {"/identity/loginDomain", &d.identity_login_domain},
      {"/identity/clientId", &d.identity_client_id},
      {"/identity/tenantId", &d.identity_tenant_id},
      {"/identity/tenantSubdomain", &d.identity_tenant_subdomain},
      {"/backend/baseUrl", &d.backend_base_url},
      {"/backend/clientId", &d.backend_client_id},
      {"/storage/accountName", &d.storage_account},
      {"/storage/blobHostPattern", &d.blob_host_pattern},
      {"/telemetry/ingestionEndpoint", &d.telemetry_ingestion_endpoint},
      {"/telemetry/instrumentationKey", &d.telemetry_instrumentation_key},
      {"/updater/endpoint", &d.updater_endpoint},
      {"/updater/pubkey", &d.updater_pubkey},
  };
  for (const Field& field : fields) {
    auto value = text_at(doc, field.pointer);
    if (!value) return std::unexpected(value.error());
    *field.target = std::move(*value);
  }
  const auto sources = doc.find("connectSources");
  if (sources == doc.end() || !sources->is_array()) {
    return std::unexpected("connectSources: missing or not a list");
  }
  for (const Json& source : *sources) {
    if (!source.is_string()) return std::unexpected("connectSources: every entry must be a text");
    d.connect_sources.push_back(source.get<std::string>());
  }
  return d;
}

}  // namespace corvanel::settings
