/*
 * Serves an OAuth 2.0 authorization-code flow with PKCE over HTTP for tests. A request to
 * authorize is checked and leaves a one-time code; token trades that code, or a refresh token, for
 * JWTs signed with the key made in start(). Discovery and key routes tell a client how to verify
 * them, and the /_fake/ routes change behaviour, revoke grants, reset or show the request log.
 * Handlers share one State, whose mutex guards the switches, codes, grants and log. start() must
 * load the key and grants and install the routes before its thread serves, and stop() joins that
 * thread.
 */
#include "tenant.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "jwt.h"

namespace corvanel::devstack {
namespace {

using OrderedJson = nlohmann::ordered_json;
using Json = nlohmann::json;
using Form = std::map<std::string, std::string>;

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The result is longer than `bytes`, since base64url turns 3 bytes into 4 characters: 12 bytes
// give 16 characters and 48 give 64.
std::string random_text(std::size_t bytes) {
  std::string raw(bytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1) {
    throw std::runtime_error("no random bytes");
  }
  return base64url(raw);
}

// Serves two purposes: it recomputes a PKCE challenge from its verifier, and it makes the key
// under which a refresh grant is stored. Changing its output would orphan the grants already saved
// in a file.
std::string sha256_base64url(const std::string& text) {
  unsigned char digest[32];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  return base64url(std::string_view(reinterpret_cast<const char*>(digest), length));
}

// Returns -1 for a character that is not a hex digit, which form_decode uses to leave a malformed
// escape alone.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes "a%2Fb+c" to "a/b c": 2 * 16 + 15 is 47, the code of "/". An escape that is cut short or
// has a bad digit, such as "%4" at the end or "%zz", is copied unchanged. The result can hold
// bytes that are not valid UTF-8, which matters when it is later written as JSON.
std::string form_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// application/x-www-form-urlencoded; a repeated name keeps its last value.
Form parse_form(std::string_view body) {
  // Splitting comes before decoding, so an encoded "&" or "=" stays inside its value.
  // "a=1&&b&c=2=3" gives a as "1", b as an empty string and c as "2=3": empty pairs are skipped
  // and only the first "=" separates.
  Form form;
  while (!body.empty()) {
    const std::size_t amp = body.find('&');
    const std::string_view pair = body.substr(0, amp);
    body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
    if (pair.empty()) continue;
    const std::size_t eq = pair.find('=');
    form[form_decode(pair.substr(0, eq))] =
        eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
  }
  return form;
}

std::string percent_encode(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : value) {
    // The unsigned value is needed twice: std::isalnum is undefined for negative arguments, and a
    // negative char shifted right would index outside kHex. A space, 0x20, becomes "%20", and the
    // UTF-8 bytes C3 A9 become "%C3%A9".
    const auto b = static_cast<unsigned char>(c);
    if (std::isalnum(b) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

// Escapes both kinds of quote as well as the markup characters, because authorize places the
// result inside quoted attribute values.
std::string html_escape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// An empty text passes, so the caller has to check the length itself, as authorize does.
bool is_base64url(std::string_view text) {
  for (const char c : text) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
  }
  return true;
}

// Applies the PKCE limits for a code verifier: 43 to 128 characters from the unreserved set. The
// lower limit is also the length of 32 bytes in base64url without padding.
bool is_verifier(std::string_view text) {
  if (text.size() < 43 || text.size() > 128) return false;
  for (const char c : text) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '_' &&
        c != '~') {
      return false;
    }
  }
  return true;
}

// Compares whole space-separated words, with case: "openid profile" contains "openid", while
// "openid2" does not. Repeated spaces only produce empty words that match nothing.
bool has_scope(std::string_view scopes, std::string_view wanted) {
  while (!scopes.empty()) {
    const std::size_t space = scopes.find(' ');
    if (scopes.substr(0, space) == wanted) return true;
    if (space == std::string_view::npos) break;
    scopes.remove_prefix(space + 1);
  }
  return false;
}

// The starting claims of the built-in user. Each sign-in gets its own copy, which user_claims and
// the interactive form then change.
Json default_claims() {
  return Json{{"sub", "pw-7Qk2xRr9dVb3LmN8sT1yZc5H"},
              {"oid", "9d6b1c2e-3f40-4a51-8b62-7c8d9e0f1a2b"},
              {"email", "ada@corvanel.localhost"},
              {"name", "Ada Lovelace"},
              {"preferred_username", "ada@corvanel.localhost"},
              {"given_name", "Ada"},
              {"family_name", "Lovelace"}};
}

// What authorize accepted, kept so that token can compare the redemption with it. authorize fills
// it by position, so the order of the members matters. Redeemed entries stay in the map until a
// reset, which is how a second use is told from an unknown code.
struct Code {
  std::string client_id;
  std::string redirect_uri;
  std::string challenge;
  std::string scope;
  std::int64_t issued = 0;
  bool used = false;
  Json claims;
};

// Holds all that a refresh needs to issue new tokens without another sign-in. The claims are those
// of the original sign-in, so later changes to the claims switches don't reach tokens made from
// it. It is filled by position in read_grants and token_answer.
struct RefreshGrant {
  std::string client_id;
  std::string scope;
  Json claims;
  bool revoked = false;
};

// Refresh grants by the SHA-256 of their token: what is kept (in memory and in the grants file)
// cannot be replayed by whoever reads it.
using RefreshGrants = std::map<std::string, RefreshGrant>;

RefreshGrants read_grants(const std::string& path) {
  RefreshGrants grants;
  std::error_code ec;
  // No path and no file both mean a first run with no grants.
  if (path.empty() || !std::filesystem::exists(path, ec)) return grants;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open the refresh grants in " + path);
  const Json saved = Json::parse(in, nullptr, false);
  // Parsing reports failure through a discarded value here, not an exception. Damaged content must
  // stop the start: going on with an empty map would let the next save_grants replace the file.
  if (saved.is_discarded() || !saved.is_object()) {
    throw std::runtime_error("cannot read the refresh grants in " + path);
  }
  for (const auto& [hash, g] : saved.items()) {
    grants[hash] = RefreshGrant{g.value("client_id", ""), g.value("scope", ""),
                                g.value("claims", Json::object()), g.value("revoked", false)};
  }
  return grants;
}

// Writes the grants beside `path` and renames the copy over it, so a stop in the middle leaves
// the previous file whole.
void write_grants(const std::string& path, const RefreshGrants& grants) {
  // Without a path the grants live in memory only.
  if (path.empty()) return;
  Json saved = Json::object();
  for (const auto& [hash, g] : grants) {
    saved[hash] = Json{
        {"client_id", g.client_id}, {"scope", g.scope}, {"claims", g.claims}, {"revoked", g.revoked}};
  }
  const std::string partial = path + ".partial";
  {
    // The mask makes a newly created file readable and writable by its owner alone (0600). It
    // belongs to the whole process, so it is put back as soon as the file is open.
    const mode_t old_mask = umask(077);
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    umask(old_mask);
    // Claims can carry raw bytes from a submitted form, and a strict dump would throw on invalid
    // UTF-8. The replace handler writes a substitute character instead.
    out << saved.dump(-1, ' ', false, Json::error_handler_t::replace);
    // The stream state also remembers a failed open or write, so this one test covers all three.
    // The block ends here so that the file is closed before the rename.
    if (!out.flush()) throw std::runtime_error("cannot write " + partial);
  }
  std::filesystem::rename(partial, path);
}

// What POST /_fake/config can change; every member has its well-behaved default.
struct Switches {
  // Kept as JSON so that it can reach the client with a wrong type. token_answer uses it for the
  // exp claims only when it is an integer.
  Json expires_in = 3600;  // written as given: 301, "3600", 3600.5 …
  bool omit_expires_in = false;
  bool omit_refresh_token = false;
  bool omit_id_token = false;
  // Otherwise the exact length of the token in characters; see refresh_token_text.
  std::size_t refresh_token_bytes = 0;  // 0: an ordinary short token
  int token_status = 0;                 // not 0: answer the token endpoint with this …
  std::string token_body;               // … body …
  std::string token_content_type = "application/json";  // … and type
  // Applies to the token endpoint only and is waited out without the mutex.
  int delay_ms = 0;
  // When false, a refresh answer carries no refresh_token and the client goes on using the one it
  // has.
  bool rotate_refresh = true;
  // Has an effect only while rotate_refresh is true as well.
  bool strict_rotation = false;  // a rotated refresh token stops working
  std::string authorize_error;   // e.g. access_denied
  std::string authorize_error_description;
  int code_lifetime_s = 600;
  Json claims = Json::object();  // merged over the user's claims
  std::vector<std::string> remove_claims;
  std::vector<std::string> redirect_uris;  // registered in addition to the options' ones
};

// Changes just the switches named in `in`; an array or object value replaces the old one whole, so
// new "claims" drop the earlier ones. A wrong type or unknown name throws midway with some members
// already set, which is why callers on a running tenant merge into a copy and swap it in
// afterwards.
void merge_switches(Switches& s, const Json& in) {
  if (!in.is_object()) throw std::runtime_error("switches must be a JSON object");
  for (const auto& [key, value] : in.items()) {
    if (key == "expires_in")
      s.expires_in = value;
    else if (key == "omit_expires_in")
      s.omit_expires_in = value.get<bool>();
    else if (key == "omit_refresh_token")
      s.omit_refresh_token = value.get<bool>();
    else if (key == "omit_id_token")
      s.omit_id_token = value.get<bool>();
    else if (key == "refresh_token_bytes")
      s.refresh_token_bytes = value.get<std::size_t>();
    else if (key == "token_status")
      s.token_status = value.get<int>();
    else if (key == "token_body")
      s.token_body = value.get<std::string>();
    else if (key == "token_content_type")
      s.token_content_type = value.get<std::string>();
    else if (key == "delay_ms")
      s.delay_ms = value.get<int>();
    else if (key == "rotate_refresh")
      s.rotate_refresh = value.get<bool>();
    else if (key == "strict_rotation")
      s.strict_rotation = value.get<bool>();
    else if (key == "authorize_error")
      s.authorize_error = value.get<std::string>();
    else if (key == "authorize_error_description")
      s.authorize_error_description = value.get<std::string>();
    else if (key == "code_lifetime_s")
      s.code_lifetime_s = value.get<int>();
    else if (key == "claims")
      s.claims = value;
    else if (key == "remove_claims")
      s.remove_claims = value.get<std::vector<std::string>>();
    else if (key == "redirect_uris")
      s.redirect_uris = value.get<std::vector<std::string>>();
    else
      throw std::runtime_error("unknown switch: " + key);
  }
}

// Assigning by name leaves one value per header: a repeated header with the same spelling keeps
// the one met last.
Json header_object(const httplib::Headers& headers) {
  Json out = Json::object();
  for (const auto& [name, value] : headers) out[name] = value;
  return out;
}

// Tolerates invalid UTF-8, since the request log stores bodies and decoded values as they came in.
std::string dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The same for token answers, whose scope and claims can come from a form. The ordered type keeps
// the members in the order they were added, where Json sorts them by name.
std::string dump_answer(const OrderedJson& value) {
  return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

void oauth_error(httplib::Response& res, int status, std::string_view error,
                 std::string_view description) {
  OrderedJson body{{"error", error},
                   {"error_description", description},
                   {"error_codes", {70000}},
                   {"timestamp", now_seconds()},
                   {"trace_id", random_text(12)}};
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(body.dump(), "application/json");
}

void html_error(httplib::Response& res, int status, std::string_view text) {
  res.status = status;
  res.set_content("<!doctype html><title>Sign-in error</title><p>" + html_escape(text) + "</p>",
                  "text/html; charset=utf-8");
}

}  // namespace

struct IdentityTenant::State {
  TenantOptions options;
  httplib::Server server;
  std::thread thread;
  // Zero until start() has bound the socket, so base_url() and issuer() give a usable address only
  // after that. It is set, like the key, before the server thread exists, so handlers read both
  // without the mutex.
  int port = 0;
  std::unique_ptr<SigningKey> key;

