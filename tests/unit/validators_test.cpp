#include "validators/validators.h"

#include <vector>

#include <gtest/gtest.h>

#include "support/text_file.h"

namespace corvanel::validators {
namespace {

const std::string kOk = "OK";

std::string result_text(const std::optional<std::string>& error) {
  return error.value_or(kOk);
}

TEST(PathRule, Table) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"a..b", "Path traversal not allowed"},
      {"../etc/passwd", "Path traversal not allowed"},
      {"shot..png", "Path traversal not allowed"},
      {std::string("a\0b", 3), "Invalid path: contains null bytes"},
      {std::string("..\0", 3), "Path traversal not allowed"},
      {"", kOk},
      {"/abs/path/file.png", kOk},
      {"./a/.b/c", kOk},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(result_text(validate_safe_path(c.input)), c.expected) << c.input;
  }
}

TEST(FilenameRule, Table) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"", kOk},
      {".", kOk},
      {".x", "Hidden files not allowed"},
      {".\u00e9", "Hidden files not allowed"},
      {"a/b", "Filename contains invalid characters"},
      {".a/b", "Filename contains invalid characters"},  // characters are checked before dots
      {std::string("a\0", 2), "Invalid path: contains null bytes"},
      {"shot..png", "Path traversal not allowed"},
      {"Caf\u00e9 2_x-y.png", kOk},
      {"snapshot_2024-01-01_example_com.png", kOk},
      {"\u093f", kOk},        // Devanagari vowel sign I: Other_Alphabetic, category Mc
      {"\u00b2", kOk},        // superscript two: No
      {"\u2163", kOk},        // Roman numeral four: Nl
      {"\u0663", kOk},        // Arabic-Indic digit three: Nd
      {"\u4f8b\u5b50", kOk},  // CJK letters
      {"\u0301", "Filename contains invalid characters"},  // combining acute alone: Mn
      {"\u203f", "Filename contains invalid characters"},  // undertie: Pc
      {"\U0001F600", "Filename contains invalid characters"},
      {"a\u00a0b", "Filename contains invalid characters"},  // no-break space
      {"a:b", "Filename contains invalid characters"},
      {"a\tb", "Filename contains invalid characters"},
      {"a\\b", "Filename contains invalid characters"},
      {"a\xff", "Filename contains invalid characters"},  // ill-formed UTF-8
      {"\xc3", "Filename contains invalid characters"},   // truncated sequence
  };
  for (const Case& c : cases) {
    EXPECT_EQ(result_text(validate_filename(c.input)), c.expected) << c.input;
  }
}

using test_support::read_text_file;

settings::UrlRules rules_of(const std::string& deployment) {
  const auto text =
      read_text_file(std::string(CORVANEL_SOURCE_DIR) + "/config/deploy/" + deployment + ".json");
  auto parsed = settings::parse_deployment(text);
  EXPECT_TRUE(parsed.has_value()) << deployment;
  return parsed ? parsed->url_rules : settings::UrlRules{};
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return s;
}

// Replaces {blob}, {gateway}, {tenant} (the suffixes, with their dot), {login}, {BLOB} (upper
// case) and {blob-domain} (the blob suffix without its dot) by the values of `rules`.
std::string expand(std::string text, const settings::UrlRules& rules) {
  const std::pair<std::string, std::string> names[] = {
      {"{blob}", rules.blob_host_suffix},
      {"{BLOB}", upper(rules.blob_host_suffix)},
      {"{blob-domain}", rules.blob_host_suffix.substr(1)},
      {"{gateway}", rules.gateway_host_suffix},
      {"{tenant}", rules.tenant_host_suffix},
      {"{login}", rules.login_host},
  };
  for (const auto& [name, value] : names) {
    for (std::size_t at; (at = text.find(name)) != std::string::npos;) {
      text.replace(at, name.size(), value);
    }
  }
  return text;
}

enum class Rule { kAzure, kBackend, kCapture };

struct UrlCase {
  Rule rule;
  std::string input;
  std::string expected;  // kOk or the exact error text, both with {placeholders}
};

std::string run(Rule rule, std::string_view input, const settings::UrlRules& rules) {
  switch (rule) {
    case Rule::kAzure:
      return result_text(validate_azure_url(input, rules));
    case Rule::kBackend:
      return result_text(validate_backend_url(input, rules));
    case Rule::kCapture:
      return result_text(validate_capture_url(input));
  }
  return "unknown rule";
}

