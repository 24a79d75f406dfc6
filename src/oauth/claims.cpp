// The user's identity from the ID token's payload.
#include "oauth/oauth.h"

namespace corvanel::oauth {
namespace {

using Json = nlohmann::json;

// A member of another type, null included, is treated like a missing one, so an odd claim never
// makes the whole token fail.
std::optional<std::string> text_member(const Json& claims, const char* name) {
  const auto it = claims.find(name);
  if (it == claims.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The first of the names that is present decides, even when its value is not a text.
std::optional<std::string> first_present(const Json& claims,
                                         std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const auto it = claims.find(name);
    if (it == claims.end()) continue;
    // With a numeric "email" and a textual "upn" the result is empty: the later names are not
    // tried.
    if (!it->is_string()) return std::nullopt;
    return it->get<std::string>();
  }
  return std::nullopt;
}

}  // namespace

std::expected<UserClaims, std::string> user_claims_from_id_token(std::string_view id_token) {
  std::size_t first = id_token.find('.');
  // When there is no first dot, npos is carried over, because first + 1 would wrap to 0 and search
  // from the start.
  std::size_t second = first == std::string_view::npos ? first : id_token.find('.', first + 1);
  // Exactly two dots are required. For "aa.bbb.c" first is 2 and second is 6, so the payload below
  // is the 3 characters from offset 3.
  if (first == std::string_view::npos || second == std::string_view::npos ||
      id_token.find('.', second + 1) != std::string_view::npos) {
    return std::unexpected("Invalid ID token format");
  }
  auto payload = base64url_decode(id_token.substr(first + 1, second - first - 1));
  if (!payload) return std::unexpected("Base64 decode error: " + payload.error());
  Json claims;
  try {
    claims = Json::parse(*payload);
  } catch (const Json::parse_error& e) {
    return std::unexpected("JSON parse error: syntax error at byte " + std::to_string(e.byte));
  } catch (const Json::out_of_range&) {
    // A number beyond double's range (1E400).
    return std::unexpected("JSON parse error: number out of range");
  }
  // A payload that is valid JSON but no object, such as a list, is not an error: the caller gets
  // claims with every field empty.
  UserClaims out;
  if (!claims.is_object()) return out;
  out.email = first_present(claims, {"email", "preferred_username", "upn"});
  out.name = text_member(claims, "name");
  // The full name is preferred; otherwise it is put together from the given and family names, or
  // from whichever of the two exists.
  if (!out.name) {
    const auto given = text_member(claims, "given_name");
    const auto family = text_member(claims, "family_name");
    if (given && family) {
      out.name = *given + " " + *family;
    } else if (given) {
      out.name = given;
    } else if (family) {
      out.name = family;
    }
  }
  out.sub = text_member(claims, "sub");
  out.oid = text_member(claims, "oid");
  return out;
}

}  // namespace corvanel::oauth