  mutable std::mutex mutex;  // guards everything below
  Switches switches;
  std::map<std::string, Code> codes;
  RefreshGrants refresh_grants;  // by sha256_base64url(token)
  Json log = Json::array();

  // The caller holds the mutex. A grants file that cannot be written is reported on stderr; the
  // grants in memory stay valid for this run.
  void save_grants() const {
    try {
      // The whole map is rewritten on each change, which keeps the file equal to memory after
      // every successful save.
      write_grants(options.grants_file, refresh_grants);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "identity tenant: %s\n", e.what());
    }
  }

  // The caller holds the mutex. Opened per secret (mode 0600), so a test may read it any time.
  void note_issued(std::string_view kind, const std::string& value) const {
    if (options.issued_secrets_file.empty() || value.empty()) return;
    // Each secret is one JSON object on its own line, appended in a single write so that a reader
    // does not meet a line built from several pieces. Failure is only reported: it must not change
    // the answer the client gets.
    const std::string line = Json{{"kind", kind}, {"value", value}}.dump() + "\n";
    const int fd = ::open(options.issued_secrets_file.c_str(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const bool written =
        fd >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    if (fd >= 0) ::close(fd);
    if (!written) std::fprintf(stderr, "identity tenant: cannot append to the issued-secrets file\n");
  }

  std::string base_url() const { return "http://" + options.host + ":" + std::to_string(port); }
  std::string issuer() const {
    // issuer_base lets the tokens name an issuer other than the listening address. The endpoints
    // in the discovery document still use base_url().
    const std::string base = options.issuer_base.empty() ? base_url() : options.issuer_base;
    return base + "/" + options.tenant_id + "/v2.0";
  }

  // Exact string comparison, with no prefix or wildcard. The caller holds the mutex, because the
  // second list belongs to the switches and can change while the tenant runs.
  bool redirect_registered(const std::string& uri) const {
    for (const auto& known : options.redirect_uris) {
      if (known == uri) return true;
    }
    for (const auto& known : switches.redirect_uris) {
      if (known == uri) return true;
    }
    return false;
  }

  // Removal comes last, so a claim that is both set and removed ends up missing. The caller holds
  // the mutex.
  Json user_claims(Json base) const {
    for (const auto& [key, value] : switches.claims.items()) base[key] = value;
    for (const auto& key : switches.remove_claims) base.erase(key);
    return base;
  }

  // Takes the mutex itself, so it must run after the handler has released it: std::mutex cannot be
  // locked twice by one thread.
  void record(const httplib::Request& req) {
    std::lock_guard lock(mutex);
    std::string query;
    for (const auto& [name, value] : req.params) {
      if (!query.empty()) query += '&';
      query += percent_encode(name) + "=" + percent_encode(value);
    }
    log.push_back(Json{{"method", req.method},
                       {"path", req.path},
                       {"query", req.method == "GET" ? query : std::string()},
                       {"headers", header_object(req.headers)},
                       {"body", req.body}});
  }

  // One piece is 64 characters. For wanted = 100 a second piece makes 128, cut to 100; for wanted
  // = 10 the first piece is cut to 10; for 0 it stays at 64.
  std::string refresh_token_text(std::size_t wanted) const {
    std::string token = random_text(48);
    while (token.size() < wanted) token += random_text(48);
    if (wanted > 0) token.resize(wanted);
    return token;
  }

  // Signs the tokens of one grant; the caller holds the mutex.
  OrderedJson token_answer(const std::string& client_id, const std::string& scope,
                           const Json& claims, bool with_refresh, std::string* refresh_out) {
    // One reading of the clock serves both tokens, so their iat, nbf and exp agree.
    const std::int64_t now = now_seconds();
    const std::int64_t lifetime =
        switches.expires_in.is_number_integer() ? switches.expires_in.get<std::int64_t>() : 3600;
    OrderedJson id{{"ver", "2.0"}, {"iss", issuer()},       {"aud", client_id},        {"iat", now},
                   {"nbf", now},   {"exp", now + lifetime}, {"tid", options.tenant_id}};
    // Applied after the standard members, so a configured claim can replace iss, aud or exp and
    // yield an ID token that a client has to refuse. The access token takes only the five names
    // listed below.
    for (const auto& [key, value] : claims.items()) id[key] = value;
    OrderedJson access{{"ver", "2.0"},     {"iss", issuer()},         {"aud", options.api_audience},
                       {"azp", client_id}, {"scp", "access_as_user"}, {"iat", now},
                       {"nbf", now},       {"exp", now + lifetime},   {"tid", options.tenant_id}};
    for (const char* key : {"sub", "oid", "name", "preferred_username", "email"}) {
      if (claims.contains(key)) access[key] = claims[key];
    }
    OrderedJson body{{"token_type", "Bearer"}, {"scope", scope}};
    if (!switches.omit_expires_in) body["expires_in"] = switches.expires_in;
    body["ext_expires_in"] = lifetime;
    body["access_token"] = key->sign(access);
    if (with_refresh && !switches.omit_refresh_token) {
      const std::string refresh = refresh_token_text(switches.refresh_token_bytes);
      // The token itself goes to the client, while the map and the file get its hash. The grant is
      // saved before the answer is built, so a restart after the client has received it still
      // finds the grant, provided the write succeeded.
      refresh_grants[sha256_base64url(refresh)] = RefreshGrant{client_id, scope, claims, false};
      save_grants();
      body["refresh_token"] = refresh;
      if (refresh_out != nullptr) *refresh_out = refresh;
    }
    if (!switches.omit_id_token) body["id_token"] = key->sign(id);
    // Notes what is really in the answer, so tokens left out by a switch are not listed.
    for (const char* kind : {"access_token", "refresh_token", "id_token"}) {
      if (body.contains(kind)) note_issued(kind, body[kind].get<std::string>());
    }
    return body;
  }

  void authorize(const httplib::Request& req, httplib::Response& res);
  void token(const httplib::Request& req, httplib::Response& res);
  void install_routes();
};

void IdentityTenant::State::authorize(const httplib::Request& req, httplib::Response& res) {
  if (req.matches[1] != options.tenant_id) return html_error(res, 404, "Unknown tenant.");
  // A POST comes from the sign-in form and carries the original parameters in its body. For a GET
  // the map is built by insertion, which does not overwrite: a repeated name keeps the first value
  // met, where parse_form keeps the last.
  const Form query =
      req.method == "POST" ? parse_form(req.body) : Form(req.params.begin(), req.params.end());
  auto get = [&](const char* name) -> std::string {
    const auto it = query.find(name);
    return it == query.end() ? std::string() : it->second;
  };
  // Held to the end, since the checks read the switches and a success adds to the codes.
  std::lock_guard lock(mutex);
  // Without a known client and an exact redirect address there is nobody safe to tell.
  if (get("client_id") != options.client_id) return html_error(res, 400, "Unknown client_id.");
  const std::string redirect_uri = get("redirect_uri");
  if (!redirect_registered(redirect_uri)) {
    return html_error(res, 400, "The redirect_uri is not registered for this client.");
  }
  const std::string state = get("state");
  const char joiner = redirect_uri.find('?') == std::string::npos ? '?' : '&';
  // From here on the address is known to be registered, so errors travel back to the client with
  // its state, and the browser does not stop on an error page.
  auto redirect_error = [&](std::string_view error, std::string_view description) {
    std::string location = redirect_uri + joiner + "error=" + percent_encode(error) +
                           "&error_description=" + percent_encode(description);
    if (!state.empty()) location += "&state=" + percent_encode(state);
    res.set_redirect(location, 302);
  };
  if (get("response_type") != "code") {
    return redirect_error("unsupported_response_type", "Only response_type=code is supported.");
  }
  if (state.empty()) return redirect_error("invalid_request", "The state parameter is required.");
  if (get("code_challenge_method") != "S256") {
    return redirect_error("invalid_request", "code_challenge_method must be S256.");
  }
  const std::string challenge = get("code_challenge");
  // A SHA-256 digest of 32 bytes is 43 base64url characters without padding, so another length
  // could never match at redemption.
  if (challenge.size() != 43 || !is_base64url(challenge)) {
    return redirect_error("invalid_request", "code_challenge must be 43 base64url characters.");
  }
  const std::string scope = get("scope");
  if (!has_scope(scope, "openid")) {
    return redirect_error("invalid_scope", "The scope must contain openid.");
  }
  // Placed after the checks, so a malformed request still gets its own error and the configured
  // one answers only requests that would have succeeded.
  if (!switches.authorize_error.empty()) {
    return redirect_error(switches.authorize_error, switches.authorize_error_description);
  }
  Json claims = user_claims(default_claims());
  if (options.interactive) {
    const std::string user = get("username");
    // The first visit, and a form sent without a name, both get the page. It has no action and
    // therefore posts back to its own address, where all the checks above run again on the hidden
    // fields.
    if (req.method != "POST" || user.empty()) {
      std::string fields;
      for (const auto& [name, value] : query) {
        // Left out because the form has its own input of that name, and a second one would compete
        // with it.
        if (name == "username") continue;
        fields += "<input type=\"hidden\" name=\"" + html_escape(name) + "\" value=\"" +
                  html_escape(value) + "\">";
      }
      res.set_content(
          "<!doctype html><meta charset=\"utf-8\"><title>Sign in</title>"
          "<form method=\"post\"><label>E-mail <input name=\"username\" type=\"email\" "
          "autofocus required></label>" +
              fields + "<button type=\"submit\">Sign in</button></form>",
          "text/html; charset=utf-8");
      return;
    }
    // Set after user_claims, so the typed address wins over the configured claims and comes back
    // even if these two were removed.
    claims["email"] = user;
    claims["preferred_username"] = user;
  }
  const std::string code = random_text(32);
  // The claims are fixed at this moment: switches changed between sign-in and redemption don't
  // alter them.
  codes[code] =
      Code{options.client_id, redirect_uri, challenge, scope, now_seconds(), false, claims};
  res.set_redirect(
      redirect_uri + joiner + "code=" + percent_encode(code) + "&state=" + percent_encode(state),
      302);
}

void IdentityTenant::State::token(const httplib::Request& req, httplib::Response& res) {
  if (req.matches[1] != options.tenant_id) {
    return oauth_error(res, 400, "invalid_tenant", "Unknown tenant.");
  }
  int delay = 0;
  {
    std::lock_guard lock(mutex);
    // Read under the mutex but waited for without it, so other requests and /_fake/config are
    // served meanwhile. The rest of the handler locks again and sees the switches as they are
    // after the wait.
    delay = switches.delay_ms;
  }
  if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  std::lock_guard lock(mutex);
  // A forced answer comes before the form is read, so it uses up neither a code nor a refresh
  // token: the client can retry with the same one once the switch is cleared.
  if (switches.token_status != 0) {
    res.status = switches.token_status;
    res.set_content(switches.token_body, switches.token_content_type.c_str());
    return;
  }
  // A prefix test, so a parameter such as "; charset=utf-8" after the type is accepted.
  if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) != 0) {
    return oauth_error(res, 400, "invalid_request",
                       "The body must be application/x-www-form-urlencoded.");
  }
  const Form form = parse_form(req.body);
  auto get = [&](const char* name) -> std::string {
    const auto it = form.find(name);
    return it == form.end() ? std::string() : it->second;
  };
  const std::string grant = get("grant_type");
  if (get("client_id") != options.client_id) {
    return oauth_error(res, 400, "invalid_client", "Unknown client_id.");
  }
  if (grant == "authorization_code") {
    const auto it = codes.find(get("code"));
    if (it == codes.end()) return oauth_error(res, 400, "invalid_grant", "Unknown code.");
    Code& code = it->second;
    if (code.used) return oauth_error(res, 400, "invalid_grant", "The code was already redeemed.");
    // Marked before the remaining checks: an attempt that fails on the address or the verifier
    // also spends the code, and the client has to sign in again.
    code.used = true;
    // Uses the lifetime in force now, not the one at sign-in. With 600, a code aged 600 whole
    // seconds still passes and one aged 601 does not.
    if (now_seconds() - code.issued > switches.code_lifetime_s) {
      return oauth_error(res, 400, "invalid_grant", "The code has expired.");
    }
    if (code.client_id != get("client_id")) {
      return oauth_error(res, 400, "invalid_grant", "The code belongs to another client.");
    }
    if (code.redirect_uri != get("redirect_uri")) {
      return oauth_error(res, 400, "invalid_grant", "redirect_uri differs from the request.");
    }
    const std::string verifier = get("code_verifier");
    // Noted before it is checked, so a rejected verifier appears in the file too.
    note_issued("code_verifier", verifier);
    // Repeats the S256 step of the client: the hash of the verifier must equal the challenge
    // stored by authorize, which ties the redemption to whoever began the sign-in.
    if (!is_verifier(verifier) || sha256_base64url(verifier) != code.challenge) {
      return oauth_error(res, 400, "invalid_grant", "The code_verifier does not match.");
    }
    // A refresh token is issued only if the sign-in asked for offline_access.
    const bool offline = has_scope(code.scope, "offline_access");
    res.set_header("Cache-Control", "no-store");
    res.set_content(
        dump_answer(token_answer(code.client_id, code.scope, code.claims, offline, nullptr)),
        "application/json");
    return;
  }
  if (grant == "refresh_token") {
    // Looked up by hash, as the token text is not stored. An unknown token and a revoked one get
    // the same answer.
    const auto it = refresh_grants.find(sha256_base64url(get("refresh_token")));
    if (it == refresh_grants.end() || it->second.revoked) {
      return oauth_error(res, 400, "invalid_grant", "The refresh token is not valid.");
    }
    if (it->second.client_id != get("client_id")) {
      return oauth_error(res, 400, "invalid_grant", "The refresh token belongs to another client.");
    }
    const RefreshGrant grant_copy = it->second;
    // A scope sent with the request replaces the stored one, even if empty, and is what a rotated
    // grant then keeps.
    const std::string scope = form.contains("scope") ? get("scope") : grant_copy.scope;
    // Without strict rotation the old token stays valid beside the new one. With it the old grant
    // is revoked and saved before new tokens are made.
    if (switches.strict_rotation && switches.rotate_refresh) {
      it->second.revoked = true;
      save_grants();
    }
    res.set_header("Cache-Control", "no-store");
    res.set_content(dump_answer(token_answer(grant_copy.client_id, scope, grant_copy.claims,
                                             switches.rotate_refresh, nullptr)),
                    "application/json");
    return;
  }
  oauth_error(res, 400, "unsupported_grant_type", "Unsupported grant_type.");
}