// Cases whose outcome is the same for every deployment.
const std::vector<UrlCase>& common_url_cases() {
  static const std::vector<UrlCase> cases = {
      {Rule::kAzure, "not a url", "Invalid URL format"},
      {Rule::kAzure, "", "Invalid URL format"},
      {Rule::kAzure, "https://", "Invalid URL format"},
      {Rule::kAzure, "https://a:99999/", "Invalid URL format"},
      {Rule::kAzure, "http://localhost/", "URL domain not allowed: localhost"},
      {Rule::kAzure, "HTTP://LOCALHOST:99/", "URL domain not allowed: localhost"},
      {Rule::kAzure, "https://127.0.0.1/", "URL domain not allowed: 127.0.0.1"},
      {Rule::kAzure, "http://127.1/", "URL domain not allowed: 127.0.0.1"},
      {Rule::kAzure, "http://example.com", "URL must use HTTPS"},
      {Rule::kAzure, "ftp://acc{blob}/", "URL must use HTTPS"},
      {Rule::kAzure, "https://acc{blob}/container/blob.png?sv=1&sig=x", kOk},
      {Rule::kAzure, "HTTPS://ACC{BLOB}/C", kOk},
      {Rule::kAzure, "https:acc{blob}/c", kOk},
      {Rule::kAzure, "https://api{gateway}/x", kOk},
      {Rule::kAzure, "https://t{tenant}/oauth2", kOk},
      {Rule::kAzure, "https://{login}/common", kOk},
      {Rule::kAzure, "https://{login}:8443/common", kOk},
      {Rule::kAzure, "https://{blob-domain}/", "URL domain not allowed: {blob-domain}"},
      {Rule::kAzure, "https://x{blob}.evil.com/", "URL domain not allowed: x{blob}.evil.com"},
      {Rule::kAzure, "https://evil.com/{login}", "URL domain not allowed: evil.com"},
      {Rule::kAzure, "https://x.{login}/", "URL domain not allowed: x.{login}"},
      {Rule::kAzure, "https://acc{blob}\\@evil.example/", kOk},
      {Rule::kAzure, "https://evil.example\\@acc{blob}/", "URL domain not allowed: evil.example"},
      {Rule::kAzure, "https://acc{blob}@evil.example/", "URL domain not allowed: evil.example"},
      {Rule::kAzure, "https://B\u00dcCHER.example/",
       "URL domain not allowed: xn--bcher-kva.example"},
      {Rule::kAzure, "https://EVIL.example:444/", "URL domain not allowed: evil.example"},
      {Rule::kAzure, "https://[::1]/", "URL domain not allowed: [::1]"},
      {Rule::kAzure, "data:,x", "URL must use HTTPS"},
      {Rule::kBackend, "not a url", "Invalid URL format"},
      {Rule::kBackend, "http://localhost:3000", kOk},
      {Rule::kBackend, "http://localhost:3000/api/compare", kOk},
      {Rule::kBackend, "ftp://127.0.0.1", kOk},
      {Rule::kBackend, "ws://127.1:9/", kOk},
      {Rule::kBackend, "https://localhost/x", kOk},
      {Rule::kBackend, "https://api{gateway}/compare", kOk},
      {Rule::kBackend, "http://api{gateway}/compare", "URL must use HTTPS"},
      {Rule::kBackend, "https://[::1]/", "Backend URL domain not allowed: [::1]"},
      {Rule::kBackend, "https://Evil.COM:8443/x", "Backend URL domain not allowed: evil.com"},
      {Rule::kBackend, "https://acc{blob}/", "Backend URL domain not allowed: acc{blob}"},
      {Rule::kBackend, "http://localhost.evil.com/", "URL must use HTTPS"},
      {Rule::kBackend, "mailto:a@localhost", "URL must use HTTPS"},
      {Rule::kCapture, "not a url", "Invalid URL format"},
      {Rule::kCapture, "file:///x", "Only HTTP and HTTPS URLs are allowed for capture"},
      {Rule::kCapture, "data:,x", "Only HTTP and HTTPS URLs are allowed for capture"},
      {Rule::kCapture, "about:blank", "Only HTTP and HTTPS URLs are allowed for capture"},
      {Rule::kCapture, "javascript:alert(1)", "Only HTTP and HTTPS URLs are allowed for capture"},
      {Rule::kCapture, "http://localhost/", "Internal URLs not allowed in production"},
      {Rule::kCapture, "HTTP://LOCALHOST:99/", "Internal URLs not allowed in production"},
      {Rule::kCapture, "https://127.0.0.1:8443/", "Internal URLs not allowed in production"},
      {Rule::kCapture, "http://127.1/", "Internal URLs not allowed in production"},
      {Rule::kCapture, "http://0x7f.1/", "Internal URLs not allowed in production"},
      {Rule::kCapture, "http://2130706433/", "Internal URLs not allowed in production"},
      {Rule::kCapture, "http://0177.0.0.1/", "Internal URLs not allowed in production"},
      {Rule::kCapture, "http://192.168.1.10", "Internal URLs not allowed in production"},
      {Rule::kCapture, "http://10.0.0.1", "Internal URLs not allowed in production"},
      {Rule::kCapture, "https://172.16.5.4", "Internal URLs not allowed in production"},
      {Rule::kCapture, "http://10.foo.com", "Internal URLs not allowed in production"},
      {Rule::kCapture, "http://172.17.0.1", kOk},
      {Rule::kCapture, "https://example.com/page?x=1#top", kOk},
      {Rule::kCapture, "https://B\u00dcCHER.example/", kOk},
      // The prefix list's known gaps, kept as the rule states them.
      {Rule::kCapture, "http://[::1]/", kOk},
      {Rule::kCapture, "http://0/", kOk},
      {Rule::kCapture, "http://localhost./", kOk},
  };
  return cases;
}

