// The parser's agreement with a browser is checked by url_differential.mjs over a large corpus.
// These cases cover what that comparison cannot: the accessors beyond href/hostname/protocol, and
// inputs where Node 20's URL departs from the URL Standard.
#include "url/url.h"

#include <gtest/gtest.h>

namespace corvanel::url {
namespace {

TEST(Url, ComponentsOfASpecialUrl) {
  const auto url = parse_url("HTTPS://User:P%41ss@Example.COM:8443/a/./b/../c?x=1 2#frag ment");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->username, "User");
  EXPECT_EQ(url->password, "P%41ss");
  EXPECT_EQ(url->host, "example.com");
  EXPECT_EQ(url->port, 8443);
  EXPECT_EQ(url->pathname(), "/a/c");
  EXPECT_EQ(url->search(), "?x=1%202");
  EXPECT_EQ(url->hash(), "#frag%20ment");
  EXPECT_EQ(url->host_with_port(), "example.com:8443");
  EXPECT_EQ(url->origin(), "https://example.com:8443");
  EXPECT_EQ(url->href(), "https://User:P%41ss@example.com:8443/a/c?x=1%202#frag%20ment");
}

TEST(Url, DefaultPortsAndOrigins) {
  struct Case {
    const char* input;
    std::optional<std::uint16_t> port;
    const char* origin;
  };
  const Case cases[] = {
      {"http://a:80/", std::nullopt, "http://a"},   {"http://a:0/", 0, "http://a:0"},
      {"https://a:80/", 80, "https://a:80"},        {"ws://a:80/", std::nullopt, "ws://a"},
      {"wss://a:443/", std::nullopt, "wss://a"},    {"ftp://a:21/", std::nullopt, "ftp://a"},
      {"http://a:65535/", 65535, "http://a:65535"}, {"foo://a:80/", 80, "null"},
      {"file:///x", std::nullopt, "null"},          {"data:,x", std::nullopt, "null"},
  };
  for (const Case& c : cases) {
    const auto url = parse_url(c.input);
    ASSERT_TRUE(url.has_value()) << c.input;
    EXPECT_EQ(url->port, c.port) << c.input;
    EXPECT_EQ(url->origin(), c.origin) << c.input;
  }
  EXPECT_FALSE(parse_url("http://a:65536/").has_value());
}

TEST(Url, HostKinds) {
  EXPECT_EQ(parse_url("mailto:a@b")->host, std::nullopt);
  EXPECT_TRUE(parse_url("mailto:a@b")->opaque_path);
  EXPECT_EQ(parse_url("file:///x")->host, "");
  EXPECT_EQ(parse_url("file://localhost/x")->host, "");
  EXPECT_EQ(parse_url("sc://ExAmPlE/")->host, "ExAmPlE");  // opaque hosts keep their case
  EXPECT_EQ(parse_url("http://[0:0::1]/")->hostname(), "[::1]");
  EXPECT_EQ(parse_url("http://0300.0250.1.1/")->hostname(), "192.168.1.1");
}

// Node 20's URL (ada 2.9) skips the Bidi rule of UTS #46 and accepts these; the URL Standard
// applies CheckBidi, under which a left-to-right label may not hold a right-to-left letter and a
// label may not begin with an Arabic-Indic digit.
TEST(Url, BidiRuleRefusesMixedDirectionLabels) {
  EXPECT_FALSE(parse_url("http://a\u05d0.com/").has_value());
  EXPECT_FALSE(parse_url("http://\u0661\u0662\u0663.com/").has_value());
  const auto rtl = parse_url("http://\u05d0\u05d1.com/");
  ASSERT_TRUE(rtl.has_value());
  EXPECT_EQ(rtl->hostname(), "xn--4dbc.com");
}

// Node 20 serialises these as "foo:" and "foo://h" (an empty path); by the URL Standard the ".."
// segment at the end leaves one empty segment behind, as it does for special URLs.
TEST(Url, DoubleDotAloneLeavesAnEmptySegment) {
  EXPECT_EQ(parse_url("foo:/..")->href(), "foo:/");
  EXPECT_EQ(parse_url("foo://h/..")->href(), "foo://h/");
  EXPECT_EQ(parse_url("foo://h/%2e%2E")->href(), "foo://h/");
  EXPECT_EQ(parse_url("http://h/..")->href(), "http://h/");
}

TEST(Url, IllFormedUtf8IsReadAsReplacementCharacter) {
  const auto url = parse_url("http://a/\xff?\xc3#\xe2\x82");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->href(), "http://a/%EF%BF%BD?%EF%BF%BD#%EF%BF%BD");
  EXPECT_FALSE(parse_url("http://a\xff.com/").has_value());
  // A tab inside a broken sequence is dropped only after the repair: it does not join the bytes
  // around it into a valid character.
  EXPECT_EQ(parse_url("http://a/x\xc3\t\xa9")->href(), "http://a/x%EF%BF%BD%EF%BF%BD");
}

TEST(Url, DefaultPortTable) {
  EXPECT_EQ(default_port("http"), 80);
  EXPECT_EQ(default_port("wss"), 443);
  EXPECT_EQ(default_port("file"), std::nullopt);
  EXPECT_EQ(default_port("HTTP"), std::nullopt);  // schemes are compared after lower-casing
}

}  // namespace
}  // namespace corvanel::url

namespace corvanel::url {
namespace {

// The one check in front of every link handed to the desktop.
TEST(LinkToOpen, Table) {
  struct Case {
    std::string_view text;
    bool web;          // http, https
    bool web_or_mail;  // http, https, mailto, tel
  };
  const Case cases[] = {
      {"https://example.test/a?b#c", true, true},
      {"HTTP://EXAMPLE.test", true, true},  // the scheme is compared parsed, in lower case
      {"mailto:someone@example.test", false, true},
      {"tel:+123", false, true},
      {"file:///etc/passwd", false, false},
      {"javascript:alert(1)", false, false},
      {"dovirovaziv://auth/callback", false, false},
      {"/etc/passwd", false, false},
      {"", false, false},
      {"not a url", false, false},
      {"https://", false, false},
      {" https://example.test/", false, false},
      {"https://example.test/ ", false, false},
      {"https://exa\tmple.test/", false, false},
      {"https://example.test/\n", false, false},
      {"https://example.test/\x7f", false, false},
      {"-https://example.test/", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_link_to_open(c.text, {"http", "https"}), c.web) << c.text;
    EXPECT_EQ(is_link_to_open(c.text, {"http", "https", "mailto", "tel"}), c.web_or_mail) << c.text;
  }
  EXPECT_FALSE(is_link_to_open("https://example.test/", {}));
}

}  // namespace
}  // namespace corvanel::url
