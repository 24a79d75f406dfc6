// The real page-property extraction script, run by the capture component on fixture pages: the
// file's schema (keys, order, compact text) and each limit of the walk and the style lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "gui/capture/capture_env.h"
#include "gui/capture/capture_support.h"
#include "gui/capture/fixture_server.h"

namespace corvanel::capture_test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using Keys = std::vector<std::string>;

// Json is the ordered variant, so items() yields keys as they stand in the file, and comparing the
// returned list checks order as well as presence.
Keys keys_of(const Json& object) {
  Keys keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// Whether the text has white space only inside strings (what JSON.stringify without indent
// gives).
bool compact(const std::string& text) {
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // The character after a backslash is skipped with it, so an escaped quote does not end the
      // string and a space after it still counts as inside.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"')
      in_string = true;
    else if (c == ' ' || c == '\n' || c == '\t' || c == '\r')
      return false;
  }
  return true;
}

// Every element node depth first, in document order.
void each_element(const Json& node, const std::function<void(const Json&)>& visit) {
  // Text nodes end the recursion here, so visitors see elements only. A tree that is not an object
  // gives no visits at all.
  if (!node.is_object() || node.value("type", "") != "element") return;
  visit(node);
  if (node.contains("children")) {
    for (const Json& child : node["children"]) each_element(child, visit);
  }
}

// The pointer leads into the tree passed in, so the caller must keep that tree alive while using
// it. The walk goes on after a match, and the null test is what keeps the first of several equal
// ids.
const Json* element_with_id(const Json& tree, const std::string& id) {
  const Json* found = nullptr;
  each_element(tree, [&](const Json& node) {
    if (found == nullptr && node["attributes"].value("id", "") == id) found = &node;
  });
  return found;
}