void IdentityTenant::State::install_routes() {
  const std::string tenant = R"(/([^/]+))";
  // After routing the body has been read, and the answer is not yet on its way: a client that
  // has its answer always finds its request in the log.
  server.set_post_routing_handler([this](const httplib::Request& req, httplib::Response&) {
    // Control requests stay out of the log, so reading or resetting it adds no entries of its own.
    if (req.path.rfind("/_fake/", 0) != 0) record(req);
  });
  auto authorize_handler = [this](const httplib::Request& req, httplib::Response& res) {
    authorize(req, res);
  };
  server.Get(tenant + R"(/oauth2/v2\.0/authorize)", authorize_handler);
  server.Post(tenant + R"(/oauth2/v2\.0/authorize)", authorize_handler);
  server.Post(tenant + R"(/oauth2/v2\.0/token)",
              [this](const httplib::Request& req, httplib::Response& res) { token(req, res); });
  server.Get(tenant + R"(/discovery/v2\.0/keys)",
             [this](const httplib::Request& req, httplib::Response& res) {
               // Needs no mutex: the options and the key do not change while the server runs.
               if (req.matches[1] != options.tenant_id) return html_error(res, 404, "Unknown.");
               res.set_content(key->key_set().dump(), "application/json");
             });
  server.Get(tenant + R"(/v2\.0/\.well-known/openid-configuration)",
             [this](const httplib::Request& req, httplib::Response& res) {
               if (req.matches[1] != options.tenant_id) return html_error(res, 404, "Unknown.");
               const std::string root = base_url() + "/" + options.tenant_id;
               OrderedJson body{{"issuer", issuer()},
                                {"authorization_endpoint", root + "/oauth2/v2.0/authorize"},
                                {"token_endpoint", root + "/oauth2/v2.0/token"},
                                {"jwks_uri", root + "/discovery/v2.0/keys"},
                                {"response_types_supported", {"code"}},
                                {"code_challenge_methods_supported", {"S256"}},
                                {"id_token_signing_alg_values_supported", {"RS256"}}};
               res.set_content(body.dump(), "application/json");
             });
  server.Get("/_fake/requests", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mutex);
    res.set_content(dump(log), "application/json");
  });
  server.Post("/_fake/config", [this](const httplib::Request& req, httplib::Response& res) {
    try {
      const Json in = Json::parse(req.body);
      std::lock_guard lock(mutex);
      // Merged into a copy, so a bad member anywhere in the body answers 400 and leaves all
      // switches as they were.
      Switches next = switches;
      merge_switches(next, in);
      switches = std::move(next);
      res.set_content("{}", "application/json");
    } catch (const std::exception& e) {
      res.status = 400;
      res.set_content(Json{{"error", e.what()}}.dump(), "application/json");
    }
  });
  server.Post("/_fake/revoke", [this](const httplib::Request& req, httplib::Response& res) {
    const Form form = parse_form(req.body);
    std::lock_guard lock(mutex);
    const auto it = form.find("refresh_token");
    // With a refresh_token field only the matching grant is revoked; without one the loop revokes
    // them all. An unknown token changes nothing and still gets an empty object.
    const std::string hash = it == form.end() ? std::string() : sha256_base64url(it->second);
    for (auto& [token_hash, grant] : refresh_grants) {
      if (it == form.end() || hash == token_hash) grant.revoked = true;
    }
    save_grants();
    res.set_content("{}", "application/json");
  });
  server.Post("/_fake/reset", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mutex);
    // Goes back to the built-in defaults, so switches and claims given at start are dropped as
    // well. The key stays, so tokens already issued still verify, while their refresh tokens stop
    // working.
    switches = Switches{};
    codes.clear();
    refresh_grants.clear();
    save_grants();
    log = Json::array();
    res.set_content("{}", "application/json");
  });
}