void check_table(const std::vector<UrlCase>& cases, const settings::UrlRules& rules) {
  for (const UrlCase& c : cases) {
    const std::string input = expand(c.input, rules);
    EXPECT_EQ(run(c.rule, input, rules), expand(c.expected, rules))
        << "rule " << static_cast<int>(c.rule) << ", input " << input;
  }
}

TEST(UrlRules, ProductionHosts) {
  const auto rules = rules_of("production");
  check_table(common_url_cases(), rules);
  check_table({{Rule::kAzure, "http://127.0.0.1:10000/acc/c", "URL domain not allowed: 127.0.0.1"},
               {Rule::kAzure, "http://acc{blob}/c", "URL must use HTTPS"}},
              rules);
}

TEST(UrlRules, LocalHosts) {
  const auto rules = rules_of("local");
  ASSERT_FALSE(rules.plain_http_storage_origin.empty());
  check_table(common_url_cases(), rules);
}

TEST(UrlRules, OwnHosts) {
  const settings::UrlRules rules{".blob.test", ".gw.test", ".tenant.test", "login.test", ""};
  check_table(common_url_cases(), rules);
}

TEST(UrlRules, EmptyAllowedHostMatchesNothing) {
  const settings::UrlRules rules{"", "", "", "", ""};
  EXPECT_EQ(result_text(validate_azure_url("https://example.com/", rules)),
            "URL domain not allowed: example.com");
  EXPECT_EQ(result_text(validate_backend_url("https://example.com/", rules)),
            "Backend URL domain not allowed: example.com");
}

TEST(UrlRules, PlainHttpOnlyForTheLocalStorageOrigin) {
  const settings::UrlRules rules{".blob.test", ".gw.test", ".tenant.test", "login.test",
                                 "http://127.0.0.1:10000"};
  const std::vector<UrlCase> cases = {
      {Rule::kAzure, "http://127.0.0.1:10000/devstoreaccount1/c?sv=1", kOk},
      {Rule::kAzure, "http://0x7f.1:10000/devstoreaccount1/c", kOk},
      {Rule::kAzure, "http://127.0.0.1:10001/x", "URL domain not allowed: 127.0.0.1"},
      {Rule::kAzure, "http://127.0.0.1/x", "URL domain not allowed: 127.0.0.1"},
      {Rule::kAzure, "http://localhost:10000/x", "URL domain not allowed: localhost"},
      {Rule::kAzure, "https://127.0.0.1:10000/x", "URL domain not allowed: 127.0.0.1"},
      {Rule::kAzure, "ws://127.0.0.1:10000/x", "URL domain not allowed: 127.0.0.1"},
      {Rule::kAzure, "http://127.0.0.2:10000/x", "URL must use HTTPS"},
  };
  check_table(cases, rules);
}

TEST(UrlRules, CheckedUrlIsTheParseThatWasJudged) {
  const settings::UrlRules rules{".blob.test", ".gw.test", ".tenant.test", "login.test", ""};
  // curl would read this text as host evil.example; the href sends it where the rule looked.
  const auto storage = check_azure_url("https://acc.blob.test\\@evil.example/", rules);
  ASSERT_TRUE(storage.has_value()) << storage.error();
  EXPECT_EQ(storage->hostname(), "acc.blob.test");
  EXPECT_EQ(storage->href(), "https://acc.blob.test/@evil.example/");

  const auto backend = check_backend_url(" HTTPS://API.GW.TEST:443/a b?q=\"x\"\n", rules);
  ASSERT_TRUE(backend.has_value()) << backend.error();
  EXPECT_EQ(backend->href(), "https://api.gw.test/a%20b?q=%22x%22");

  const auto capture = check_capture_url("http://B\u00dcCHER.example:8080/\u00e9");
  ASSERT_TRUE(capture.has_value()) << capture.error();
  EXPECT_EQ(capture->href(), "http://xn--bcher-kva.example:8080/%C3%A9");

  EXPECT_EQ(check_capture_url("http://10.0.0.1/").error(),
            "Internal URLs not allowed in production");
}

}  // namespace
}  // namespace corvanel::validators