// Checks the key order of every object that the schema fixes, at every level.
void expect_schema(const Json& file) {
  EXPECT_EQ(keys_of(file),
            (Keys{"version", "meta", "documentMetrics", "domTree", "stylesheets", "inlineStyles"}));
  EXPECT_EQ(file["version"], "1.0");
  EXPECT_EQ(keys_of(file["meta"]), (Keys{"title", "url", "doctype", "characterSet", "compatMode",
                                         "extractedAt", "elementCount", "stylesheetCount"}));
  EXPECT_TRUE(std::regex_match(file["meta"]["extractedAt"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));
  // The count is that of the sheets listed, not of those in the page: 60 style elements give 50
  // for both.
  EXPECT_EQ(file["meta"]["stylesheetCount"], file["stylesheets"].size());
  EXPECT_EQ(keys_of(file["documentMetrics"]),
            (Keys{"scrollWidth", "scrollHeight", "clientWidth", "clientHeight", "offsetWidth",
                  "offsetHeight", "devicePixelRatio", "innerWidth", "innerHeight", "outerWidth",
                  "outerHeight"}));
  for (const auto& [key, value] : file["documentMetrics"].items()) {
    EXPECT_TRUE(value.is_number()) << key;
  }
  int elements = 0;
  each_element(file["domTree"], [&](const Json& node) {
    ++elements;
    Keys expected{"type", "tag", "attributes", "computedStyles", "layout"};
    // An element without kept child nodes has no children key at all, so an empty array counts as
    // a failure.
    if (node.contains("children")) {
      expected.push_back("children");
      EXPECT_FALSE(node["children"].empty());
      for (const Json& child : node["children"]) {
        if (child["type"] == "text") {
          EXPECT_EQ(keys_of(child), (Keys{"type", "content"}));
        }
      }
    }
    EXPECT_EQ(keys_of(node), expected);
    EXPECT_EQ(keys_of(node["layout"]),
              (Keys{"x", "y", "width", "height", "offsetTop", "offsetLeft", "scrollWidth",
                    "scrollHeight", "clientWidth", "clientHeight"}));
    const std::string tag = node["tag"];
    EXPECT_TRUE(tag != "script" && tag != "noscript") << tag;
  });
  // The count may exceed the nodes in the tree, because it includes script and noscript elements,
  // which the tree must not hold.
  EXPECT_LE(elements, file["meta"]["elementCount"].get<int>());
  for (const Json& sheet : file["stylesheets"]) {
    // The four common keys are followed by one of two endings: the rules with their count, or the
    // cross-origin mark with its error text. A sheet with neither must have just the four.
    Keys expected{"href", "type", "media", "disabled"};
    if (sheet.contains("rules")) {
      expected.insert(expected.end(), {"rules", "ruleCount"});
    } else if (sheet.contains("crossOrigin")) {
      expected.insert(expected.end(), {"crossOrigin", "error"});
    }
    EXPECT_EQ(keys_of(sheet), expected);
  }
  for (const Json& style : file["inlineStyles"]) {
    EXPECT_EQ(keys_of(style), (Keys{"index", "media", "content"}));
  }
}

// Each rule takes at least 86 characters (7 for ".rule-0", 79 for the rest), so 10000 of them come
// to over 860000 and pass the 500000 limit for rules and for inline styles alike.
std::string big_rules(int count) {
  std::string css;
  for (int i = 0; i < count; ++i) {
    css += ".rule-" + std::to_string(i) +
           " { background-color: rgb(10, 20, 30); margin: 1px 2px 3px 4px; padding: 5px; }\n";
  }
  return css;
}

class CapturePropertiesTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // This server must be up before a page is served, since props_page() puts its address into the
    // link element. Its different host is what makes cross.css cross-origin for pages from
    // 127.0.0.2.
    other_ = new FixtureServer("127.0.0.3");
    other_->server().Get("/cross.css", [](const httplib::Request&, httplib::Response& r) {
      r.set_content("body { margin: 0; }", "text/css");
    });
    other_->start();

    server_ = new FixtureServer("127.0.0.2");
    auto& s = server_->server();
    s.Get("/props", [](const httplib::Request&, httplib::Response& r) {
      r.set_content(props_page(), "text/html; charset=utf-8");
    });
    s.Get("/many", [](const httplib::Request&, httplib::Response& r) {
      std::string body;
      // With html, head and body, the 5001 divs make 5004 elements, four more than the walk takes.
      for (int i = 0; i < 5001; ++i) body += "<div>d" + std::to_string(i) + "</div>";
      r.set_content("<!DOCTYPE html><html><head></head><body>" + body + "</body></html>",
                    "text/html");
    });
    s.Get("/sheets", [](const httplib::Request&, httplib::Response& r) {
      std::string styles;
      for (int i = 0; i < 60; ++i) {
        styles += "<style>.c" + std::to_string(i) + " { color: red; }</style>";
      }
      r.set_content("<!DOCTYPE html><html><head>" + styles + "</head><body>x</body></html>",
                    "text/html");
    });
    s.Get("/bigsheet", [](const httplib::Request&, httplib::Response& r) {
      // The order of the three sheets matters: the first uses up the shared rule budget, the
      // second has rules but comes too late for them, and the third has none to lose.
      r.set_content("<!DOCTYPE html><html><head><style>" + big_rules(10000) +
                        "</style><style>.a { color: red; } .b { color: blue; } "
                        ".c { color: green; }</style><style></style></head><body>x</body></html>",
                    "text/html");
    });
    s.Get("/cut", [](const httplib::Request&, httplib::Response& r) {
      r.set_content(cut_page(), "text/html; charset=utf-8");
    });
    s.Get("/nodoctype", [](const httplib::Request&, httplib::Response& r) {
      r.set_content("<html><head><title>Old</title></head><body>hi</body></html>", "text/html");
    });
    server_->start();
  }
  static void TearDownTestSuite() {
    delete server_;
    delete other_;
  }

  // The two data attributes sit on either side of the length limit: 999 characters are kept, 1000
  // are dropped. The closing script replaces getComputedStyle and getBoundingClientRect for the
  // ids stub and rect only, so the test can feed chosen values to the extraction while other
  // elements keep their real ones.
  static std::string props_page() {
    return "<!DOCTYPE html><html><head><title>Props</title>"
           "<link rel='stylesheet' href='" +
           other_->url("/cross.css") +
           "'>"
           "<style media='screen'>#s{color:red}</style></head><body>"
           "<div id='attrs' data-ok='" +
           std::string(999, 'a') + "' data-long='" + std::string(1000, 'b') +
           "' onclick='void 0' title='t'>  text  </div>"
           "<p id='ws'>   \n   </p>"
           "<p id='long'>" +
           std::string(800, 'L') +
           "</p>"
           "<script>var ignored = 1;</script><noscript>off</noscript>"
           "<div id='stub'></div><div id='rect'></div>"
           "<script>"
           "const realStyle = window.getComputedStyle;"
           "window.getComputedStyle = function (el, pseudo) {"
           "  if (el && el.id === 'stub') {"
           "    const v = {display: '0px', position: 'auto', top: 'rgba(0, 0, 0, 0)',"
           "               right: '0', bottom: 'transparent', left: '400'};"
           "    return {getPropertyValue: (p) => v[p] || ''};"
           "  }"
           "  return realStyle.call(window, el, pseudo);"
           "};"
           "const realRect = Element.prototype.getBoundingClientRect;"
           "Element.prototype.getBoundingClientRect = function () {"
           "  if (this.id === 'rect') return {x: 10.126, y: 5.5, width: 10.126, height: 20.004};"
           "  return realRect.call(this);"
           "};"
           "</script></body></html>";
  }

  // Texts whose 500-unit cut lands on either side of an emoji (two UTF-16 units), and an inline
  // style whose 500000-unit cut does.
  static std::string cut_page() {
    const std::string emoji = "\xF0\x9F\x98\x80";  // U+1F600, a surrogate pair in the page
    // The comment takes 2 + 499995 + 2 = 499999 units, so the emoji fills units 500000 and 500001,
    // and a cut after 500000 would fall between its halves.
    return "<!DOCTYPE html><html><head><style>/*" + std::string(499995, 'c') + "*/" + emoji +
           "</style></head><body>"
           "<p id='inside'>" +
           std::string(499, 'a') + emoji +
           "</p>"
           "<p id='fits'>" +
           std::string(498, 'b') + emoji +
           "tail</p>"
           "<p id='plain'>" +
           std::string(501, 'd') + "</p></body></html>";
  }

  // Runs the production script on `path` (or a whole address) and parses what it wrote.
  static std::pair<std::string, Json> extract_page(const std::string& path) {
    const fs::path out = scratch_folder("props") / "properties.json";
    const std::string script(capture::extract_properties_script());
    // Whole addresses pass through unchanged, which lets a test add user-info, a query or a
    // fragment.
    const std::string url = path.starts_with("/") ? server_->url(path) : path;
    const Outcome outcome = extract(url, script.c_str(), out, 800, 600);
    // A fatal assertion cannot be used in a function that returns a value, so a failed run is only
    // recorded here and parsing still follows.
    EXPECT_TRUE(outcome.ok) << outcome.error.value_or("");
    const std::string text = read_file(out);
    // With exceptions turned off, bad or empty text gives a discarded value. Callers must test
    // is_discarded() before they read any key.
    return {text, Json::parse(text, nullptr, false)};
  }

  // Both servers are static because SetUpTestSuite makes them once for all tests of the suite, and
  // the route handlers, which capture nothing, reach them through these pointers.
  static FixtureServer* server_;
  static FixtureServer* other_;
};

