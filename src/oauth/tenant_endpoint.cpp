// The tenant's endpoints, built from values that a page sends: the subdomain becomes part of the
// host and the tenant id part of the path, so both are checked before anything is formed, and the
// result must still lie on the deployment's tenant host.
#include "oauth/oauth.h"
#include "url/url.h"

namespace corvanel::oauth {
namespace {

constexpr std::string_view kPlaceholder = "{subdomain}";

bool is_dns_label(std::string_view label) {
  if (label.empty() || label.size() > 63) return false;
  for (const char c : label) {
    const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!alnum && c != '-') return false;
  }
  return label.front() != '-' && label.back() != '-';
}

// A GUID is one label; a domain name is labels joined by dots.
bool is_tenant_id(std::string_view id) {
  if (id.empty() || id.size() > 253) return false;
  while (true) {
    const std::size_t dot = id.find('.');
    if (!is_dns_label(id.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    id.remove_prefix(dot + 1);
  }
}

std::string fill(std::string pattern, std::string_view subdomain) {
  for (std::size_t at; (at = pattern.find(kPlaceholder)) != std::string::npos;) {
    pattern.replace(at, kPlaceholder.size(), subdomain);
  }
  return pattern;
}

}  // namespace

std::expected<std::string, std::string> tenant_endpoint(const TenantSettings& settings,
                                                        std::string_view tenant_subdomain,
                                                        std::string_view tenant_id,
                                                        std::string_view suffix) {
  const auto invalid = std::unexpected(std::string(kInvalidTenantText));
  if (!is_dns_label(tenant_subdomain) || !is_tenant_id(tenant_id)) return invalid;
  const std::string base = fill(settings.host_pattern, tenant_subdomain);
  const auto expected_origin = url::parse_url(base);
  if (!expected_origin || !expected_origin->host) return invalid;
  const std::string endpoint = base + "/" + std::string(tenant_id) + std::string(suffix);
  const auto parsed = url::parse_url(endpoint);
  if (!parsed || parsed->origin() != expected_origin->origin() ||
      parsed->hostname() != expected_origin->hostname() ||
      parsed->pathname() != "/" + std::string(tenant_id) + std::string(suffix) || parsed->query ||
      parsed->fragment) {
    return invalid;
  }
  return parsed->href();
}

}  // namespace corvanel::oauth
