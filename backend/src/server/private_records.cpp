#include "server/private_records.h"

#include <fmt/format.h>

#include "server/crypto.h"
#include "server/json_limits.h"

namespace corvanel::backend {
namespace {

std::string hex(std::string_view bytes) {
  std::string out;
  for (const unsigned char c : bytes) out += fmt::format("{:02x}", c);
  return out;
}

// Record names derive from a hash, so that no e-mail or state text shapes a blob path.
std::string connection_blob(std::string_view email) {
  return "connections/" + hex(sha256(email)) + ".bin";
}

constexpr std::string_view kStatePrefix = "oauth-states/";

// A state reads "<expiry>.<random>"; its record is named by the expiry (zero-padded, so names
// sort by it) and the state's hash. The expiry in the name lets a sweep find stale records
// without reading them; a forged expiry names a record that does not exist.
std::optional<std::int64_t> state_expiry(std::string_view state) {
  const std::size_t dot = state.find('.');
  if (dot == 0 || dot == std::string_view::npos || dot > 12) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : state.substr(0, dot)) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::string state_blob(std::int64_t expires_at, std::string_view state) {
  return fmt::format("{}{:012}-{}.json", kStatePrefix, expires_at, hex(sha256(state)));
}

}  // namespace

PrivateRecords::PrivateRecords(const BlobStore& blobs, std::string container,
                               std::string sealing_key)
    : blobs_(blobs), container_(std::move(container)), sealing_key_(std::move(sealing_key)) {}

std::expected<std::optional<DesignConnection>, BlobError> PrivateRecords::connection(
    std::string_view email) const {
  auto sealed = blobs_.get(container_, connection_blob(email));
  if (!sealed) {
    if (sealed.error().not_found()) return std::nullopt;
    return std::unexpected(sealed.error());
  }
  auto plain = open_sealed(sealing_key_, *sealed);
  if (!plain) return std::nullopt;  // sealed with an earlier key: the user connects again
  const Json record = parse_json(*plain);
  if (!record.is_object()) return std::nullopt;
  DesignConnection connection;
  connection.tokens.access_token = record.value("access_token", "");
  connection.tokens.refresh_token = record.value("refresh_token", "");
  connection.tokens.expires_at = record.value("expires_at", std::int64_t{0});
  connection.design_email = record.value("design_email", "");
  if (connection.tokens.access_token.empty()) return std::nullopt;
  return connection;
}

std::expected<void, BlobError> PrivateRecords::save_connection(
    std::string_view email, const DesignConnection& connection) const {
  const Json record = {{"access_token", connection.tokens.access_token},
                       {"refresh_token", connection.tokens.refresh_token},
                       {"expires_at", connection.tokens.expires_at},
                       {"design_email", connection.design_email}};
  auto sealed = seal(sealing_key_, record.dump());
  if (!sealed) return std::unexpected(BlobError{0, sealed.error()});
  return blobs_.put(container_, connection_blob(email), *sealed, "application/octet-stream");
}

std::expected<void, BlobError> PrivateRecords::drop_connection(std::string_view email) const {
  auto removed = blobs_.remove(container_, connection_blob(email));
  if (!removed && !removed.error().not_found()) return std::unexpected(removed.error());
  return {};
}

std::expected<std::string, BlobError> PrivateRecords::new_state(std::string_view email,
                                                                std::int64_t now,
                                                                std::int64_t expires_at) const {
  sweep_states(now);
  const std::string state = fmt::format("{}.{}", expires_at, base64url_encode(random_bytes(32)));
  const Json record = {{"email", email}, {"expires_at", expires_at}};
  auto written =
      blobs_.put_new(container_, state_blob(expires_at, state), record.dump(), "application/json");
  if (!written) return std::unexpected(written.error());
  return state;
}

void PrivateRecords::sweep_states(std::int64_t now) const {
  // States a user never came back with would otherwise pile up. Best effort: a failure here
  // leaves them for the next sweep.
  auto entries = blobs_.list(container_, kStatePrefix);
  if (!entries) return;
  for (const auto& entry : *entries) {
    const std::string_view name = std::string_view(entry.name).substr(kStatePrefix.size());
    const auto expiry = state_expiry(std::string(name.substr(0, 12)) + ".");
    if (expiry && *expiry < now) (void)blobs_.remove(container_, entry.name);
  }
}

std::expected<std::optional<std::string>, BlobError> PrivateRecords::take_state(
    std::string_view state, std::int64_t now) const {
  const auto expiry = state_expiry(state);
  if (!expiry || *expiry < now) return std::nullopt;
  const std::string name = state_blob(*expiry, state);
  auto text = blobs_.get(container_, name);
  if (!text) {
    if (text.error().not_found()) return std::nullopt;
    return std::unexpected(text.error());
  }
  // The delete decides who consumed it: the store deletes a blob once.
  auto removed = blobs_.remove(container_, name);
  if (!removed) {
    if (removed.error().not_found()) return std::nullopt;
    return std::unexpected(removed.error());
  }
  const Json record = parse_json(*text);
  if (!record.is_object() || !record.contains("email") || !record["email"].is_string() ||
      !record.contains("expires_at") || !record["expires_at"].is_number()) {
    return std::nullopt;
  }
  if (record["expires_at"].get<std::int64_t>() < now) return std::nullopt;
  return record["email"].get<std::string>();
}

std::string design_nodes_blob_name(std::string_view expected_blob_name) {
  std::string name(expected_blob_name);
  const std::size_t dot = name.rfind('.');
  const std::size_t slash = name.rfind('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.resize(dot);
  return "design-nodes/" + name + ".json";
}

}  // namespace corvanel::backend
