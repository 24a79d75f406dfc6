// The HTTP library's pure parts: body text decoding, header checks, status lines, methods.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/http.h"
#include "support/fake_http_client.h"

namespace corvanel {
namespace {

// Checks the HTTP library's text helpers against fixed inputs, then the fake client that stands in
// for the real one. Body bytes and a Content-Type value go into the decoder and UTF-8 comes out;
// headers, methods and status codes are compared with exact answers or refusals. The table loops
// use non-fatal checks, so one failing row does not hide the rows after it. No state passes
// between the tests.
TEST(DecodeText, CharsetLabelsByteOrderMarksAndReplacement) {
  struct Case {
    std::string name;
    std::string body;
    std::string content_type;
    std::string expected;
  };
  // A byte order mark outranks the charset label and is removed from the result. Bodies with zero
  // bytes are built with an explicit length, since conversion from a C string would stop at the
  // first zero. The invalid UTF-8 literals are split before b because a hex escape swallows every
  // hex digit that follows. In the cut UTF-16 row, bytes 68 00 give h and the lone 69 becomes
  // U+FFFD, which is EF BF BD.
  const std::vector<Case> cases = {
      {"no charset, UTF-8", "caf\xC3\xA9", "text/plain", "caf\xC3\xA9"},
      {"no content type", "abc", "", "abc"},
      {"invalid UTF-8 replaced",
       "a\xFF"
       "b\xC3",
       "text/plain",
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"},
      {"windows-1252", "caf\xE9 \x80", "text/plain; charset=windows-1252",
       "caf\xC3\xA9 \xE2\x82\xAC"},
      {"latin1 label reads as windows-1252", "\x80", "text/plain;charset=latin1", "\xE2\x82\xAC"},
      {"us-ascii label reads as windows-1252", "\xE9", "text/plain; charset=US-ASCII", "\xC3\xA9"},
      {"quoted label, odd spacing", "\xE9", "text/plain ;  CharSet = \"ISO-8859-1\" ", "\xC3\xA9"},
      {"later parameter", "\xE9", "text/plain; format=flowed; charset=iso-8859-1", "\xC3\xA9"},
      {"unknown label falls back to UTF-8", "caf\xC3\xA9", "text/plain; charset=x-klingon",
       "caf\xC3\xA9"},
      {"UTF-8 BOM dropped", "\xEF\xBB\xBFhi", "text/plain; charset=windows-1252", "hi"},
      {"UTF-16LE BOM wins over the label", std::string("\xFF\xFEh\0i\0", 6),
       "text/plain; charset=utf-8", "hi"},
      {"UTF-16BE BOM", std::string("\xFE\xFF\0h\0i", 6), "", "hi"},
      {"utf-16 label is little-endian", std::string("h\0i\0", 4), "text/plain; charset=utf-16",
       "hi"},
      {"cut UTF-16 sequence", std::string("h\0i", 3), "text/plain; charset=utf-16le",
       "h\xEF\xBF\xBD"},
      {"shift_jis", "\x82\xA0", "text/plain; charset=Shift_JIS", "\xE3\x81\x82"},
      {"empty body", "", "text/plain; charset=windows-1252", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(http::decode_text(c.body, c.content_type), c.expected) << c.name;
  }
}

TEST(DecodeText, ResponseTextUsesItsContentType) {
  http::Response response;
  response.headers = {{"Content-Type", "text/plain; charset=windows-1252"}};
  // E9 alone is not valid UTF-8, so this passes only if the response hands its own header to the
  // decoder; ignoring the label would give the replacement character.
  response.body = "\xE9";
  EXPECT_EQ(response.text(), "\xC3\xA9");
}

TEST(CheckHeader, AcceptsVisibleAsciiAndRefusesControlsAndNonAscii) {
  struct Case {
    http::Header header;
    // Empty means the header is accepted; otherwise this is the exact refusal text.
    std::optional<std::string> refusal;
  };
  // Names are held to a stricter rule than values: an empty value, a space or a colon passes in a
  // value but not in a name. Tab is accepted in a value, while CR, LF, NUL, 0x7F and non-ASCII
  // bytes are refused.
  const std::vector<Case> cases = {
      {{"x-ms-version", "2025-11-05"}, std::nullopt},
      {{"Content-Type", ""}, std::nullopt},
      {{"X", "tab\tand space ~"}, std::nullopt},
      {{"x-ms-copy-source", "https://a.example/c/b b?sv=1&sig=x%2F"}, std::nullopt},
      {{"X", "a\r\nInjected: yes"}, "invalid HTTP header value"},
      {{"X", "a\n"}, "invalid HTTP header value"},
      {{"X", std::string("\0", 1)}, "invalid HTTP header value"},
      {{"X", "\x7f"}, "invalid HTTP header value"},
      {{"X", "\xC3\xA9"}, "invalid HTTP header value"},
      {{"", "v"}, "invalid HTTP header name"},
      {{"a b", "v"}, "invalid HTTP header name"},
      {{"a:b", "v"}, "invalid HTTP header name"},
      {{"a\r\nb", "v"}, "invalid HTTP header name"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(http::check_header(c.header), c.refusal) << c.header.name << ": " << c.header.value;
  }
}

TEST(Methods, NamesRoundTrip) {
  // The list is written by hand, so a new enumerator is covered only once it is added here.
  for (auto method :
       {http::Method::kGet, http::Method::kHead, http::Method::kPost, http::Method::kPut,
        http::Method::kPatch, http::Method::kDelete, http::Method::kOptions}) {
    EXPECT_EQ(http::parse_method(http::method_name(method)), method);
  }
  // Matching is case-sensitive, and an unlisted method gives an empty result rather than a
  // default.
  EXPECT_EQ(http::parse_method("get"), std::nullopt);
  EXPECT_EQ(http::parse_method("CONNECT"), std::nullopt);
  EXPECT_EQ(http::method_name(http::Method::kDelete), "DELETE");
}

TEST(StatusLine, ReasonPhrasesAndFallback) {
  EXPECT_EQ(http::status_line(404, "<unknown status code>"), "404 Not Found");
  // A code without a known phrase keeps its number and takes the caller's fallback text, while
  // reason_phrase answers such a code with an empty string.
  EXPECT_EQ(http::status_line(299, "<unknown status code>"), "299 <unknown status code>");
  EXPECT_EQ(http::status_line(499, "Unknown"), "499 Unknown");
  EXPECT_EQ(http::reason_phrase(409), "Conflict");
  EXPECT_EQ(http::reason_phrase(0), "");
}

// The fake that other subsystems' tests use in place of the client: it must answer in order,
// record what was sent and refuse what the real client refuses.
TEST(FakeHttpClient, AnswersInOrderRecordsAndRefusesLikeTheClient) {
  test_support::FakeHttpClient fake;
  fake.queue(test_support::FakeHttpClient::response(201, "first"));
  fake.answer_always(test_support::FakeHttpClient::response(404, "rest"));
  http::Request request;
  request.url = *url::parse_url("https://a.example/x?sig=1");
  EXPECT_EQ(fake.send(request)->body, "first");
  // The queue is used up by the first send, so the standing answer takes over. Its status text
  // follows from the code 404.
  EXPECT_EQ(fake.send(request)->status_text, "Not Found");
  request.headers = {{"X", "a\r\nb"}};
  auto refused = fake.send(request);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, http::ErrorKind::kRefused);
  // Three sends but two records: a refused request is not recorded. The fatal check also keeps the
  // index below from reading an empty list.
  ASSERT_EQ(fake.requests().size(), 2u);
  EXPECT_EQ(fake.requests()[0].url.href(), "https://a.example/x?sig=1");
}

}  // namespace
}  // namespace corvanel
