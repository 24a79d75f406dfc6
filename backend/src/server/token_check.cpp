/*
 * Decides whether a bearer token is acceptable and whose it is. TokenVerifier::verify splits the
 * token, checks the algorithm, finds the key and verifies the signature before it decodes the
 * payload, so no claim is acted on until the signature holds. Keys come from a set cached in the
 * verifier and shared by all calling threads under one mutex; key_for refills it through the
 * source given to the constructor. The helpers return a reason on failure, which verify passes on.
 */
#include "server/token_check.h"

#include <httplib.h>

#include <limits>
#include <sstream>

#include "server/crypto.h"
#include "url/url.h"

namespace corvanel::backend {
namespace {

// Views into the token text, so the token must outlive them.
struct TokenParts {
  std::string_view header;
  std::string_view payload;
  std::string_view signature;
  std::string_view signed_part;
};

// For "aa.bb.cc" the dots are at 2 and 5, which gives "aa", "bb", "cc" and the signed part
// "aa.bb". Fewer or more than two dots are refused; empty parts are not refused here.
std::expected<TokenParts, std::string> split_token(std::string_view token) {
  const std::size_t first = token.find('.');
  const std::size_t second = first == std::string_view::npos ? first : token.find('.', first + 1);
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) {
    return std::unexpected("the token is not a JWT");
  }
  return TokenParts{token.substr(0, first), token.substr(first + 1, second - first - 1),
                    token.substr(second + 1), token.substr(0, second)};
}

std::expected<Json, std::string> decode_part(std::string_view part, const char* what) {
  auto raw = base64url_decode(part);
  if (!raw) return std::unexpected(std::string("the token's ") + what + " is not base64url");
  // With exceptions off, a parse failure gives a discarded value, which is not an object either,
  // so one test covers bad JSON and JSON of another kind.
  Json value = Json::parse(*raw, nullptr, false);
  if (!value.is_object())
    return std::unexpected(std::string("the token's ") + what + " is not JSON");
  return value;
}

// The claim may be one string or an array, where a single equal entry is enough. Any other type,
// null included, does not match.
bool audience_matches(const Json& aud, const std::string& expected) {
  if (aud.is_string()) return aud.get<std::string>() == expected;
  if (!aud.is_array()) return false;
  for (const auto& item : aud) {
    if (item.is_string() && item.get<std::string>() == expected) return true;
  }
  return false;
}

// Compares whole space-separated words, so "access_as_user2" does not grant "access_as_user". An
// empty required scope turns the check off.
bool scope_granted(const Json& claims, const std::string& scope) {
  if (scope.empty()) return true;
  const auto scp = claims.find("scp");
  if (scp == claims.end() || !scp->is_string()) return false;
  std::istringstream words(scp->get<std::string>());
  std::string word;
  while (words >> word) {
    if (word == scope) return true;
  }
  return false;
}

std::expected<std::int64_t, std::string> time_claim(const Json& claims, const char* name,
                                                    bool required) {
  const auto it = claims.find(name);
  if (it == claims.end()) {
    if (required) return std::unexpected(std::string("the token has no ") + name);
    // The smallest value makes an absent optional claim pass the "not valid yet" comparison in
    // verify.
    return std::numeric_limits<std::int64_t>::min();
  }
  if (!it->is_number())
    return std::unexpected(std::string("the token's ") + name + " is not a number");
  // JSON numbers may carry a fraction, which is cut off: 1000.9 counts as 1000.
  return static_cast<std::int64_t>(it->get<double>());
}

// A member's text, or "" when it is absent or not a string (value() would throw on a number).
std::string string_member(const Json& object, const char* name) {
  const auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

TokenVerifier::TokenVerifier(TokenRules rules, KeySetSource source, Now now)
    : rules_(std::move(rules)), source_(std::move(source)), now_(std::move(now)) {}

// Returns a copy, because another thread may replace keys_ once the lock is released. The lock is
// held during the fetch as well: threads that need a key meanwhile wait, then find it in the new
// set instead of fetching again.
std::expected<Json, std::string> TokenVerifier::key_for(const std::string& kid, bool fresh) {
  std::lock_guard lock(mutex_);
  auto find = [&]() -> const Json* {
    for (const auto& key : keys_) {
      if (string_member(key, "kid") == kid && string_member(key, "kty") == "RSA") return &key;
    }
    return nullptr;
  };
  if (!fresh) {
    if (const Json* key = find()) return *key;
  }
  const auto now = now_();
  // Applies to unknown ids and to `fresh` alike. After a fetch at second 0, a miss at second 29 is
  // refused without a request and one at second 30 fetches again. fetched_ lets the first fetch
  // through whatever the clock says.
  if (fetched_ && now - last_fetch_ < kRefetchInterval) {
    return std::unexpected("the token's key is not in the identity tenant's key set");
  }
  auto text = source_();
  // A failed fetch or a malformed document returns before the cache is touched, so the keys
  // already held stay usable and the interval still counts from the last good fetch.
  if (!text) return std::unexpected(text.error());
  Json set = Json::parse(*text, nullptr, false);
  if (!set.is_object() || !set.contains("keys") || !set["keys"].is_array()) {
    return std::unexpected("the identity tenant's key set is not a JWKS document");
  }
  // The whole set is replaced, so a key the tenant has withdrawn stops verifying from here on.
  keys_ = set["keys"];
  last_fetch_ = now;
  fetched_ = true;
  if (const Json* key = find()) return *key;
  return std::unexpected("the token's key is not in the identity tenant's key set");
}

std::expected<TokenUser, std::string> TokenVerifier::verify(std::string_view token) {
  auto parts = split_token(token);
  if (!parts) return std::unexpected(parts.error());
  auto header = decode_part(parts->header, "header");
  if (!header) return std::unexpected(header.error());
  // Only RS256: "none" and the HMAC algorithms would let a caller pick the check.
  if (string_member(*header, "alg") != "RS256")
    return std::unexpected("the token is not signed RS256");
  const std::string kid = string_member(*header, "kid");
  // Decoded before the key lookup, so a malformed signature cannot cause a fetch.
  auto signature = base64url_decode(parts->signature);
  if (!signature) return std::unexpected("the token's signature is not base64url");
  auto key = key_for(kid, false);
  if (!key) return std::unexpected(key.error());
  auto verifies = [&](const Json& k) {
    // The signature covers the encoded text of header and payload with the dot between them, not
    // the decoded JSON.
    return verify_rs256(string_member(k, "n"), string_member(k, "e"), parts->signed_part,
                        *signature);
  };
  if (!verifies(*key)) {
    // The tenant may have replaced the key under the same id: look once more (rate-limited).
    auto renewed = key_for(kid, true);
    // renewed is also empty when the last fetch was under kRefetchInterval ago; the token is then
    // refused as unverified.
    if (!renewed || !verifies(*renewed)) {
      return std::unexpected("the token's signature does not verify");
    }
  }
  auto claims = decode_part(parts->payload, "payload");
  if (!claims) return std::unexpected(claims.error());
  if (string_member(*claims, "iss") != rules_.issuer)
    return std::unexpected("the token's issuer is not trusted");
  // A missing aud is passed as null, which audience_matches refuses.
  if (!audience_matches((claims->contains("aud") ? (*claims)["aud"] : Json()), rules_.audience)) {
    return std::unexpected("the token is not for this service");
  }
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(now_().time_since_epoch()).count();
  // The leeway widens both ends. With 30 seconds, an exp of 1000 is accepted up to 1030, and an
  // nbf of 1000 from 970 on.
  const std::int64_t leeway = rules_.leeway.count();
  auto exp = time_claim(*claims, "exp", true);
  if (!exp) return std::unexpected(exp.error());
  if (now > *exp + leeway) return std::unexpected("the token has expired");
  auto nbf = time_claim(*claims, "nbf", false);
  if (!nbf) return std::unexpected(nbf.error());
  if (now + leeway < *nbf) return std::unexpected("the token is not valid yet");
  if (!scope_granted(*claims, rules_.required_scope)) {
    return std::unexpected("the token does not grant " + rules_.required_scope);
  }
  // A token without a text e-mail claim still verifies and yields "", so callers must check the
  // address themselves.
  return TokenUser{string_member(*claims, "email")};
}

TokenVerifier::KeySetSource http_key_set_source(std::string jwks_url) {
  return [jwks_url = std::move(jwks_url)]() -> std::expected<std::string, std::string> {
    // Parsed at each fetch, so a bad address shows up as a failed key lookup and not when the
    // source is made.
    auto parsed = url::parse_url(jwks_url);
    if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https")) {
      return std::unexpected("the key set address is not an http(s) URL");
    }
    httplib::Client client(parsed->origin());
    // key_for holds its lock while this runs, so these limits also bound how long a silent host
    // keeps other verifications waiting.
    client.set_connection_timeout(std::chrono::seconds(10));
    client.set_read_timeout(std::chrono::seconds(10));
    auto result = client.Get(parsed->pathname() + parsed->search());
    if (!result) return std::unexpected("the identity tenant's key set could not be fetched");
    // A redirect counts as a failure too, since the client does not follow one unless told to.
    if (result->status != 200) {
      return std::unexpected("the identity tenant's key set answered " +
                             std::to_string(result->status));
    }
    return std::move(result->body);
  };
}

}  // namespace corvanel::backend
