// The deployment settings: every value that differs between deployments — hosts, tenant and
// client identifiers, endpoints, keys — as one record, parsed from a deployment file
// (config/deploy/<name>.json). The composition root (src/app) holds the compiled-in file, parses
// it once into the Context and hands each subsystem the values it needs; no library reads them
// from a global.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel::settings {

// The four allowed hosts of the storage and backend URL rules, plus the one loopback origin that
// the local profile may reach over plain http (empty in production).
struct UrlRules {
  std::string blob_host_suffix;     // with its leading dot
  std::string gateway_host_suffix;  // with its leading dot
  std::string tenant_host_suffix;   // with its leading dot
  std::string login_host;           // exact host
  std::string plain_http_storage_origin;
};

struct Deployment {
  std::string name;
  UrlRules url_rules;
  std::vector<std::string> connect_sources;  // the six peer sources of connect-src, in order
  std::string identity_host_pattern;         // "{subdomain}" is replaced by the tenant label
  std::string identity_login_domain;
  std::string identity_client_id;
  std::string identity_tenant_id;
  std::string identity_tenant_subdomain;
  std::string backend_base_url;
  std::string backend_client_id;
  std::string storage_account;
  std::string blob_host_pattern;  // "{account}" is replaced by the storage account
  std::string telemetry_ingestion_endpoint;
  std::string telemetry_instrumentation_key;  // empty: telemetry off
  std::string updater_endpoint;               // empty: updates off
  std::string updater_pubkey;                 // empty: updates off
};

// Parses a deployment file. Fails with "<setting>: <why>" for a missing or mistyped setting.
std::expected<Deployment, std::string> parse_deployment(std::string_view json_text);

}  // namespace corvanel::settings