FixtureServer* CapturePropertiesTest::server_ = nullptr;
FixtureServer* CapturePropertiesTest::other_ = nullptr;

TEST_F(CapturePropertiesTest, APageDescribesItselfInTheSchema) {
  const auto [text, file] = extract_page("/props");
  ASSERT_FALSE(file.is_discarded()) << text;
  EXPECT_TRUE(compact(text));
  expect_schema(file);

  const Json& meta = file["meta"];
  EXPECT_EQ(meta["title"], "Props");
  EXPECT_EQ(meta["url"], server_->url("/props"));
  EXPECT_EQ(meta["doctype"], "<!DOCTYPE html>");
  EXPECT_EQ(meta["characterSet"], "UTF-8");
  EXPECT_EQ(meta["compatMode"], "CSS1Compat");
  // html head title link style body div p p script noscript div div script
  EXPECT_EQ(meta["elementCount"], 14);
  EXPECT_EQ(file["documentMetrics"]["innerWidth"], 800);
  // The height expected is 800 although extract_page passes 600, so the two numbers are not meant
  // to match.
  EXPECT_EQ(file["documentMetrics"]["innerHeight"], 800);
  EXPECT_EQ(file["documentMetrics"]["devicePixelRatio"], 1);

  const Json& tree = file["domTree"];
  EXPECT_EQ(tree["tag"], "html");
  const Json* attrs = element_with_id(tree, "attrs");
  ASSERT_NE(attrs, nullptr);
  // data-long is missing because of its 1000 characters, and onclick is left out as well although
  // it is short.
  EXPECT_EQ(keys_of((*attrs)["attributes"]), (Keys{"id", "data-ok", "title"}));
  EXPECT_EQ((*attrs)["attributes"]["data-ok"].get<std::string>().size(), 999u);
  // The source text has two spaces on each side, so this also checks trimming.
  EXPECT_EQ((*attrs)["children"], Json::parse(R"([{"type":"text","content":"text"}])"));

  const Json* whitespace = element_with_id(tree, "ws");
  ASSERT_NE(whitespace, nullptr);
  // Text that is empty after trimming gives no node, and with no other child the key itself goes.
  EXPECT_FALSE(whitespace->contains("children"));
  const Json* long_text = element_with_id(tree, "long");
  ASSERT_NE(long_text, nullptr);
  EXPECT_EQ((*long_text)["children"][0]["content"], std::string(500, 'L'));

  const Json* stub = element_with_id(tree, "stub");
  ASSERT_NE(stub, nullptr);
  // Of the six stubbed values, "0px", "auto" and "rgba(0, 0, 0, 0)" are dropped as defaults, while
  // "0", "transparent" and "400" stay. Comparing the dump also fixes the order and shows that
  // properties with empty values are absent.
  EXPECT_EQ((*stub)["computedStyles"].dump(),
            R"({"right":"0","bottom":"transparent","left":"400"})");
  const Json* rect = element_with_id(tree, "rect");
  ASSERT_NE(rect, nullptr);
  // Layout numbers are rounded to two decimals: 10.126 becomes 10.13, 5.5 stays, and 20.004
  // becomes 20.
  EXPECT_EQ((*rect)["layout"]["x"], 10.13);
  EXPECT_EQ((*rect)["layout"]["y"], 5.5);
  EXPECT_EQ((*rect)["layout"]["width"], 10.13);
  EXPECT_EQ((*rect)["layout"]["height"], 20);
  // Real computed styles come in the list's order, defaults left out.
  const Json& div_styles = (*attrs)["computedStyles"];
  EXPECT_EQ(div_styles["display"], "block");
  EXPECT_FALSE(div_styles.contains("float"));  // "none"

  ASSERT_EQ(file["stylesheets"].size(), 2u);
  EXPECT_EQ(file["stylesheets"][0].dump(),
            R"({"href":")" + other_->url("/cross.css") +
                R"(","type":"text/css","media":"","disabled":false,"crossOrigin":true,)"
                R"("error":"Cross-origin stylesheet: rules not accessible"})");
  // The rules come from the parsed sheet, so their spacing is the engine's, whereas inlineStyles
  // keeps the text as the page wrote it.
  EXPECT_EQ(file["stylesheets"][1].dump(),
            R"({"href":null,"type":"text/css","media":"screen","disabled":false,)"
            R"("rules":["#s { color: red; }"],"ruleCount":1})");
  // The index counts style elements only: this one is 0 here although its sheet is second in the
  // stylesheets list.
  EXPECT_EQ(file["inlineStyles"].dump(),
            R"([{"index":0,"media":"screen","content":"#s{color:red}"}])");
}

TEST_F(CapturePropertiesTest, TheWalkStopsAtTheElementLimit) {
  const auto [text, file] = extract_page("/many");
  ASSERT_FALSE(file.is_discarded());
  expect_schema(file);
  EXPECT_EQ(file["meta"]["elementCount"], 5000);
  std::vector<const Json*> elements;
  each_element(file["domTree"], [&](const Json& node) { elements.push_back(&node); });
  ASSERT_EQ(elements.size(), 5000u);
  // html, head, body, then d0…d4996: the 5000th keeps its data but loses its text.
  const Json& last = *elements.back();
  EXPECT_EQ(last["tag"], "div");
  EXPECT_FALSE(last.contains("children"));
  // The last element is d4996, since 5000 less html, head and body leaves 4997 divs counted from
  // 0. The one before it must still have its text, so the limit costs no more than the last one's.
  EXPECT_EQ((*elements[elements.size() - 2])["children"][0]["content"], "d4995");
  const Json& body = file["domTree"]["children"][1];
  EXPECT_EQ(body["tag"], "body");
  EXPECT_EQ(body["children"].size(), 4997u);
}

TEST_F(CapturePropertiesTest, StyleListsKeepTheirLimits) {
  {
    const auto [text, file] = extract_page("/sheets");
    ASSERT_FALSE(file.is_discarded());
    expect_schema(file);
    EXPECT_EQ(file["stylesheets"].size(), 50u);
    EXPECT_EQ(file["meta"]["stylesheetCount"], 50);
    // The limit of 50 holds for the stylesheets list alone, so all 60 inline styles are still
    // there.
    EXPECT_EQ(file["inlineStyles"].size(), 60u);
    EXPECT_EQ(file["inlineStyles"][59]["index"], 59);
  }
  {
    const auto [text, file] = extract_page("/bigsheet");
    ASSERT_FALSE(file.is_discarded());
    expect_schema(file);
    const Json& sheets = file["stylesheets"];
    ASSERT_EQ(sheets.size(), 3u);
    // ruleCount tells how many rules the sheet really has, even where the list of rules was cut.
    EXPECT_EQ(sheets[0]["ruleCount"], 10000);
    EXPECT_LT(sheets[0]["rules"].size(), 10000u);
    EXPECT_EQ(sheets[0]["rules"].back(), "/* truncated: size limit reached */");
    std::size_t total = 0;
    for (const Json& rule : sheets[0]["rules"]) total += rule.get<std::string>().size();
    // The limit applies to the rule texts, and the closing marker may come on top of it.
    EXPECT_LE(total, 500000u + std::string("/* truncated: size limit reached */").size());
    // The budget is shared by all sheets. Once the first has used it up, this one gets only the
    // marker, however short its three rules are.
    EXPECT_EQ(sheets[1]["rules"], Json::parse(R"(["/* truncated: size limit reached */"])"));
    EXPECT_EQ(sheets[1]["ruleCount"], 3);
    // A sheet without rules lost nothing, so it gets no marker even after the budget is spent.
    EXPECT_EQ(sheets[2]["rules"], Json::array());
    EXPECT_EQ(sheets[2]["ruleCount"], 0);
    const std::string content = file["inlineStyles"][0]["content"];
    // size() counts bytes while the script cuts by UTF-16 units; the two agree here because the
    // style is plain ASCII.
    EXPECT_EQ(content.size(), 500000u + std::string("\n/* truncated */").size());
    EXPECT_TRUE(content.ends_with("\n/* truncated */"));
    EXPECT_EQ(content.substr(0, 100), big_rules(10000).substr(0, 100));
  }
}

// Cuts never split a character: a cut inside an emoji keeps the text before it, so the file
// stays valid JSON (a lone surrogate would lose the whole file).
TEST_F(CapturePropertiesTest, TextsAreCutOnCharacterBoundaries) {
  const auto [text, file] = extract_page("/cut");
  ASSERT_FALSE(file.is_discarded()) << text.substr(0, 200);
  expect_schema(file);
  const std::string emoji = "\xF0\x9F\x98\x80";
  // In the first case the emoji takes units 500 and 501, so it is dropped whole and 499 characters
  // remain. In the second it takes units 499 and 500, which just fits, and only the tail goes. The
  // third has no emoji and is cut at exactly 500.
  const struct {
    const char* id;
    std::string content;
  } kCases[] = {
      {"inside", std::string(499, 'a')},
      {"fits", std::string(498, 'b') + emoji},
      {"plain", std::string(500, 'd')},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.id);
    const Json* node = element_with_id(file["domTree"], c.id);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ((*node)["children"][0]["content"], c.content);
  }
  const std::string style = file["inlineStyles"][0]["content"];
  EXPECT_EQ(style, "/*" + std::string(499995, 'c') + "*/\n/* truncated */");
  // JSON.stringify writes a lone surrogate as an escape, and D83D is the first half of this emoji,
  // so a split one would show up in the raw text.
  EXPECT_EQ(text.find("\\ud83d"), std::string::npos);
}

