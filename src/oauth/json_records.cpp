// The strict readers of the records that arrive as JSON text: the pending sign-in, the token
// endpoint's answers and the token metadata. Their error texts name the position or the member,
// never the input: a token response that fails to parse must not put token text into a message.
#include <fmt/format.h>

#include <set>
#include <vector>

#include "oauth/oauth.h"

namespace corvanel::oauth {
namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// What a value is, as a reader's message says it; strings are never quoted.
std::string kind_of(const Json& value) {
  // The default branch takes the library's remaining types, binary and discarded. Numbers and
  // booleans are shown with their value, so a member of the wrong type that holds one of these
  // puts it into the message.
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", value.get<double>());
    case Json::value_t::string:
      return "string";
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

// For a string where a count belongs, the result is "invalid type: string, expected u64".
std::string invalid_type(const Json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", kind_of(value), expected);
}

std::string missing(std::string_view key) {
  return fmt::format("missing field `{}`", key);
}

// The top-level object's keys that occur more than once.
struct Parsed {
  Json value;
  // Needed beside the value because the parsed object keeps one entry per key, so a repeat can no
  // longer be seen there. A set, so a key given three times is listed once.
  std::set<std::string> repeated;
};

// Parses the text and notes repeated keys through the parser's callback, the one point where both
// occurrences are visible. For {"a":1,"b":{"c":1,"c":2},"a":3} the repeated set is {"a"}: the
// second "c" arrives while two objects are open and is passed over. Empty text is a syntax error.
std::expected<Parsed, std::string> parse_with_repeats(std::string_view text) {
  Parsed out;
  std::vector<std::set<std::string>> seen;  // one set per open object
  auto callback = [&](int /*depth*/, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        seen.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        if (!seen.empty()) seen.pop_back();
        break;
      case Json::parse_event_t::key:
        // The insert has to run before the size test, since it is what records the key. A false
        // second means the key was already in the innermost open object; a size of 1 means no
        // other object encloses that one.
        if (!seen.empty() && !seen.back().insert(parsed.get<std::string>()).second &&
            seen.size() == 1) {
          out.repeated.insert(parsed.get<std::string>());
        }
        break;
      default:
        break;
    }
    // Returning false would make the parser drop the value, so everything is kept and the callback
    // just observes.
    return true;
  };
  try {
    out.value = Json::parse(text.begin(), text.end(), callback);
  } catch (const Json::parse_error& e) {
    // The exception's own text is left out because the library quotes the last token it read
    // there.
    return std::unexpected(fmt::format("JSON syntax error at byte {}", e.byte));
  } catch (const Json::out_of_range&) {
    // A number beyond double's range (1E400); its text may be part of a token, so it is not shown.
    return std::unexpected(std::string("JSON number out of range"));
  }
  return out;
}

// Reads one member per call; remembers which were seen.
class ObjectReader {
 public:
  // Keeps a reference, so the Parsed must outlive the reader and the pointers that member()
  // returns.
  ObjectReader(const Parsed& parsed) : parsed_(parsed) {}

  // Has three outcomes: an error, a pointer into the parsed value, or nullptr for an absent member
  // that is not required. The repeat check comes first and covers optional members too. Repeats of
  // unknown members go unnoticed here, because no reader asks for them.
  std::expected<const Json*, std::string> member(std::string_view key, bool required) const {
    if (parsed_.repeated.contains(std::string(key))) {
      return std::unexpected(fmt::format("duplicate field `{}`", key));
    }
    const auto it = parsed_.value.find(key);
    if (it == parsed_.value.end()) {
      if (required) return std::unexpected(missing(key));
      return nullptr;
    }
    return &*it;
  }

  // With required set, a successful lookup holds a real pointer, so it is dereferenced without a
  // null check.
  std::expected<std::string, std::string> text(std::string_view key) const {
    auto found = member(key, true);
    if (!found) return std::unexpected(found.error());
    if (!(*found)->is_string()) return std::unexpected(invalid_type(**found, "a string"));
    return (*found)->get<std::string>();
  }

