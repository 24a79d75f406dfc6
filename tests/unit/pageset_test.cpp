/*
 * Checks the packed page set from its raw data up to the finished response. The raw set goes
 * through PageSet::from_raw, which validates the index, and a PageServer then combines the
 * resulting set with a content security policy to answer paths. Expected keys, hashes and policy
 * additions come from a JSON manifest in the build folder, so most of them follow the fixture
 * pages without edits here. The other tests damage a copy of the raw data, or call the path
 * decoder directly.
 */
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "pageset/pageset.h"
#include "support/page_policy.h"

namespace corvanel::pageset {
// Declared outside the unnamed namespace below, since in there it would have internal linkage and
// could not refer to the generated definition.
const RawPageSet& fixture_page_set();  // generated from tests/fixtures/pageset
}

namespace corvanel::pageset {
namespace {

using nlohmann::json;

const config::ContentSecurityPolicy& kPolicy = test_support::fixture_page_policy();

// Parsing throws when the file is missing or broken, which fails the calling test instead of
// leaving it with empty expectations.
json manifest() {
  std::ifstream in(CORVANEL_BINARY_DIR "/generated/pageset/corvanel_pageset_fixture.json");
  return json::parse(in);
}

std::shared_ptr<const PageSet> fixture() {
  auto set = PageSet::from_raw(fixture_page_set());
  EXPECT_TRUE(set.has_value()) << set.error();
  return std::make_shared<const PageSet>(std::move(*set));
}

// Writes two lowercase hex digits per byte, 64 characters in all. The comparison with the manifest
// is by text, so the case and the leading zeros matter.
std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  std::string out;
  for (unsigned i = 0; i < len; ++i) out += fmt::format("{:02x}", digest[i]);
  return out;
}

// Splits a header into directive names and their sources: "a x y; b" becomes a with "x y" and b
// with an empty text. A repeated name is reported because browsers heed only the first one, while
// the map here would keep the last.
std::map<std::string, std::string> parse_policy(const std::string& header) {
  std::map<std::string, std::string> out;
  std::stringstream ss(header);
  for (std::string part; std::getline(ss, part, ';');) {
    part.erase(0, part.find_first_not_of(' '));
    auto space = part.find(' ');
    EXPECT_FALSE(out.contains(part.substr(0, space))) << "directive twice: " << part;
    out[part.substr(0, space)] = space == std::string::npos ? "" : part.substr(space + 1);
  }
  return out;
}

// Puts a space before each item, so the result can be appended straight to a source list, and an
// empty list adds nothing.
std::string joined(const json& list) {
  std::string out;
  for (const auto& item : list) out += " " + item.get<std::string>();
  return out;
}

struct LookupCase {
  const char* raw;
  const char* key;
};

// Escapes are decoded before the lookup, so "/%68elp" finds the help page. A path that matches no
// entry gets /index.html with status 200, not an error. Dot segments are not resolved, which is
// why "/assets/../profile" ends there as well.
TEST(PageSetServe, PathsMapToKeys) {
  const LookupCase cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index", "/index.html"},
      {"/index.html", "/index.html"},
      {"/profile", "/profile/index.html"},
      {"/profile/", "/profile/index.html"},
      {"/profile//", "/index.html"},  // only one trailing "/" is dropped
      {"/404", "/404.html"},
      {"/404/", "/404.html"},
      {"/404/index.html", "/404/index.html"},
      {"/_not-found", "/_not-found/index.html"},
      {"/help%2Findex.html", "/help/index.html"},
      {"/%68elp", "/help/index.html"},
      {"/%FF", "/index.html"},
      {"/nope", "/index.html"},
      {"/assets", "/index.html"},
      {"/assets/../profile", "/index.html"},
      {"/assets/app-123.js", "/assets/app-123.js"},
      {"/assets/nested/chunk-1.js", "/assets/nested/chunk-1.js"},
  };
  PageServer server(fixture(), kPolicy);
  for (const auto& c : cases) {
    Response r = server.serve(c.raw);
    EXPECT_EQ(r.key, c.key) << "raw path '" << c.raw << "'";
    EXPECT_EQ(r.status, 200) << c.raw;
  }
}