// The page's address is kept without user-info and with its query values emptied: the file is
// uploaded, and sign-in links carry their secrets there.
TEST_F(CapturePropertiesTest, TheAddressIsMasked) {
  const std::string base = server_->url("/cut");
  const std::string host = base.substr(std::string("http://").size());
  // Only what follows the first equals sign of a parameter is removed: "a=b=c" becomes "a=" and
  // the nameless "=v" becomes "=". A bare "flag" gains no equals sign, the fragment stays, and an
  // address without a query is unchanged.
  const struct {
    std::string url;
    std::string expected;
  } kCases[] = {
      {"http://ann:s3cret@" + host + "?token=SECRET123&x=1&flag#top", base + "?token=&x=&flag#top"},
      {base + "?a=b=c&=v", base + "?a=&="},
      {base, base},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.url);
    const auto [text, file] = extract_page(c.url);
    ASSERT_FALSE(file.is_discarded());
    EXPECT_EQ(file["meta"]["url"], c.expected);
    // The search covers the raw text of the whole file, so a secret copied into another field
    // would fail too.
    EXPECT_EQ(text.find("SECRET123"), std::string::npos);
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
  }
}

TEST_F(CapturePropertiesTest, APageWithoutDoctypeSaysSo) {
  const auto [text, file] = extract_page("/nodoctype");
  ASSERT_FALSE(file.is_discarded());
  expect_schema(file);
  EXPECT_EQ(file["meta"]["doctype"], "");
  // Without a doctype the page is laid out in quirks mode, which compatMode reports as BackCompat.
  EXPECT_EQ(file["meta"]["compatMode"], "BackCompat");
  EXPECT_EQ(file["meta"]["title"], "Old");
}

}  // namespace
}  // namespace corvanel::capture_test
