// The backend request library's own rules: the rate limit, the BackendResponse text, the
// multipart body. Requests over the network are in tests/net.
#include "backend_api/backend_api.h"

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/base.h"

namespace corvanel::backend_api {
namespace {

const std::string kAccepted = "accepted";

std::string outcome(const std::expected<void, std::string>& result) {
  return result ? kAccepted : result.error();
}

TEST(RateLimit, IntervalsPerOperation) {
  struct Case {
    std::string operation;
    std::uint64_t interval;
  };
  const std::vector<Case> cases = {
      {"file_operation", 20},
      {"backend_api_request", 50},
      {"token_operation", 100},
      {"anything_else", 100},
      {"", 100},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(minimum_interval_ms(c.operation), c.interval) << c.operation;
    // The boundary, seen through a tracker: one millisecond short is refused with 1 ms to wait,
    // exactly the interval passes.
    RateLimitTracker tracker;
    const std::uint64_t t0 = 1'000'000;
    EXPECT_EQ(outcome(tracker.rate_limit_check(c.operation, t0)), kAccepted);
    EXPECT_EQ(outcome(tracker.rate_limit_check(c.operation, t0 + c.interval - 1)),
              rate_limited_text(c.operation, 1))
        << c.operation;
    EXPECT_EQ(outcome(tracker.rate_limit_check(c.operation, t0 + c.interval)), kAccepted)
        << c.operation;
  }
}

TEST(RateLimit, RefusalText) {
  EXPECT_EQ(rate_limited_text("backend_api_request", 40),
            "Rate limited: backend_api_request - please wait 40ms before retrying");
}

TEST(RateLimit, Sequences) {
  struct Step {
    std::string operation;
    std::uint64_t now;
    std::string expected;  // kAccepted or the wait in the refusal
  };
  struct Case {
    std::string label;
    std::vector<Step> steps;
  };
  const std::string op = "backend_api_request";
  const std::vector<Case> cases = {
      {"refusal does not move the window",
       {{op, 0, kAccepted}, {op, 10, rate_limited_text(op, 40)}, {op, 50, kAccepted}}},
      {"same instant", {{op, 7, kAccepted}, {op, 7, rate_limited_text(op, 50)}}},
      {"operations have their own slots",
       {{op, 100, kAccepted},
        {"file_operation", 101, kAccepted},
        {"file_operation", 110, rate_limited_text("file_operation", 11)},
        {op, 120, rate_limited_text(op, 30)}}},
      {"clock went backwards passes",
       {{op, 5'000, kAccepted}, {op, 1'000, kAccepted}, {op, 1'010, rate_limited_text(op, 40)}}},
      {"time zero is a real time", {{op, 0, kAccepted}, {op, 49, rate_limited_text(op, 1)}}},
  };
  for (const Case& c : cases) {
    RateLimitTracker tracker;
    for (const Step& step : c.steps) {
      EXPECT_EQ(outcome(tracker.rate_limit_check(step.operation, step.now)), step.expected)
          << c.label << " at " << step.now;
    }
  }
}

TEST(RateLimit, ManyThreadsOneWindowExactlyOnePasses) {
  constexpr int kThreads = 32;
  for (const std::string operation : {"backend_api_request", "file_operation", "other"}) {
    RateLimitTracker tracker;
    std::atomic<int> accepted{0};
    std::barrier start(kThreads);
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&] {
        start.arrive_and_wait();
        // All at one instant (injected times that differ would count as a clock going back
        // for whichever thread takes the lock later with an earlier time).
        if (tracker.rate_limit_check(operation, 10'000)) ++accepted;
      });
    }
    threads.clear();
    EXPECT_EQ(accepted.load(), 1) << operation;
  }
}

TEST(RateLimit, WallClockOverloadUsesTheRealClock) {
  RateLimitTracker tracker;
  const std::uint64_t before = wall_clock_ms();
  ASSERT_TRUE(tracker.rate_limit_check("token_operation"));
  // Taken right after with the wall clock: refused unless 100 ms went by in between.
  const auto second = tracker.rate_limit_check("token_operation", before + 1);
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().starts_with("Rate limited: token_operation - please wait "));
  EXPECT_GT(before, 1'600'000'000'000u);  // after 2020: milliseconds, not seconds
}

TEST(ReasonPhrase, Table) {
  const std::vector<std::pair<int, std::string>> cases = {
      {200, "OK"},
      {201, "Created"},
      {204, "No Content"},
      {404, "Not Found"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {500, "Internal Server Error"},
      {503, "Service Unavailable"},
      {299, "Unknown"},
      {599, "Unknown"},
      {0, "Unknown"},
      {419, "Unknown"},
  };
  for (const auto& [status, phrase] : cases) EXPECT_EQ(reason_phrase(status), phrase) << status;
}

TEST(DecodeBody, Charsets) {
  struct Case {
    std::string label;
    std::string body;
    std::string content_type;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"no content type is UTF-8", "caf\xc3\xa9", "", "caf\xc3\xa9"},
      {"latin-1", "caf\xe9", "text/plain; charset=iso-8859-1", "caf\xc3\xa9"},
      {"quoted upper-case label", "caf\xe9", "text/plain;CHARSET=\"ISO-8859-1\"", "caf\xc3\xa9"},
      {"charset among other parameters", "\xe9", "text/plain; format=flowed; charset=latin1",
       "\xc3\xa9"},
      {"invalid UTF-8 replaced",
       "a\xff"
       "b",
       "application/json",
       "a\xef\xbf\xbd"
       "b"},
      {"utf-8 label with invalid byte", "\xc3", "text/plain; charset=utf-8", "\xef\xbf\xbd"},
      {"unknown label reads as UTF-8", "caf\xc3\xa9", "text/plain; charset=no-such-set",
       "caf\xc3\xa9"},
      {"undecodable in a legacy set", "a\x81 z", "text/plain; charset=shift_jis",
       "a\xef\xbf\xbd z"},
      {"utf-16le", std::string("h\0i\0", 4), "text/plain; charset=utf-16le", "hi"},
      {"body ends inside a character", std::string("h\0i", 3), "text/plain; charset=utf-16le",
       "h\xef\xbf\xbd"},
      {"empty", "", "text/plain; charset=iso-8859-1", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_body(c.body, c.content_type), c.expected) << c.label;
  }
}

struct ResponseCase {
  std::string label;
  RawResponse response;
  bool success;
  std::string expected;
};

TEST(BackendResponseText, Table) {
  const std::vector<ResponseCase> cases = {
      {"members re-sorted",
       {200, {}, R"({"b":1,"a":2})"},
       true,
       R"({"body":{"a":2,"b":1},"headers":{},"status":200,"statusText":"OK"})"},
      {"empty body",
       {200, {}, ""},
       true,
       R"({"body":"","headers":{},"status":200,"statusText":"OK"})"},
      {"plain text",
       {201, {}, "text"},
       true,
       R"({"body":"text","headers":{},"status":201,"statusText":"Created"})"},
      {"a number",
       {299, {}, "123"},
       true,
       R"({"body":123,"headers":{},"status":299,"statusText":"Unknown"})"},
      {"whitespace around JSON",
       {200, {}, " [1, {\"y\":null,\"x\":true}]\n"},
       true,
       R"({"body":[1,{"x":true,"y":null}],"headers":{},"status":200,"statusText":"OK"})"},
      {"two values are text",
       {200, {}, "{} {}"},
       true,
       R"({"body":"{} {}","headers":{},"status":200,"statusText":"OK"})"},
      {"404 object is an error",
       {404, {}, R"({"detail":"missing"})"},
       false,
       R"({"body":{"detail":"missing"},"headers":{},"status":404,"statusText":"Not Found"})"},
      {"428",
       {428, {}, ""},
       false,
       R"({"body":"","headers":{},"status":428,"statusText":"Precondition Required"})"},
      {"429",
       {429, {}, "slow down"},
       false,
       R"({"body":"slow down","headers":{},"status":429,"statusText":"Too Many Requests"})"},
      {"599",
       {599, {}, ""},
       false,
       R"({"body":"","headers":{},"status":599,"statusText":"Unknown"})"},
      {"199 is not success",
       {199, {}, ""},
       false,
       R"({"body":"","headers":{},"status":199,"statusText":"Unknown"})"},
      {"300 is not success",
       {300, {}, ""},
       false,
       R"({"body":"","headers":{},"status":300,"statusText":"Multiple Choices"})"},
      {"headers: last wins, lower case, sorted, non-ASCII dropped",
       {200,
        {{"X-A", "1"},
         {"x-a", "2"},
         {"Zeta", "z"},
         {"X-Accent", "caf\xc3\xa9"},
         {"X-B", "kept"},
         {"x-b", "d\xc3\xa9j\xc3\xa0"},
         {"X-Tab", "a\tb"},
         {"X-Ctl", "a\x01"}},
        ""},
       true,
       R"({"body":"","headers":{"x-a":"2","x-b":"kept","x-tab":"a\tb","zeta":"z"},)"
       R"("status":200,"statusText":"OK"})"},
      {"latin-1 JSON body",
       {200, {{"Content-Type", "application/json; charset=ISO-8859-1"}}, "{\"n\":\"caf\xe9\"}"},
       true,
       "{\"body\":{\"n\":\"caf\xc3\xa9\"},\"headers\":{\"content-type\":\"application/json; "
       "charset=ISO-8859-1\"},\"status\":200,\"statusText\":\"OK\"}"},
      {"invalid UTF-8 text",
       {200, {}, "a\xff"},
       true,
       "{\"body\":\"a\xef\xbf\xbd\",\"headers\":{},\"status\":200,\"statusText\":\"OK\"}"},
      {"big integer keeps its value",
       {200, {}, "18446744073709551615"},
       true,
       R"({"body":18446744073709551615,"headers":{},"status":200,"statusText":"OK"})"},
  };
  for (const ResponseCase& c : cases) {
    const auto result = backend_response(c.response);
    EXPECT_EQ(result.has_value(), c.success) << c.label;
    EXPECT_EQ(result ? *result : result.error(), c.expected) << c.label;
  }
}

TEST(BackendResponseText, DeepNestingStaysText) {
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  const auto result = backend_response({200, {}, deep});
  ASSERT_TRUE(result);
  const Json parsed = Json::parse(*result);
  ASSERT_TRUE(parsed["body"].is_string());
  EXPECT_EQ(parsed["body"].get<std::string>(), deep);
  // Moderate nesting is still a value.
  const std::string nested = std::string(100, '[') + std::string(100, ']');
  EXPECT_TRUE(Json::parse(*backend_response({200, {}, nested}))["body"].is_array());
}

TEST(PartContentType, Table) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a.png", "image/png"},
      {"shot.PNG", "application/octet-stream"},
      {"design.jpeg", "image/jpeg"},
      {"b.jpg", "image/jpeg"},
      {"c.gif", "image/gif"},
      {"d.webp", "image/webp"},
      {"a.svg", "image/svg+xml"},
      {".png", "image/png"},
      {"x", "application/octet-stream"},
      {"png", "application/octet-stream"},
      {"", "application/octet-stream"},
      {"a.png.txt", "application/octet-stream"},
      {"a.JPEG", "application/octet-stream"},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(part_content_type(name), type) << name;
}

TEST(Multipart, BodyBytes) {
  const std::string png("\x89PNG\r\n\x1a\n\0\xff", 10);
  const std::vector<FilePart> parts{
      {"expected", "design.jpeg", "image/jpeg", "JPEG"},
      {"delivered", "sh\"o\r\nt.png", "image/png", png},
  };
  const std::string expected =
      "--BOUND\r\n"
      "Content-Disposition: form-data; name=\"expected\"; filename=\"design.jpeg\"\r\n"
      "Content-Type: image/jpeg\r\n\r\n"
      "JPEG\r\n"
      "--BOUND\r\n"
      "Content-Disposition: form-data; name=\"delivered\"; filename=\"sh%22o%0D%0At.png\"\r\n"
      "Content-Type: image/png\r\n\r\n" +
      png +
      "\r\n"
      "--BOUND--\r\n";
  EXPECT_EQ(encode_multipart(parts, "BOUND"), expected);
}

TEST(Multipart, BoundaryAvoidsContentAndVaries) {
  const std::string a = make_boundary({});
  const std::string b = make_boundary({});
  EXPECT_NE(a, b);
  EXPECT_GE(a.size(), 30u);
  EXPECT_LE(a.size(), 70u);  // RFC 2046 limit
  const std::string content = "x" + a + "y";
  // A content that holds a boundary would end its part early; a fresh one never equals it.
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(content.contains(make_boundary({content})));
}

}  // namespace
}  // namespace corvanel::backend_api
