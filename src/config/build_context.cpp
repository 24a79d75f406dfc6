// Assembles the application context from the configuration texts, in the order the framework
// expects: identity, window, policy, application settings, build locations, icons, plug-ins,
// page set, package information, access authority, default icon.
#include <sodium.h>

#include <algorithm>

#include "config/config.h"
#include "config/icon.h"
#include "url/url.h"

namespace corvanel::config {
namespace {

using Json = nlohmann::ordered_json;
using Error = std::unexpected<std::string>;

// The total includes the assembled connect-src, so the settings themselves must list nine
// directives.
constexpr std::size_t kDirectiveCount = 10;
constexpr std::size_t kConnectSourceCount = 9;
constexpr int kDefaultIconSize = 32;

// Typed access to a JSON document that names the offending setting on failure.
class Reader {
 public:
  // Keeps only a reference, so the document must outlive the reader.
  explicit Reader(const Json& doc) : doc_(doc) {}

  std::expected<std::string, std::string> text(const char* pointer) const {
    const Json* value = find(pointer);
    if (value == nullptr || !value->is_string())
      return Error(name(pointer) + ": missing or not a text");
    return value->get<std::string>();
  }
  // Only JSON integers pass: 800 is accepted, while 800.0 and "800" are refused.
  std::expected<int, std::string> number(const char* pointer) const {
    const Json* value = find(pointer);
    if (value == nullptr || !value->is_number_integer()) {
      return Error(name(pointer) + ": missing or not a whole number");
    }
    return value->get<int>();
  }
  std::expected<bool, std::string> flag(const char* pointer) const {
    const Json* value = find(pointer);
    if (value == nullptr || !value->is_boolean())
      return Error(name(pointer) + ": missing or not a boolean");
    return value->get<bool>();
  }
  // A single entry of another type fails the whole list; an empty list is valid.
  std::expected<std::vector<std::string>, std::string> texts(const char* pointer) const {
    const Json* value = find(pointer);
    if (value == nullptr || !value->is_array())
      return Error(name(pointer) + ": missing or not a list");
    std::vector<std::string> out;
    for (const Json& item : *value) {
      if (!item.is_string()) return Error(name(pointer) + ": every entry must be a text");
      out.push_back(item.get<std::string>());
    }
    return out;
  }
  // Returns a copy, so the caller can iterate over it or change it without touching the document.
  std::expected<Json, std::string> object(const char* pointer) const {
    const Json* value = find(pointer);
    if (value == nullptr || !value->is_object())
      return Error(name(pointer) + ": missing or not an object");
    return *value;
  }