  // An absent member and an explicit null both give an empty optional; an empty string stays a
  // value.
  std::expected<std::optional<std::string>, std::string> optional_text(std::string_view key) const {
    auto found = member(key, false);
    if (!found) return std::unexpected(found.error());
    if (*found == nullptr || (*found)->is_null()) return std::optional<std::string>();
    if (!(*found)->is_string()) return std::unexpected(invalid_type(**found, "a string"));
    return std::optional<std::string>((*found)->get<std::string>());
  }

  std::expected<std::uint64_t, std::string> unsigned_number(std::string_view key) const {
    auto found = member(key, true);
    if (!found) return std::unexpected(found.error());
    return read_u64(**found);
  }

  std::expected<bool, std::string> boolean(std::string_view key) const {
    auto found = member(key, true);
    if (!found) return std::unexpected(found.error());
    if (!(*found)->is_boolean()) return std::unexpected(invalid_type(**found, "a boolean"));
    return (*found)->get<bool>();
  }

  // The parser stores non-negative integers as unsigned and negative ones as signed.
  // is_number_integer() is true for both, so the unsigned test has to come first. -5 gives
  // "invalid value: integer `-5`, expected u64"; 1.5, "60" and an integer too large for 64 bits
  // fall through to the type error.
  static std::expected<std::uint64_t, std::string> read_u64(const Json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer()) {
      return std::unexpected(
          fmt::format("invalid value: integer `{}`, expected u64", value.get<std::int64_t>()));
    }
    return std::unexpected(invalid_type(value, "u64"));
  }

 private:
  const Parsed& parsed_;
};

// Checks the outer shape and leaves repeated keys to ObjectReader, which knows which members
// matter. An array passed for a token response gives "invalid type: sequence, expected struct
// TokenResponse".
std::expected<Parsed, std::string> parse_object(std::string_view text, std::string_view record) {
  auto parsed = parse_with_repeats(text);
  if (!parsed) return std::unexpected(parsed.error());
  if (!parsed->value.is_object()) {
    return std::unexpected(invalid_type(parsed->value, fmt::format("struct {}", record)));
  }
  return parsed;
}

// Evaluates the expression once, then either moves its value into the target or returns its error
// from the enclosing function, which must itself return a std::expected with a string error.
#define CORVANEL_TRY_ASSIGN(target, expression)                              \
  do {                                                                       \
    auto corvanel_result_ = (expression);                                    \
    if (!corvanel_result_) return std::unexpected(corvanel_result_.error()); \
    target = std::move(*corvanel_result_);                                   \
  } while (false)

}  // namespace

// Unlike the record readers, this refuses a repeat of an unknown key as well. The top-level value
// may be an array or a scalar.
std::expected<nlohmann::json, std::string> parse_json_strict(std::string_view text) {
  auto parsed = parse_with_repeats(text);
  if (!parsed) return std::unexpected(parsed.error());
  if (!parsed->repeated.empty()) {
    // The set is sorted, so with several repeated keys the alphabetically first is named, not the
    // first in the text.
    return std::unexpected(fmt::format("duplicate field `{}`", *parsed->repeated.begin()));
  }
  // The value is a member of a local, which a plain return would copy.
  return std::move(parsed->value);
}

