/*
 * Builds a Context from the compiled-in app and deploy JSON texts, or from edited copies of them,
 * and compares the resulting fields or the exact error text. PatchedSources supplies the edited
 * copies: it parses both texts, lets a patch function change the two documents and writes them
 * back for build_context, which returns either a Context or an error. The tests of unedited
 * settings go through create_context instead. Updater tests get their keys from
 * make_minisign_pubkey, which needs libsodium to be initialised first. The icon decoder and the
 * version parser are also tested directly, with bad input that no settings file has to carry.
 */
#include "config/config.h"

#include <glib.h>
#include <sodium.h>

#include <algorithm>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "app/app.h"
#include "config/icon.h"
#include "corvanel/settings_data.h"
#include "settings/settings.h"

namespace corvanel::config {
namespace {

using Json = nlohmann::ordered_json;
using app::compiled_sources;
using app::create_context;

// Searches the policy pairs from the front and returns the first match. A name that is not there
// gives a marker text, so a failed comparison shows the directive as missing rather than as empty.
std::string directive(const Context& c, const std::string& name) {
  for (const auto& [key, value] : c.app.csp) {
    if (key == name) return value;
  }
  return "<absent>";
}

// Sources with the compiled-in texts, optionally patched.
struct PatchedSources {
  // The dumped texts are members, not constructor locals, so they live as long as sources even if
  // its fields are just views of them.
  std::string app;
  std::string deploy;
  Sources sources;

  // The default argument is an empty function, which would throw if it were called, hence the test
  // before the call. With no patch the texts are still parsed and dumped, so their spacing may
  // change but not their content.
  explicit PatchedSources(const std::function<void(Json& app, Json& deploy)>& patch = {}) {
    // An ordered document keeps keys in the order of the text, so the dumped copy differs from the
    // compiled one by nothing but the patch and the spacing.
    Json app_doc = Json::parse(compiled_sources().app_json);
    Json deploy_doc = Json::parse(compiled_sources().deploy_json);
    if (patch) patch(app_doc, deploy_doc);
    app = app_doc.dump();
    deploy = deploy_doc.dump();
    // The whole set is copied first and the two texts replaced afterwards; the icon and the
    // authority builder therefore stay the compiled-in ones. Copying last would undo the patch.
    sources = compiled_sources();
    sources.app_json = app;
    sources.deploy_json = deploy;
  }
};

TEST(Context, CompiledConfigurationBuilds) {
  const Context c = create_context();
  EXPECT_EQ(c.app.product_name, "Corvanel");
  EXPECT_EQ(c.app.version, "0.1.3");
  EXPECT_EQ(c.app.identifier, "com.corvanel.desktop");

  const WindowConfig& w = c.app.window;
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Corvanel");
  EXPECT_EQ(std::make_pair(w.width, w.height), std::make_pair(1400, 900));
  EXPECT_EQ(std::make_pair(w.min_width, w.min_height), std::make_pair(1000, 700));
  EXPECT_TRUE(w.center);
  // Pins the size and not the content, so an edit that keeps the size passes here.
  EXPECT_EQ(w.additional_browser_args.size(), 202u);

  EXPECT_EQ(c.app.dev_url, "http://localhost:3000/");
  EXPECT_EQ(c.app.frontend_dist, "../out");
  EXPECT_EQ(c.app.bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                          "icons/128x128@2x.png", "icons/icon.icns",
                                                          "icons/icon.ico"}));

  EXPECT_EQ(c.package.name, "Corvanel");
  EXPECT_EQ(c.package.authors, "Veltrano Team");
  EXPECT_EQ(c.package.description, "Corvanel Desktop");
  EXPECT_EQ(c.package.package_name, "the-corvanel-desktop");
  EXPECT_EQ(std::tie(c.package.version.major, c.package.version.minor, c.package.version.patch),
            std::make_tuple(0u, 1u, 3u));
  EXPECT_EQ(c.package.version.pre_release, "");
  EXPECT_EQ(c.package.version.build, "");