IdentityTenant::IdentityTenant(TenantOptions options) : state_(std::make_unique<State>()) {
  state_->options = std::move(options);
  // Only an empty list gets the default address; naming one in the options replaces it.
  if (state_->options.redirect_uris.empty()) {
    state_->options.redirect_uris.push_back("dovirovaziv://auth/callback");
  }
  if (!state_->options.switches.is_null())
    merge_switches(state_->switches, state_->options.switches);
  if (state_->options.claims.is_object()) {
    for (const auto& [key, value] : state_->options.claims.items()) {
      // Added one by one after the switches, so a claim from the options wins over the same one
      // there and the others remain.
      state_->switches.claims[key] = value;
    }
  }
}

IdentityTenant::~IdentityTenant() {
  // The handlers point into the State, so the thread must be joined before that is freed.
  stop();
}

int IdentityTenant::start() {
  State& s = *state_;
  s.key =
      std::make_unique<SigningKey>(SigningKey::load_or_generate(s.options.key_file, s.options.kid));
  {
    std::lock_guard lock(s.mutex);
    s.refresh_grants = read_grants(s.options.grants_file);
  }
  s.install_routes();
  // Binding happens on the calling thread, so a busy port can be thrown from here. Both ways end
  // in one number: the port in use, or a value not above 0 on failure.
  s.port = s.options.port == 0
               ? s.server.bind_to_any_port(s.options.host)
               : (s.server.bind_to_port(s.options.host, s.options.port) ? s.options.port : -1);
  if (s.port <= 0) {
    throw std::runtime_error("cannot bind " + s.options.host + ":" +
                             std::to_string(s.options.port));
  }
  s.thread = std::thread([&s] { s.server.listen_after_bind(); });
  // Returns once the server loop runs: a stop() that came before it would find nothing to stop,
  // and the loop would then serve for ever with its owner waiting to join it.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!s.server.is_running()) {
    if (std::chrono::steady_clock::now() > give_up) {
      // The thread has to be joined before the throw, or a later destruction of the joinable
      // thread would end the process.
      s.server.stop();
      s.thread.join();
      throw std::runtime_error("the server on port " + std::to_string(s.port) + " did not start");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return s.port;
}

void IdentityTenant::stop() {
  // Does nothing before start() or on a second call, since a joined thread is no longer joinable.
  if (!state_ || !state_->thread.joinable()) return;
  state_->server.stop();
  state_->thread.join();
}

int IdentityTenant::port() const {
  return state_->port;
}
std::string IdentityTenant::base_url() const {
  return state_->base_url();
}
std::string IdentityTenant::issuer() const {
  return state_->issuer();
}

nlohmann::json IdentityTenant::requests() const {
  // Returns a copy made under the lock, so the caller can read it while requests keep arriving.
  std::lock_guard lock(state_->mutex);
  return state_->log;
}

void IdentityTenant::configure(const nlohmann::json& switches) {
  std::lock_guard lock(state_->mutex);
  // As in /_fake/config, a copy takes the changes first; here the exception goes to the caller and
  // the old switches stay.
  Switches next = state_->switches;
  merge_switches(next, switches);
  state_->switches = std::move(next);
}

// Has the same effect as /_fake/reset for a caller in the same process; a new member of the shared
// state has to be cleared in both.
void IdentityTenant::reset() {
  std::lock_guard lock(state_->mutex);
  state_->switches = Switches{};
  state_->codes.clear();
  state_->refresh_grants.clear();
  state_->save_grants();
  state_->log = Json::array();
}

}  // namespace corvanel::devstack