 private:
  // Checking with contains first turns an absent setting into a null pointer; at would throw
  // instead.
  const Json* find(const char* pointer) const {
    const Json::json_pointer ptr(pointer);
    return doc_.contains(ptr) ? &doc_.at(ptr) : nullptr;
  }
  // Skips the leading slash and turns the rest into dots, so /window/minWidth is reported as
  // window.minWidth.
  static std::string name(const char* pointer) {
    std::string n(pointer + 1);
    std::replace(n.begin(), n.end(), '/', '.');
    return n;
  }
  const Json& doc_;
};

// Unwraps a result into a new variable, or returns its error from the enclosing function. It
// expands to several statements and declares two names, so it needs a block of its own scope,
// can't be the unbraced body of an if, and each name can be used once per scope.
#define CORVANEL_TRY(var, expr)                          \
  auto var##_result = (expr);                            \
  if (!var##_result) return Error(var##_result.error()); \
  auto var = std::move(*var##_result)

// The false argument turns off exceptions; a syntax error then yields a discarded value, which is
// reported like a document whose top level is not an object.
std::expected<Json, std::string> parse_document(std::string_view text, const char* what) {
  Json doc = Json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    return Error(std::string(what) + ": not a JSON object");
  }
  return doc;
}

// A minisign public key: base64 of the key file, whose second line is base64 of
// "Ed" + 8-byte key id + 32-byte Ed25519 key.
std::expected<void, std::string> check_minisign_pubkey(const std::string& pubkey) {
  // One message covers every reason for refusal. The sodium_init call may be repeated: it returns
  // a negative value only on failure, not when the library is already set up.
  const auto fail = [] { return Error("updater.pubkey: not a minisign public key"); };
  // The untrusted comment varies in length; a key file is never near this size.
  if (pubkey.size() > 4096 || sodium_init() < 0) return fail();
  // Base64 decodes to fewer bytes than its text has, so a buffer of the text's size is large
  // enough; it is cut to the real length afterwards.
  std::string file(pubkey.size(), '\0');
  std::size_t file_len = 0;
  // With no characters to ignore and no end pointer, a stray character anywhere in the text makes
  // the decoding fail.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(file.data()), file.size(), pubkey.data(),
                        pubkey.size(), nullptr, &file_len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return fail();
  }
  file.resize(file_len);
  const auto first_newline = file.find('\n');
  if (first_newline == std::string::npos) return fail();
  // Takes everything after the first line. Only line ends at the very end are stripped, so a
  // further line would leave a newline inside the base64 and be refused.
  std::string line = file.substr(first_newline + 1);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  // The buffer has exactly the expected 42 bytes: a longer key fails to decode, and a shorter one
  // is caught by the length check.
  unsigned char key[2 + 8 + 32];
  std::size_t key_len = 0;
  if (sodium_base642bin(key, sizeof key, line.data(), line.size(), nullptr, &key_len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      key_len != sizeof key || key[0] != 'E' || key[1] != 'd') {
    return fail();
  }
  return {};
}

std::expected<WindowConfig, std::string> read_window(const Reader& app) {
  WindowConfig w;
  CORVANEL_TRY(label, app.text("/window/label"));
  CORVANEL_TRY(url, app.text("/window/url"));
  CORVANEL_TRY(title, app.text("/window/title"));
  CORVANEL_TRY(width, app.number("/window/width"));
  CORVANEL_TRY(height, app.number("/window/height"));
  CORVANEL_TRY(min_width, app.number("/window/minWidth"));
  CORVANEL_TRY(min_height, app.number("/window/minHeight"));
  CORVANEL_TRY(center, app.flag("/window/center"));
  CORVANEL_TRY(args, app.text("/window/additionalBrowserArgs"));
  // Requiring positive minimums and sizes no smaller than them also proves the sizes positive. A
  // width of 800 with a minimum of 900 is refused.
  if (width < min_width || height < min_height || min_width <= 0 || min_height <= 0) {
    return Error("window: size must be positive and at least the minimum size");
  }
  w = {std::move(label), std::move(url), std::move(title), width,          height,
       min_width,        min_height,     center,           std::move(args)};
  return w;
}

std::expected<ContentSecurityPolicy, std::string> read_policy(const Reader& app,
                                                              const Reader& deploy) {
  // The policy draws on both documents: the directives and the two ends of connect-src come from
  // the application settings, the peers and the storage origin from the deployment.
  CORVANEL_TRY(directives, app.object("/security/csp"));
  CORVANEL_TRY(head, app.texts("/security/connectSrcHead"));
  CORVANEL_TRY(peers, deploy.texts("/connectSources"));
  CORVANEL_TRY(tail, app.texts("/security/connectSrcTail"));
  CORVANEL_TRY(plain_storage, deploy.text("/urlRules/plainHttpStorageOrigin"));
  ContentSecurityPolicy csp;
  // The ordered JSON type keeps the directives in the order they were written, and the policy
  // takes over that order.
  for (const auto& [directive, sources] : directives.items()) {
    if (!sources.is_string()) return Error("security.csp." + directive + ": not a text");
    if (directive == "connect-src")
      return Error("security.csp: connect-src is assembled, not listed");
    std::string value = sources.get<std::string>();
    // The local profile's storage emulator serves images over plain http on loopback; the pages
    // show captures and frames straight from their blob addresses, so that one origin joins
    // img-src (configuring refuses any other plain-http origin, and production has none).
    if (directive == "img-src" && !plain_storage.empty()) value += " " + plain_storage;
    csp.emplace_back(directive, std::move(value));
  }
  // The order is fixed as head, deployment peers, tail. Joining puts one space between sources and
  // none at the front.
  std::vector<std::string> connect = head;
  connect.insert(connect.end(), peers.begin(), peers.end());
  connect.insert(connect.end(), tail.begin(), tail.end());
  // The count is checked on the merged list, so a peer added to or dropped from the deployment
  // settings must be matched by a change to the constant or to the other two lists.
  if (connect.size() != kConnectSourceCount) {
    return Error("security: connect-src must have " + std::to_string(kConnectSourceCount) +
                 " sources, has " + std::to_string(connect.size()));
  }
  std::string joined;
  for (const std::string& source : connect) joined += (joined.empty() ? "" : " ") + source;
  csp.emplace_back("connect-src", joined);
  // Checked after connect-src has been appended, so a directive missing from or added to the
  // settings stops the start of the build of the context.
  if (csp.size() != kDirectiveCount) {
    return Error("security.csp: must have " + std::to_string(kDirectiveCount) + " directives");
  }
  return csp;
}

// Validates the updater settings and rebuilds the plug-in object from them, so other entries under
// plugins in the settings are not carried over.
std::expected<Json, std::string> read_plugins(const Reader& app, const Reader& deploy) {
  CORVANEL_TRY(endpoint, deploy.text("/updater/endpoint"));
  CORVANEL_TRY(pubkey, deploy.text("/updater/pubkey"));
  CORVANEL_TRY(manifest_path, app.text("/plugins/updater/manifestPath"));
  CORVANEL_TRY(schemes, app.texts("/plugins/deep-link/desktop/schemes"));
  CORVANEL_TRY(deployment, deploy.text("/deployment"));
  // The local profile's update server runs on loopback without TLS.
  const bool plain_loopback = deployment == "local" && endpoint.starts_with("http://127.0.0.1:");
  // An empty endpoint skips this check and later becomes an empty list. Any other must end with
  // the manifest path, whichever scheme it uses.
  if (!endpoint.empty() && ((!endpoint.starts_with("https://") && !plain_loopback) ||
                            !endpoint.ends_with(manifest_path))) {
    return Error("updater.endpoint: must be an https address ending with " + manifest_path);
  }
  // An empty key is passed on as it is; only a non-empty one must have the minisign form.
  if (!pubkey.empty()) {
    if (auto checked = check_minisign_pubkey(pubkey); !checked) return Error(checked.error());
  }
  Json plugins = Json::object();
  plugins["updater"]["endpoints"] = endpoint.empty() ? Json::array() : Json::array({endpoint});
  plugins["updater"]["pubkey"] = pubkey;
  plugins["deep-link"]["desktop"]["schemes"] = schemes;
  return plugins;
}

// Reads everything into locals first and fills the result only once all of it is valid. The first
// setting that fails decides the error text.
std::expected<AppConfig, std::string> read_app_config(const Reader& app, const Reader& deploy) {
  AppConfig c;
  CORVANEL_TRY(product_name, app.text("/productName"));
  CORVANEL_TRY(version, app.text("/version"));
  CORVANEL_TRY(identifier, app.text("/identifier"));
  CORVANEL_TRY(scheme, app.text("/urlScheme"));
  CORVANEL_TRY(origin, app.text("/pageOrigin"));
  CORVANEL_TRY(event, app.text("/callbackEvent"));
  CORVANEL_TRY(window, read_window(app));
  CORVANEL_TRY(csp, read_policy(app, deploy));
  CORVANEL_TRY(dev_url, app.text("/build/devUrl"));
  // The parsed form is only a check; the configuration keeps the text as written.
  if (!url::parse_url(dev_url)) return Error("build.devUrl: not a valid URL: " + dev_url);
  CORVANEL_TRY(dist, app.text("/build/frontendDist"));
  CORVANEL_TRY(icons, app.texts("/bundle/icons"));
  CORVANEL_TRY(plugins, read_plugins(app, deploy));
  c.product_name = std::move(product_name);
  c.version = std::move(version);
  c.identifier = std::move(identifier);
  c.url_scheme = std::move(scheme);
  c.page_origin = std::move(origin);
  c.callback_event = std::move(event);
  c.window = std::move(window);
  c.csp = std::move(csp);
  c.dev_url = std::move(dev_url);
  c.frontend_dist = std::move(dist);
  c.bundle_icons = std::move(icons);
  c.plugins = std::move(plugins);
  return c;
}

std::expected<PackageInfo, std::string> read_package(const Reader& app,
                                                     const std::string& version) {
  CORVANEL_TRY(name, app.text("/package/name"));
  CORVANEL_TRY(authors, app.text("/package/authors"));
  CORVANEL_TRY(description, app.text("/package/description"));
  CORVANEL_TRY(package_name, app.text("/package/packageName"));
  // The version was read as plain text with the application settings; this is where its form is
  // checked, and the error names the setting.
  auto semver = parse_semver(version);
  if (!semver) return Error("version: " + semver.error());
  return PackageInfo{std::move(name), std::move(*semver), std::move(authors),
                     std::move(description), std::move(package_name)};
}

}  // namespace

// Stops at the first failure and returns its text; the partly filled context is then dropped. The
// steps are not fully independent: the package information needs the version from the application
// settings.
std::expected<Context, std::string> build_context(const Sources& sources) {
  CORVANEL_TRY(app_doc, parse_document(sources.app_json, "app.json"));
  CORVANEL_TRY(deploy_doc, parse_document(sources.deploy_json, "deployment settings"));
  const Reader app(app_doc);
  const Reader deploy(deploy_doc);

  Context context;
  CORVANEL_TRY(app_config, read_app_config(app, deploy));
  context.app = std::move(app_config);
  // The deployment text is parsed a second time here, into the typed settings; the reader above
  // serves only the checks and values needed for the application settings.
  CORVANEL_TRY(deployment, settings::parse_deployment(sources.deploy_json));
  context.deployment = std::move(deployment);
  // The page set and the authority come from optional callbacks. Without one, the field keeps its
  // default value; with one, its error ends the build.
  if (sources.load_page_set) {
    CORVANEL_TRY(page_set, sources.load_page_set());
    context.page_set = std::move(page_set);
  }
  CORVANEL_TRY(package, read_package(app, context.app.version));
  context.package = std::move(package);
  if (sources.build_authority) {
    CORVANEL_TRY(authority, sources.build_authority());
    context.authority = std::move(authority);
  }
  CORVANEL_TRY(icon, decode_png_icon(sources.icon_png));
  // Decoding accepts an image on its own terms, so the exact size is enforced here: a valid 64x64
  // PNG is still refused.
  if (icon.width != kDefaultIconSize || icon.height != kDefaultIconSize) {
    return Error("icons/32x32.png: the default icon must be 32x32 pixels");
  }
  context.default_icon = std::move(icon);
  return context;
}

}  // namespace corvanel::config