  EXPECT_EQ(c.default_icon.width, 32);
  EXPECT_EQ(c.default_icon.height, 32);
  // 32 x 32 pixels with four bytes each, red, green, blue and alpha, make 4096.
  EXPECT_EQ(c.default_icon.rgba.size(), 4096u);
  // The icon is not a blank square: decoding really happened.
  EXPECT_GT(std::set<std::uint8_t>(c.default_icon.rgba.begin(), c.default_icon.rgba.end()).size(),
            8u);
}

TEST(Context, PolicyHasTenDirectivesAndNineOrderedConnectSources) {
  const Context c = create_context();
  std::set<std::string> names;
  // The set ignores order and swallows a repeated name. The size check on the list below catches
  // that: ten names with one given twice would still fill the set correctly, but the list would
  // have 11 entries.
  for (const auto& [name, sources] : c.app.csp) names.insert(name);
  EXPECT_EQ(names, (std::set<std::string>{"default-src", "script-src", "style-src", "img-src",
                                          "font-src", "connect-src", "object-src",
                                          "frame-ancestors", "base-uri", "form-action"}));
  EXPECT_EQ(c.app.csp.size(), 10u);
  EXPECT_EQ(directive(c, "default-src"), "'self'");
  EXPECT_EQ(directive(c, "script-src"), "'self' 'wasm-unsafe-eval'");
  EXPECT_EQ(directive(c, "style-src"), "'self' 'unsafe-inline'");
  // The local profile adds its loopback storage emulator, and only that, to the images.
  EXPECT_EQ(directive(c, "img-src"), "'self' data: https: blob: http://127.0.0.1:10000");
  EXPECT_EQ(directive(c, "font-src"), "'self' data:");
  EXPECT_EQ(directive(c, "object-src"), "'none'");
  EXPECT_EQ(directive(c, "frame-ancestors"), "'none'");
  EXPECT_EQ(directive(c, "base-uri"), "'self'");
  EXPECT_EQ(directive(c, "form-action"), "'self'");

  // The expected text is rebuilt from the deployment's own list, so a peer that is dropped, added
  // or moved on its way into the policy fails the comparison. The two app schemes must come after
  // the peers.
  std::string expected = "'self'";
  for (const std::string& peer : c.deployment.connect_sources) expected += " " + peer;
  expected += " corvanel-asset: corvanel-ipc:";
  EXPECT_EQ(directive(c, "connect-src"), expected);
}

TEST(Context, PluginMapHasExactlyUpdaterAndDeepLink) {
  const Context c = create_context();
  std::vector<std::string> keys;
  for (const auto& [key, value] : c.app.plugins.items()) keys.push_back(key);
  // Comparing vectors makes the order count as well as the names.
  EXPECT_EQ(keys, (std::vector<std::string>{"updater", "deep-link"}));
  EXPECT_EQ(c.app.plugins["deep-link"].dump(), R"({"desktop":{"schemes":["dovirovaziv"]}})");
  // Just the types are checked for the compiled-in settings; the updater tests below supply their
  // own values and check those.
  EXPECT_TRUE(c.app.plugins["updater"]["endpoints"].is_array());
  EXPECT_TRUE(c.app.plugins["updater"]["pubkey"].is_string());
}