TEST(PageSetServe, ContentTypesAndPolicyOnlyOnHtml) {
  PageServer server(fixture(), kPolicy);
  Response js = server.serve("/assets/app-123.js");
  EXPECT_EQ(js.content_type, "text/javascript");
  EXPECT_FALSE(js.content_security_policy.has_value());
  EXPECT_EQ(js.body, "document.documentElement.dataset.app = \"loaded\";\n");
  Response css = server.serve("/assets/style.css");
  EXPECT_EQ(css.content_type, "text/css");
  EXPECT_FALSE(css.content_security_policy.has_value());
  EXPECT_EQ(server.serve("/app-icon.svg").content_type, "image/svg+xml");
  EXPECT_EQ(server.serve("/assets/data.json").content_type, "application/json");
  // This function needs only a key, so it can be asked about extensions directly, without serving
  // an entry.
  EXPECT_EQ(content_type_for("/x.mjs"), "text/javascript");
  EXPECT_EQ(content_type_for("/x.bin"), "application/octet-stream");
  Response html = server.serve("/profile");
  EXPECT_EQ(html.content_type, "text/html");
  EXPECT_TRUE(html.content_security_policy.has_value());
}

TEST(PageSetServe, HtmlPolicyExtendsScriptSrcByGlobalAndPageLists) {
  const json m = manifest();
  PageServer server(fixture(), kPolicy);
  for (const std::string key : {"/index.html", "/profile/index.html", "/help/index.html"}) {
    Response r = server.serve(key);
    ASSERT_TRUE(r.content_security_policy) << key;
    auto policy = parse_policy(*r.content_security_policy);
    // Equal sizes together with the loop below show that no directive was lost or added.
    EXPECT_EQ(policy.size(), kPolicy.size()) << key;
    for (const auto& [name, sources] : kPolicy) {
      if (name == "script-src") continue;
      EXPECT_EQ(policy[name], sources) << key << " " << name;
    }
    // The text is compared whole, so order counts: the sources from the base policy first, then
    // the global hashes, then those of the page.
    EXPECT_EQ(policy["script-src"], "'self' 'wasm-unsafe-eval'" + joined(m["globalHashes"]) +
                                        joined(m["pages"][key]["hashes"]))
        << key;
  }
}

// The nonce in the body must be the one in the header, or the browser would not match the style
// block to the policy. It has to be new for each response, which the two passes compare.
TEST(PageSetServe, NoncePageGetsFreshNonceInBodyAndHeader) {
  PageServer server(fixture(), kPolicy);
  // Twenty-two base64 characters and "==" encode 16 bytes. The raw string needs its own delimiter
  // because the pattern itself contains a closing parenthesis followed by a quote.
  const std::regex in_body(R"re(<style nonce="([A-Za-z0-9+/]{22}==)">)re");
  std::vector<std::string> seen;
  for (int i = 0; i < 2; ++i) {
    Response r = server.serve("/404");
    ASSERT_EQ(r.key, "/404.html");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.body, m, in_body)) << r.body;
    EXPECT_EQ(r.body.find(kNonceMarker), std::string::npos);
    auto policy = parse_policy(r.content_security_policy.value());
    EXPECT_EQ(policy["style-src"], "'self' 'unsafe-inline' 'nonce-" + m[1].str() + "'");
    // The nonce belongs to the styles alone, and scripts stay limited to their hashes.
    EXPECT_EQ(policy["script-src"].find("nonce-"), std::string::npos);
    seen.push_back(m[1].str());
  }
  EXPECT_NE(seen[0], seen[1]);
}

