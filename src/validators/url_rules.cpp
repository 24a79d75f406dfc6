// The storage, backend and capture URL rules.
#include <array>

#include "validators/validators.h"

namespace corvanel::validators {
namespace {

constexpr std::string_view kInvalidUrl = "Invalid URL format";
constexpr std::string_view kMustUseHttps = "URL must use HTTPS";
constexpr std::string_view kDomainNotAllowed = "URL domain not allowed: ";
constexpr std::string_view kBackendDomainNotAllowed = "Backend URL domain not allowed: ";
constexpr std::string_view kCaptureSchemes = "Only HTTP and HTTPS URLs are allowed for capture";
constexpr std::string_view kInternalUrl = "Internal URLs not allowed in production";

bool is_loopback_name(std::string_view host) {
  return host == "localhost" || host == "127.0.0.1";
}

// An empty setting matches nothing: a missing suffix must not open the rule to every host.
bool has_suffix(std::string_view host, std::string_view suffix) {
  // A suffix of .example.com accepts a.example.com but not example.com itself. The comparison
  // ignores label borders, so without its leading dot the suffix would also accept myexample.com.
  return !suffix.empty() && host.ends_with(suffix);
}

bool is_exact(std::string_view host, std::string_view allowed) {
  return !allowed.empty() && host == allowed;
}

// The local profile's storage emulator speaks plain http on one loopback origin; production
// leaves the setting empty, so nothing matches there.
bool is_plain_http_storage(const url::Url& parsed, const settings::UrlRules& rules) {
  if (parsed.scheme != "http" || rules.plain_http_storage_origin.empty()) return false;
  const auto allowed = url::parse_url(rules.plain_http_storage_origin);
  return allowed && allowed->scheme == "http" && allowed->origin() == parsed.origin();
}

std::unexpected<std::string> refuse(std::string_view text, std::string_view host = {}) {
  return std::unexpected(std::string(text) + std::string(host));
}

std::optional<std::string> error_of(const std::expected<url::Url, std::string>& result) {
  if (result) return std::nullopt;
  return result.error();
}

}  // namespace

std::expected<url::Url, std::string> check_azure_url(std::string_view text,
                                                     const settings::UrlRules& rules) {
  auto parsed = url::parse_url(text);
  if (!parsed) return refuse(kInvalidUrl);
  const std::string host = parsed->hostname();
  if (parsed->scheme != "https") {
    // The configured origin has to be tried first: it may be on a loopback name, which the next
    // test refuses.
    if (is_plain_http_storage(*parsed, rules)) return std::move(*parsed);
    // This test only picks the message: a loopback host gets the domain error, any other host the
    // HTTPS one.
    if (is_loopback_name(host)) return refuse(kDomainNotAllowed, host);
    return refuse(kMustUseHttps);
  }
  if (has_suffix(host, rules.blob_host_suffix) || has_suffix(host, rules.gateway_host_suffix) ||
      is_exact(host, rules.login_host) || has_suffix(host, rules.tenant_host_suffix)) {
    return std::move(*parsed);
  }
  return refuse(kDomainNotAllowed, host);
}

std::expected<url::Url, std::string> check_backend_url(std::string_view text,
                                                       const settings::UrlRules& rules) {
  auto parsed = url::parse_url(text);
  if (!parsed) return refuse(kInvalidUrl);
  const std::string host = parsed->hostname();
  if (parsed->scheme == "https") {
    if (has_suffix(host, rules.gateway_host_suffix) || is_loopback_name(host)) {
      return std::move(*parsed);
    }
    return refuse(kBackendDomainNotAllowed, host);
  }
  if (is_loopback_name(host)) return std::move(*parsed);
  return refuse(kMustUseHttps);
}

std::expected<url::Url, std::string> check_capture_url(std::string_view text) {
  auto parsed = url::parse_url(text);
  if (!parsed) return refuse(kInvalidUrl);
  if (parsed->scheme != "http" && parsed->scheme != "https") return refuse(kCaptureSchemes);
  // Taken from the parsed Url in its serialised form, so the spelling in the text, such as an
  // upper-case LOCALHOST, makes no difference to the tests below.
  const std::string host = parsed->hostname();
  // Deliberately a plain prefix test on the host text (see the header).
  constexpr std::array<std::string_view, 3> kInternalPrefixes{"192.168.", "10.", "172.16."};
  if (is_loopback_name(host)) return refuse(kInternalUrl);
  for (std::string_view prefix : kInternalPrefixes) {
    // The final dot of each prefix keeps 10. from matching 100.1.2.3. Names are compared as text
    // too, so 10.example.com is refused.
    if (host.starts_with(prefix)) return refuse(kInternalUrl);
  }
  return std::move(*parsed);
}

// Runs the same check and keeps only the verdict, so the two forms cannot disagree.
std::optional<std::string> validate_azure_url(std::string_view text,
                                              const settings::UrlRules& rules) {
  return error_of(check_azure_url(text, rules));
}

std::optional<std::string> validate_backend_url(std::string_view text,
                                                const settings::UrlRules& rules) {
  return error_of(check_backend_url(text, rules));
}

std::optional<std::string> validate_capture_url(std::string_view text) {
  return error_of(check_capture_url(text));
}

}  // namespace corvanel::validators