// A minisign public key file made with a fresh key, base64-encoded as the configuration holds it.
std::string make_minisign_pubkey(char second_algorithm_byte = 'd',
                                 const std::string& key_id_text = "0123456789ABCDEF") {
  // sodium_init gives 0 the first time, 1 when it has already run and -1 on failure, so repeated
  // calls of this helper pass. EXPECT is used because ASSERT cannot return from a function that
  // has a result.
  EXPECT_GE(sodium_init(), 0);
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  // Layout of the 42 bytes: two for the algorithm, eight for the key id, then the 32-byte public
  // key. With the default argument the first two read Ed.
  unsigned char raw[42] = {'E', static_cast<unsigned char>(second_algorithm_byte)};
  // The id is random and unrelated to the one written in the comment line. The tests expect such a
  // key to be accepted, so the two ids need not agree.
  randombytes_buf(raw + 2, 8);
  std::copy(pk, pk + sizeof pk, raw + 10);
  // 42 bytes encode to 56 characters without padding; the macro adds one for the closing zero
  // byte.
  char line[sodium_base64_ENCODED_LEN(42, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(line, sizeof line, raw, sizeof raw, sodium_base64_VARIANT_ORIGINAL);
  const std::string file =
      "untrusted comment: minisign public key " + key_id_text + "\n" + std::string(line) + "\n";
  std::string out(sodium_base64_ENCODED_LEN(file.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(file.data()),
                    file.size(), sodium_base64_VARIANT_ORIGINAL);
  // The buffer was sized with room for the closing zero byte, which must not stay in the JSON
  // value.
  out.resize(out.find('\0'));
  return out;
}

TEST(Context, UpdaterSettingsAreChecked) {
  const std::string key = make_minisign_pubkey();
  // The file has 39 + 16 + 1 characters of comment line and 56 + 1 of key line, 113 in all; that
  // is 38 groups of three, the last one padded, so 152 characters. The bad key of '!' below has
  // the same length, so length alone cannot be why it is refused.
  ASSERT_EQ(key.size(), 152u);
  PatchedSources good([&](Json&, Json& d) {
    // A braced list whose elements are pairs starting with a text becomes a JSON object. The
    // assignment replaces the whole updater entry of the deploy document.
    d["updater"] = {{"endpoint", "https://updates.example.test/updates/latest.json"},
                    {"pubkey", key}};
  });
  auto built = build_context(good.sources);
  ASSERT_TRUE(built.has_value()) << built.error();
  // The deploy text holds one endpoint, while the plugin settings carry a list, so the single
  // address arrives wrapped in an array.
  EXPECT_EQ(built->app.plugins["updater"]["endpoints"],
            Json::array({"https://updates.example.test/updates/latest.json"}));
  EXPECT_EQ(built->app.plugins["updater"]["pubkey"], key);

  // minisign prints the key id without leading zeros, so the setting's length varies with it.
  const std::string short_id_key = make_minisign_pubkey('d', "9ABCDEF");
  // Seven id digits instead of 16 make a file of 104 bytes, which encodes to 140 characters.
  ASSERT_LT(short_id_key.size(), 152u);
  PatchedSources short_id([&](Json&, Json& d) {
    d["updater"] = {{"endpoint", "https://updates.example.test/updates/latest.json"},
                    {"pubkey", short_id_key}};
  });
  auto built_short = build_context(short_id.sources);
  ASSERT_TRUE(built_short.has_value()) << built_short.error();

  const std::string wrong_algorithm = make_minisign_pubkey('x');
  struct Case {
    std::string endpoint, pubkey, error;
  };
  // Each row spoils one thing: the scheme, the path, the algorithm byte, or the encoding, as '!'
  // is not a base64 character.
  const Case cases[] = {
      {"http://updates.example.test/updates/latest.json", key,
       "updater.endpoint: must be an https address ending with /updates/latest.json"},
      {"https://updates.example.test/other.json", key,
       "updater.endpoint: must be an https address ending with /updates/latest.json"},
      {"https://updates.example.test/updates/latest.json", wrong_algorithm,
       "updater.pubkey: not a minisign public key"},
      {"https://updates.example.test/updates/latest.json", std::string(152, '!'),
       "updater.pubkey: not a minisign public key"},
  };
  for (const Case& c : cases) {
    PatchedSources bad([&](Json&, Json& d) {
      d["updater"] = {{"endpoint", c.endpoint}, {"pubkey", c.pubkey}};
    });
    EXPECT_EQ(build_context(bad.sources).error(), c.error) << c.endpoint;
  }
}

TEST(Context, PlainHttpUpdateEndpointOnlyOnLocalLoopback) {
  const std::string key = make_minisign_pubkey();
  struct Case {
    const char* deployment;
    const char* endpoint;
    bool accepted;
  };
  // Plain http passes when the deployment is local, the host is loopback and the path is the usual
  // one. Each refused row breaks one of these three conditions and keeps the other two.
  const Case cases[] = {
      {"local", "http://127.0.0.1:47140/updates/latest.json", true},
      {"production", "http://127.0.0.1:47140/updates/latest.json", false},
      {"local", "http://updates.example.test/updates/latest.json", false},
      {"local", "http://127.0.0.1:47140/other.json", false},
  };
  for (const Case& c : cases) {
    PatchedSources patched([&](Json&, Json& d) {
      d["deployment"] = c.deployment;
      d["updater"] = {{"endpoint", c.endpoint}, {"pubkey", key}};
    });
    auto built = build_context(patched.sources);
    EXPECT_EQ(built.has_value(), c.accepted)
        << c.deployment << " " << c.endpoint << ": " << (built ? "" : built.error());
    if (built) {
      EXPECT_EQ(built->app.plugins["updater"]["endpoints"], Json::array({c.endpoint}));
    }
  }
}

TEST(Context, BrokenSettingsAreNamed) {
  struct Case {
    const char* what;
    std::function<void(Json&, Json&)> patch;
    std::string error;
  };
  // Each patch breaks one setting, and the error must start with the name of that setting or its
  // group. Port 99999 is above 65535, and width 800 is below the minimum of 1000 that the compiled
  // settings give. Removing the first connect source turns the required 9 into 8.
  const Case cases[] = {
      {"dev url", [](Json& a, Json&) { a["build"]["devUrl"] = "not a url"; },
       "build.devUrl: not a valid URL: not a url"},
      {"dev url port", [](Json& a, Json&) { a["build"]["devUrl"] = "http://localhost:99999/"; },
       "build.devUrl: not a valid URL: http://localhost:99999/"},
      {"short version", [](Json& a, Json&) { a["version"] = "0.1"; },
       "version: not a semantic version: 0.1"},
      {"prefixed version", [](Json& a, Json&) { a["version"] = "v0.1.3"; },
       "version: not a semantic version: v0.1.3"},
      {"window", [](Json& a, Json&) { a["window"].erase("title"); },
       "window.title: missing or not a text"},
      {"too small", [](Json& a, Json&) { a["window"]["width"] = 800; },
       "window: size must be positive and at least the minimum size"},
      {"connect sources", [](Json&, Json& d) { d["connectSources"].erase(0); },
       "security: connect-src must have 9 sources, has 8"},
      {"directive", [](Json& a, Json&) { a["security"]["csp"].erase("base-uri"); },
       "security.csp: must have 10 directives"},
  };
  for (const Case& c : cases) {
    PatchedSources bad(c.patch);
    auto built = build_context(bad.sources);
    // Stops the test before the error of a successful build would be read.
    ASSERT_FALSE(built.has_value()) << c.what;
    EXPECT_EQ(built.error(), c.error) << c.what;
  }
  Sources not_json = compiled_sources();
  // Set directly, because PatchedSources can produce nothing but well-formed JSON.
  not_json.app_json = "{";
  EXPECT_EQ(build_context(not_json).error(), "app.json: not a JSON object");
  Sources no_icon = compiled_sources();
  no_icon.icon_png = {};
  EXPECT_TRUE(build_context(no_icon).error().starts_with("icon: not a PNG image"));
}

// Bad bytes are an error text, never a GLib critical (fatal under G_DEBUG=fatal-criticals).
TEST(Icon, BadBytesAreRefusedWithoutCriticals) {
  int criticals = 0;
  // The handler is a plain C function pointer, so the lambda may not capture; the counter travels
  // through the user data pointer instead.
  const guint handler = g_log_set_handler(
      "GdkPixbuf", GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
      [](const gchar*, GLogLevelFlags, const gchar*, gpointer count) {
        ++*static_cast<int*>(count);
      },
      &criticals);
  const std::span<const std::uint8_t> png = compiled_sources().icon_png;
  const std::uint8_t garbage[] = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'};
  // No bytes at all, a cut-off image and plain text. Forty bytes cover the 8-byte PNG signature
  // and the 25-byte header chunk, so the middle case looks like a PNG but has no complete pixels.
  const std::span<const std::uint8_t> cases[] = {{}, png.first(40), garbage};
  for (const auto& bytes : cases) {
    const auto icon = decode_png_icon(bytes);
    EXPECT_TRUE(!icon && icon.error().starts_with("icon: not a PNG image")) << bytes.size();
  }
  // The handler holds a pointer to the local counter, so it must be gone before the test returns.
  // The loop uses EXPECT, which does not leave the function early.
  g_log_remove_handler("GdkPixbuf", handler);
  EXPECT_EQ(criticals, 0);
}

// The deployment reaches the subsystems through the Context, parsed from the selected file.
TEST(Context, CarriesTheDeploymentItWasBuiltFor) {
  const Context c = create_context();
  EXPECT_EQ(c.deployment.name, settings::data::kDeploymentName);
  const auto parsed = settings::parse_deployment(settings::data::kDeployJson);
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ(c.deployment.url_rules.blob_host_suffix, parsed->url_rules.blob_host_suffix);
  EXPECT_EQ(c.deployment.backend_base_url, parsed->backend_base_url);
  // Two empty suffixes would also compare equal above, so this makes sure a real value was
  // carried.
  EXPECT_FALSE(c.deployment.url_rules.blob_host_suffix.empty());

  PatchedSources broken([](Json&, Json& deploy) { deploy["backend"].erase("baseUrl"); });
  EXPECT_EQ(build_context(broken.sources).error(), "backend/baseUrl: missing or not a text");
}

TEST(Context, CreateContextThrowsOnlyForABrokenBuild) {
  // create_context returns a bare Context, with no place for an error text, so a failure could not
  // show in its result. The compiled-in sources must not lead to one.
  EXPECT_NO_THROW(create_context());
}

TEST(SemVer, Table) {
  struct Case {
    const char* text;
    bool ok;
  };
  // Leading zeros are refused in the three numbers and in a numeric pre-release part, but allowed
  // in build data, hence 1.0.0-01 against 1.0.0+001. Hyphens are ordinary characters inside a
  // part, while an empty part, as in a..b or after a lone sign, is an error. The 20-digit number
  // is larger than 64 bits can hold and must be refused, not wrapped round.
  const Case cases[] = {
      {"0.1.3", true},
      {"1.0.0-alpha.1+build.5", true},
      {"10.20.30", true},
      {"1.0.0-0.3.7", true},
      {"1.0.0-x-y-z.--", true},
      {"1.0.0+001", true},
      {"0.1", false},
      {"v0.1.3", false},
      {"01.0.0", false},
      {"1.0.0-01", false},
      {"1.0.0-", false},
      {"1.0.0+", false},
      {"1.0.0-a..b", false},
      {"1.0.0 ", false},
      {"", false},
      {"99999999999999999999.0.0", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_semver(c.text).has_value(), c.ok) << c.text;
  }
  // The parts are stored without the '-' and '+' that introduce them, and their dots are kept.
  const auto v = parse_semver("1.2.3-rc.1+sha.5114f85");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(std::tie(v->major, v->minor, v->patch), std::make_tuple(1u, 2u, 3u));
  EXPECT_EQ(v->pre_release, "rc.1");
  EXPECT_EQ(v->build, "sha.5114f85");
}

}  // namespace
}  // namespace corvanel::config