std::string write_oauth_session(const OAuthSession& session) {
  OrderedJson record{{"code_verifier", session.code_verifier},
                     {"code_challenge", session.code_challenge},
                     {"state", session.state},
                     {"timestamp", session.timestamp}};
  // With the replace handler, bytes that are not valid UTF-8 are written as U+FFFD; the default
  // handler would throw. Such a string does not read back unchanged.
  return record.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

std::string write_token_metadata(const TokenMetadata& metadata) {
  // The null placeholder fixes the third position of "scopes"; assigning to the existing key later
  // keeps that order.
  OrderedJson record{{"expires_at", metadata.expires_at},
                     {"token_type", metadata.token_type},
                     {"scopes", nullptr},
                     {"has_refresh_token", metadata.has_refresh_token}};
  if (metadata.scopes) record["scopes"] = *metadata.scopes;
  return record.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

// Members are read in declaration order and the first failure ends the reading, so a text with
// several faults reports one.
std::expected<OAuthSession, std::string> read_oauth_session(std::string_view text) {
  auto parsed = parse_object(text, "OAuthSession");
  if (!parsed) return std::unexpected(parsed.error());
  const ObjectReader reader(*parsed);
  OAuthSession out;
  CORVANEL_TRY_ASSIGN(out.code_verifier, reader.text("code_verifier"));
  CORVANEL_TRY_ASSIGN(out.code_challenge, reader.text("code_challenge"));
  CORVANEL_TRY_ASSIGN(out.state, reader.text("state"));
  CORVANEL_TRY_ASSIGN(out.timestamp, reader.unsigned_number("timestamp"));
  return out;
}

std::expected<TokenResponse, std::string> read_token_response(std::string_view text) {
  auto parsed = parse_object(text, "TokenResponse");
  if (!parsed) return std::unexpected(parsed.error());
  const ObjectReader reader(*parsed);
  TokenResponse out;
  CORVANEL_TRY_ASSIGN(out.access_token, reader.text("access_token"));
  CORVANEL_TRY_ASSIGN(out.token_type, reader.text("token_type"));
  // Must be a JSON number; "3600" in quotes is refused.
  CORVANEL_TRY_ASSIGN(out.expires_in, reader.unsigned_number("expires_in"));
  CORVANEL_TRY_ASSIGN(out.refresh_token, reader.optional_text("refresh_token"));
  CORVANEL_TRY_ASSIGN(out.id_token, reader.optional_text("id_token"));
  return out;
}

std::expected<TokenErrorResponse, std::string> read_token_error_response(std::string_view text) {
  auto parsed = parse_object(text, "TokenErrorResponse");
  if (!parsed) return std::unexpected(parsed.error());
  const ObjectReader reader(*parsed);
  TokenErrorResponse out;
  CORVANEL_TRY_ASSIGN(out.error, reader.text("error"));
  CORVANEL_TRY_ASSIGN(out.error_description, reader.optional_text("error_description"));
  return out;
}

// Uses parse_with_repeats directly, as parse_object would refuse the array form, for example
// [1700000000,"Bearer",null,true].
std::expected<TokenMetadata, std::string> read_token_metadata(std::string_view text) {
  auto parsed = parse_with_repeats(text);
  if (!parsed) return std::unexpected(parsed.error());
  TokenMetadata out;
  const Json& value = parsed->value;
  if (value.is_array()) {
    // Has to precede the indexing below, because operator[] on a const array does not check its
    // bounds.
    if (value.size() != 4) {
      return std::unexpected(fmt::format(
          "invalid length {}, expected struct TokenMetadata with 4 elements", value.size()));
    }
    CORVANEL_TRY_ASSIGN(out.expires_at, ObjectReader::read_u64(value[0]));
    if (!value[1].is_string()) return std::unexpected(invalid_type(value[1], "a string"));
    out.token_type = value[1].get<std::string>();
    if (!value[2].is_null() && !value[2].is_string()) {
      return std::unexpected(invalid_type(value[2], "a string"));
    }
    // A null leaves scopes empty, matching what optional_text does for the object form.
    if (value[2].is_string()) out.scopes = value[2].get<std::string>();
    if (!value[3].is_boolean()) return std::unexpected(invalid_type(value[3], "a boolean"));
    out.has_refresh_token = value[3].get<bool>();
    return out;
  }
  if (!value.is_object()) return std::unexpected(invalid_type(value, "struct TokenMetadata"));
  const ObjectReader reader(*parsed);
  CORVANEL_TRY_ASSIGN(out.expires_at, reader.unsigned_number("expires_at"));
  CORVANEL_TRY_ASSIGN(out.token_type, reader.text("token_type"));
  CORVANEL_TRY_ASSIGN(out.scopes, reader.optional_text("scopes"));
  CORVANEL_TRY_ASSIGN(out.has_refresh_token, reader.boolean("has_refresh_token"));
  return out;
}

}  // namespace corvanel::oauth