TEST(PageSetData, EveryEntryUnpacksToItsStoredLengthAndBytes) {
  auto set = fixture();
  const json m = manifest();
  // Entries are matched with the manifest by position, so the counts must agree before the loop
  // starts to index into both.
  ASSERT_EQ(set->entries().size(), m["entries"].size());
  for (std::size_t i = 0; i < set->entries().size(); ++i) {
    const RawEntry& e = set->entries()[i];
    EXPECT_EQ(e.key, m["entries"][i]["key"].get<std::string>());
    auto bytes = set->unpack(e);
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(bytes->size(), e.unpacked_len) << e.key;
    EXPECT_EQ(sha256_hex(*bytes), m["entries"][i]["sha256"].get<std::string>()) << e.key;
  }
}

// Each step starts from the valid entries and breaks a single rule, so the message can only come
// from that rule. The blob itself stays intact throughout.
TEST(PageSetData, MalformedIndexIsRefused) {
  const RawPageSet& good = fixture_page_set();
  std::vector<RawEntry> entries(good.entries.begin(), good.entries.end());

  auto swapped = entries;
  std::swap(swapped[0], swapped[1]);
  RawPageSet raw = good;
  raw.entries = swapped;
  EXPECT_THAT(PageSet::from_raw(raw).error(), testing::HasSubstr("out of order"));

  auto outside = entries;
  // A packed length equal to the whole blob runs past its end from any offset above zero.
  outside.back().packed_len = good.blob.size();
  raw.entries = outside;
  EXPECT_THAT(PageSet::from_raw(raw).error(), testing::HasSubstr("outside the blob"));

  std::vector<RawEntry> no_index;
  for (const auto& e : entries) {
    if (e.key != "/index.html") no_index.push_back(e);
  }
  raw.entries = no_index;
  EXPECT_THAT(PageSet::from_raw(raw).error(), testing::HasSubstr("no /index.html"));
}

TEST(PageSetData, CorruptBytesServeAnErrorNotGarbage) {
  const RawPageSet& good = fixture_page_set();
  std::string blob(good.blob);
  const RawEntry* index = nullptr;
  for (const auto& e : good.entries) {
    if (e.key == "/index.html") index = &e;
  }
  ASSERT_NE(index, nullptr);
  // XOR with a non-zero value changes each packed byte of this one entry while the index stays
  // valid.
  for (std::uint64_t i = 0; i < index->packed_len; ++i) blob[index->offset + i] ^= 0x5A;
  RawPageSet raw = good;
  raw.blob = blob;
  // The set is still accepted because from_raw does not notice damaged content. The damage comes
  // to light when the page is unpacked for a request, which then gets status 500.
  auto set = PageSet::from_raw(raw);
  ASSERT_TRUE(set);
  PageServer server(std::make_shared<const PageSet>(std::move(*set)), kPolicy);
  EXPECT_EQ(server.serve("/").status, 500);
}

// An escape that is cut short or not hexadecimal stays as written. Bytes that are not valid UTF-8
// become U+FFFD: the unfinished pair E2 82 gives one replacement as a whole, while the encoded
// surrogate ED A0 80 gives one for each of its three bytes.
TEST(PagePathDecode, PercentDecodingAndReplacement) {
  const std::pair<const char*, std::string> cases[] = {
      {"/a%2Fb", "/a/b"},
      {"%41%62", "Ab"},
      {"100%", "100%"},
      {"%4", "%4"},
      {"%zz", "%zz"},
      {"/%FF", "/\xEF\xBF\xBD"},
      {"%C3%A9", "\xC3\xA9"},
      {"%E2%82x", "\xEF\xBF\xBDx"},                           // truncated sequence: one replacement
      {"%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"%F0%9F%98%80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& [raw, want] : cases) EXPECT_EQ(decode_path(raw), want) << raw;
}

}  // namespace
}  // namespace corvanel::pageset
