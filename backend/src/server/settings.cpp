/*
 * Turns environment variables into ServiceSettings. Reader hands back a usable value even when a
 * variable is bad and remembers the first error, so settings_from_environment can read straight
 * through and check once at the end. The order of the reads therefore decides which variable an
 * error names. The two base64 keys are decoded only after that check.
 */
#include <fmt/format.h>

#include "server/crypto.h"
#include "server/sas.h"
#include "server/server.h"
#include "url/url.h"

namespace corvanel::backend {
namespace {

using Lookup = std::function<std::optional<std::string>(const char*)>;

struct Reader {
  const Lookup& lookup;
  // Empty while nothing has failed; each writer tests that first, so the earliest error stays.
  std::string error;

  // A variable set to "" counts as missing. The "" returned on failure only lets the reading go
  // on.
  std::string required(const char* name) {
    auto value = lookup(name);
    if ((!value || value->empty()) && error.empty()) error = fmt::format("{} is not set", name);
    return value.value_or("");
  }
  // An empty variable gives the fallback too, so a default cannot be switched off by setting "".
  std::string optional(const char* name, std::string fallback) {
    auto value = lookup(name);
    return value && !value->empty() ? *value : std::move(fallback);
  }
  // An http(s) URL; the text is kept without a trailing '/'.
  std::string url(const char* name) {
    std::string text = required(name);
    if (text.empty()) return text;
    auto parsed = url::parse_url(text);
    if ((!parsed || (parsed->scheme != "http" && parsed->scheme != "https")) && error.empty()) {
      error = fmt::format("{} is not an http(s) URL", name);
    }
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
  }
  // The fallback passes through the same parsing as a set value. Text without a leading number and
  // numbers out of range make std::stoll throw, and they end in the same error as zero or a
  // negative value.
  std::int64_t positive(const char* name, std::int64_t fallback, const char* unit) {
    const std::string text = optional(name, std::to_string(fallback));
    try {
      const long long value = std::stoll(text);
      if (value > 0) return value;
    } catch (const std::exception&) {
    }
    if (error.empty()) error = fmt::format("{} is not a positive number of {}", name, unit);
    return fallback;
  }
};

}  // namespace

std::expected<ServiceSettings, std::string> settings_from_environment(const Lookup& lookup) {
  Reader read{lookup, {}};
  ServiceSettings s;
  // The two steps below give "" or "/something": "api/" becomes "/api", and "/" alone becomes "".
  s.base_path = read.optional("CORVANEL_BACKEND_BASE_PATH", "");
  while (!s.base_path.empty() && s.base_path.back() == '/') s.base_path.pop_back();
  if (!s.base_path.empty() && s.base_path.front() != '/') s.base_path.insert(0, "/");

  s.request_read_time =
      std::chrono::seconds(read.positive("CORVANEL_BACKEND_REQUEST_READ_SECONDS", 10, "seconds"));

  s.issuer = read.required("CORVANEL_BACKEND_ISSUER");
  s.audience = read.required("CORVANEL_BACKEND_AUDIENCE");
  s.jwks_url = read.url("CORVANEL_BACKEND_JWKS_URL");
  s.required_scope = read.optional("CORVANEL_BACKEND_SCOPE", "access_as_user");

  s.storage_account = read.required("CORVANEL_STORAGE_ACCOUNT");
  s.storage_key = read.required("CORVANEL_STORAGE_KEY");
  s.blob_endpoint = read.url("CORVANEL_STORAGE_BLOB_ENDPOINT");
  // Must come after blob_endpoint, which is its default. Trailing slashes go because generate_sas
  // appends "/" and the container name.
  s.public_blob_endpoint = read.optional("CORVANEL_STORAGE_PUBLIC_BLOB_ENDPOINT", s.blob_endpoint);
  while (!s.public_blob_endpoint.empty() && s.public_blob_endpoint.back() == '/') {
    s.public_blob_endpoint.pop_back();
  }
  s.sas_lifetime =
      std::chrono::minutes(read.positive("CORVANEL_STORAGE_SAS_MINUTES", 60, "minutes"));
  s.private_container = read.optional("CORVANEL_BACKEND_PRIVATE_CONTAINER", "corvanel-service");
  s.issued_secrets_file = read.optional("CORVANEL_BACKEND_ISSUED_SECRETS_FILE", "");

  s.design_api_url = read.url("CORVANEL_DESIGN_API_URL");
  s.design_authorize_url = read.url("CORVANEL_DESIGN_AUTHORIZE_URL");
  s.design_token_url = read.url("CORVANEL_DESIGN_TOKEN_URL");
  s.design_client_id = read.required("CORVANEL_DESIGN_CLIENT_ID");
  s.design_client_secret = read.required("CORVANEL_DESIGN_CLIENT_SECRET");
  s.design_redirect_uri = read.url("CORVANEL_DESIGN_REDIRECT_URI");
  s.design_scope = read.optional("CORVANEL_DESIGN_SCOPE", "file_read");
  const std::string sealing = read.required("CORVANEL_BACKEND_SEALING_KEY");
  // Nothing read so far may be used before this point, since a failed read leaves "" or a fallback
  // in its field.
  if (!read.error.empty()) return std::unexpected(read.error);

  // The decoded key is dropped here; Service decodes storage_key again. The account name is known
  // to be non-empty by now, so a failure can only come from the key.
  if (!make_sas_key(s.storage_account, s.storage_key)) {
    return std::unexpected("CORVANEL_STORAGE_KEY is not a base64 account key");
  }
  auto sealing_key = base64_decode(sealing);
  // The length is that of the decoded bytes: 32 bytes are 44 base64 characters with padding.
  if (!sealing_key || sealing_key->size() != 32) {
    return std::unexpected("CORVANEL_BACKEND_SEALING_KEY is not 32 bytes in base64");
  }
  s.sealing_key = std::move(*sealing_key);
  return s;
}

}  // namespace corvanel::backend
