// The backend request commands against loopback servers that answer with exact bytes and keep
// every request they receive.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "backend_api/backend_api.h"
#include "base/base.h"
#include "http/http.h"
#include "support/loopback_server.h"
#include "support/raw_http_server.h"

namespace corvanel::backend_api {
namespace {

using test_support::RawHttpServer;
using test_support::RawRequest;

// A whole response: status line with `reason`, the header lines, Content-Length and the body.
std::string raw_response(int status, std::string_view reason,
                         const std::vector<std::string>& header_lines, std::string_view body) {
  std::string text = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  for (const std::string& line : header_lines) text += line + "\r\n";
  // Both headers reappear in the JSON that the tests expect: the body {"ok":true}, for example,
  // gives a content-length of 11.
  text += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  text += body;
  return text;
}

// Cuts the head at its first CR LF; a head without one is returned whole.
std::string request_line(const RawRequest& request) {
  return request.head.substr(0, request.head.find("\r\n"));
}

// The value of the first header line called `name` (any letter case), or absent.
std::optional<std::string> header(const RawRequest& request, std::string_view name) {
  // std::tolower is undefined for negative values other than EOF, and a byte such as 0xC3 is
  // negative where char is signed, hence the cast to unsigned char.
  const auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  // The colon is part of the match, so asking for "Content" does not find "Content-Type: ...".
  const std::string wanted = lower(std::string(name)) + ":";
  // Starts at the end of the request line, so that line is never taken for a header.
  std::size_t start = request.head.find("\r\n");
  while (start != std::string::npos && start + 2 < request.head.size()) {
    start += 2;
    // Without a closing CR LF, `end` is npos: substr then takes the rest of the head, and the loop
    // stops after this line.
    const std::size_t end = request.head.find("\r\n", start);
    const std::string line = request.head.substr(start, end - start);
    if (lower(line).starts_with(wanted)) {
      // A header that is there but has no value gives an empty string, which keeps it apart from
      // an absent one.
      const std::size_t value = line.find_first_not_of(" \t", wanted.size());
      return value == std::string::npos ? std::string() : line.substr(value);
    }
    start = end;
  }
  return std::nullopt;
}

// Reaches the same server under a host name of the caller's choice, which the redirect test uses
// to make it count as another host.
std::string origin_on(const RawHttpServer& server, std::string_view host) {
  return "http://" + std::string(host) + ":" + std::to_string(server.port());
}

// The hosts of the refusal cases, example.com and evil.com, match none of these names; adding them
// here would change what those cases expect.
const settings::UrlRules kRules{".blob.test", ".gateway.test", ".login.test", "login.test", ""};

// Every call gets its own window on a clock that moves a second per reading, so only the tests
// of the rate limit see it.
Dependencies fresh_deps() {
  Dependencies deps;
  deps.url_rules = kRules;
  deps.tracker = std::make_shared<RateLimitTracker>();
  deps.exchange = make_http_exchange(http::make_client());
  // An atomic cannot be copied, so the clock holds it by shared pointer, and copies of the clock
  // go on counting from the same value.
  auto ticks = std::make_shared<std::atomic<std::uint64_t>>(1'000'000);
  // Readings run 1000000, 1001000, 1002000 and so on. The rate limit test shows a window of 50, so
  // steps of 1000 always fall outside it.
  deps.clock = [ticks] { return ticks->fetch_add(1'000); };
  return deps;
}

std::string ok_json(std::string_view body) {
  return raw_response(200, "OK", {"Content-Type: application/json"}, body);
}

// Gives the text of either outcome, so one comparison covers both; on a mismatch the failure
// output shows the error itself.
std::string text_of(const std::expected<std::string, std::string>& result) {
  return result ? *result : result.error();
}

// Sends each method to a server of its own, so exactly one request must have arrived there.
// Methods written in lower or mixed case have to go out in capitals, and the path and query must
// arrive unchanged.
TEST(BackendRequest, Methods) {
  struct Case {
    std::string method;
    std::optional<std::string> body;
    std::string request_line_method;
  };
  const std::vector<Case> cases = {
      {"GET", std::nullopt, "GET"},    {"get", std::nullopt, "GET"},
      {"post", "{\"a\":1}", "POST"},   {"PUT", "x", "PUT"},
      {"Patch", "{}", "PATCH"},        {"delete", std::nullopt, "DELETE"},
      {"GET", "sent with GET", "GET"}, {"POST", std::nullopt, "POST"},
  };
  const Dependencies deps = fresh_deps();
  for (const Case& c : cases) {
    RawHttpServer server(ok_json(R"({"ok":true})"));
    const auto result = backend_api_request(deps, c.method, server.origin() + "/v1/items?x=1",
                                            {{"Authorization", "Bearer t0k"}}, c.body);
    // The answer is one JSON text with its members in alphabetical order at both levels, so the
    // whole string can be compared.
    EXPECT_EQ(text_of(result),
              R"({"body":{"ok":true},"headers":{"connection":"close","content-length":"11",)"
              R"("content-type":"application/json"},"status":200,"statusText":"OK"})")
        << c.method;
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u) << c.method;
    const RawRequest& got = requests[0];
    EXPECT_EQ(request_line(got), c.request_line_method + " /v1/items?x=1 HTTP/1.1") << c.method;
    // The body goes out whatever the method: the GET case with "sent with GET" must deliver those
    // 13 bytes.
    EXPECT_EQ(got.body, c.body.value_or("")) << c.method;
    EXPECT_EQ(header(got, "Authorization"), "Bearer t0k") << c.method;
    // Nothing of the command's own: no Content-Type for a body, no Expect.
    EXPECT_EQ(header(got, "Content-Type"), std::nullopt) << c.method;
    EXPECT_EQ(header(got, "Expect"), std::nullopt) << c.method;
    // Content-Length is checked only for cases with a body; for the others the test leaves open
    // whether the header is sent.
    if (c.body) {
      EXPECT_EQ(header(got, "Content-Length"), std::to_string(c.body->size())) << c.method;
    }
  }
}

// Each case must fail with its own message and leave the server without a request. The method
// cases expect the caller's spelling in the message, so "head" is not turned into "HEAD" there.
TEST(BackendRequest, RefusedBeforeSending) {
  struct Case {
    std::string label;
    std::string method;
    std::string url_path;  // appended to the server's origin unless it holds "://"
    Headers headers;
    std::string expected;  // the whole error, or its start when it ends with "…"
  };
  // Written out as it stands, the value "a\r\nHost: evil" would end its header line and start a
  // second one. The NUL case gives its length, 3, because the string would otherwise end before
  // the NUL.
  const std::vector<Case> cases = {
      {"HEAD", "HEAD", "/", {}, "Unsupported HTTP method: HEAD"},
      {"head keeps its case", "head", "/", {}, "Unsupported HTTP method: head"},
      {"OPTIONS", "OPTIONS", "/", {}, "Unsupported HTTP method: OPTIONS"},
      {"empty method", "", "/", {}, "Unsupported HTTP method: "},
      {"CR LF in a value", "GET", "/", {{"X-A", "a\r\nHost: evil"}}, "Network error: …"},
      {"LF in a value", "GET", "/", {{"X-A", "a\nb"}}, "Network error: …"},
      {"NUL in a value", "GET", "/", {{"X-A", std::string("a\0b", 3)}}, "Network error: …"},
      {"CR LF in a name", "GET", "/", {{"X-A\r\nHost", "b"}}, "Network error: …"},
      {"space in a name", "GET", "/", {{"X A", "b"}}, "Network error: …"},
      {"non-ASCII value", "GET", "/", {{"X-A", "caf\xc3\xa9"}}, "Network error: …"},
      {"gopher on loopback", "GET", "gopher://localhost:{port}/", {}, "Network error: …"},
      {"plain http elsewhere", "GET", "http://example.com/", {}, "URL must use HTTPS"},
      {"https elsewhere",
       "GET",
       "https://evil.com/x",
       {},
       "Backend URL domain not allowed: evil.com"},
      {"not a URL", "GET", "::", {}, "Invalid URL format"},
  };
  const Dependencies deps = fresh_deps();
  for (const Case& c : cases) {
    RawHttpServer server(ok_json("{}"));
    // Any colon marks a complete URL, so "::" reaches the command unchanged, while "/" becomes the
    // server's origin followed by "/".
    std::string url = c.url_path.contains(":") ? c.url_path : server.origin() + c.url_path;
    if (const auto at = url.find("{port}"); at != std::string::npos) {
      // The 6 is the length of "{port}". The port is known only once this case's server exists, so
      // it cannot stand in the table.
      url.replace(at, 6, std::to_string(server.port()));
    }
    const auto result = backend_api_request(deps, c.method, url, c.headers, "body");
    ASSERT_FALSE(result) << c.label;
    if (c.expected.ends_with("…")) {
      // The ellipsis takes three bytes in UTF-8, so removing 3 turns "Network error: …" into the
      // prefix "Network error: ".
      const std::string start = c.expected.substr(0, c.expected.size() - 3);
      EXPECT_TRUE(result.error().starts_with(start)) << c.label << ": " << result.error();
      // The refused header value holds "evil"; the message must not repeat what the caller passed
      // in.
      EXPECT_EQ(result.error().find("evil"), std::string::npos) << c.label;
    } else {
      EXPECT_EQ(result.error(), c.expected) << c.label;
    }
    // An error alone could also come from a request that failed after it was sent; the empty list
    // shows that nothing arrived.
    EXPECT_TRUE(server.requests().empty()) << c.label;
  }
}

// A 2xx status comes back as the value and the other statuses here as the error, both in the same
// JSON form, so callers can read the status and body of a failure too.
TEST(BackendRequest, ResponsesAsValueAndAsError) {
  struct Case {
    std::string label;
    std::string answer;
    bool success;
    std::string expected;
  };
  // The status text follows the code and not the server's reason: 404 "Nope" becomes "Not Found",
  // and 599 becomes "Unknown". Header names are lower-cased, the last of two X-A lines wins, and
  // the non-ASCII X-Name is left out. Latin-1 "caf\xe9" is converted to UTF-8, yet content-length
  // stays 4, the size on the wire. The invalid byte 0xff becomes U+FFFD.
  const std::vector<Case> cases = {
      {"members re-sorted", raw_response(200, "OK", {}, R"({"b":1,"a":2})"), true,
       R"({"body":{"a":2,"b":1},"headers":{"connection":"close","content-length":"13"},)"
       R"("status":200,"statusText":"OK"})"},
      {"empty 201", raw_response(201, "Created", {}, ""), true,
       R"({"body":"","headers":{"connection":"close","content-length":"0"},"status":201,)"
       R"("statusText":"Created"})"},
      {"404 with detail", raw_response(404, "Nope", {}, R"({"detail":"no such frame"})"), false,
       R"({"body":{"detail":"no such frame"},"headers":{"connection":"close",)"
       R"("content-length":"26"},"status":404,"statusText":"Not Found"})"},
      {"428", raw_response(428, "X", {}, "need"), false,
       R"({"body":"need","headers":{"connection":"close","content-length":"4"},"status":428,)"
       R"("statusText":"Precondition Required"})"},
      {"429", raw_response(429, "X", {"Retry-After: 3"}, ""), false,
       R"({"body":"","headers":{"connection":"close","content-length":"0","retry-after":"3"},)"
       R"("status":429,"statusText":"Too Many Requests"})"},
      {"500 text", raw_response(500, "Oops", {}, "<html>"), false,
       R"({"body":"<html>","headers":{"connection":"close","content-length":"6"},"status":500,)"
       R"("statusText":"Internal Server Error"})"},
      {"599", raw_response(599, "Whatever", {}, ""), false,
       R"({"body":"","headers":{"connection":"close","content-length":"0"},"status":599,)"
       R"("statusText":"Unknown"})"},
      {"repeated and non-ASCII headers",
       raw_response(200, "OK", {"X-A: 1", "X-A: 2", "X-Name: caf\xc3\xa9", "MiXed: v"}, "t"), true,
       R"({"body":"t","headers":{"connection":"close","content-length":"1","mixed":"v",)"
       R"("x-a":"2"},"status":200,"statusText":"OK"})"},
      {"latin-1 text",
       raw_response(200, "OK", {"Content-Type: text/plain; charset=iso-8859-1"}, "caf\xe9"), true,
       "{\"body\":\"caf\xc3\xa9\",\"headers\":{\"connection\":\"close\",\"content-length\":\"4\","
       "\"content-type\":\"text/plain; "
       "charset=iso-8859-1\"},\"status\":200,\"statusText\":\"OK\"}"},
      {"invalid UTF-8", raw_response(200, "OK", {}, "a\xff"), true,
       "{\"body\":\"a\xef\xbf\xbd\",\"headers\":{\"connection\":\"close\",\"content-length\":\"2\"}"
       ","
       "\"status\":200,\"statusText\":\"OK\"}"},
  };
  // The cases share one tracker; only the clock's steps keep a case from being refused because of
  // the one before it.
  const Dependencies deps = fresh_deps();
  for (const Case& c : cases) {
    RawHttpServer server(c.answer);
    const auto result = backend_api_request(deps, "GET", server.origin() + "/", {}, std::nullopt);
    EXPECT_EQ(result.has_value(), c.success) << c.label;
    EXPECT_EQ(text_of(result), c.expected) << c.label;
  }
}

TEST(BackendRequest, MultipartBodyByteForByte) {
  RawHttpServer server(ok_json(R"({"score":1})"));
  // The bytes include CR LF, a NUL and trailing dashes, which would be damaged if the files were
  // handled as text or C strings, or if dashes alone were taken for a boundary.
  const std::vector<std::uint8_t> shot{0x89, 'P', 'N', 'G', '\r', '\n', 0x00, 0xff};
  const std::vector<std::uint8_t> design{0xff, 0xd8, 0xff, 0xe0, '-', '-'};
  const auto result = backend_api_multipart_request(
      fresh_deps(), server.origin() + "/compare",
      {{"content-TYPE", "application/json"}, {"Authorization", "Bearer t0k"}}, shot, "shot.PNG",
      design, "design.jpeg");
  ASSERT_TRUE(result) << result.error();
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const RawRequest& got = requests[0];
  EXPECT_EQ(request_line(got), "POST /compare HTTP/1.1");
  EXPECT_EQ(header(got, "Authorization"), "Bearer t0k");
  const std::string content_type = header(got, "Content-Type").value_or("");
  const std::string prefix = "multipart/form-data; boundary=";
  ASSERT_TRUE(content_type.starts_with(prefix)) << content_type;
  // The command picks the boundary, so the test reads it from the header and builds the expected
  // body around it.
  const std::string boundary = content_type.substr(prefix.size());
  ASSERT_FALSE(boundary.empty());
  // Only the form's own Content-Type went out.
  EXPECT_EQ(got.head.find("application/json"), std::string::npos) << got.head;
  // The first file goes out as "expected" and the second as "delivered". "shot.PNG" is sent as
  // application/octet-stream and "design.jpeg" as image/jpeg. The strings are built from iterator
  // ranges, which keeps the NUL in the first file.
  const std::string expected =
      "--" + boundary +
      "\r\nContent-Disposition: form-data; name=\"expected\"; filename=\"shot.PNG\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\n" +
      std::string(shot.begin(), shot.end()) + "\r\n--" + boundary +
      "\r\nContent-Disposition: form-data; name=\"delivered\"; filename=\"design.jpeg\"\r\n"
      "Content-Type: image/jpeg\r\n\r\n" +
      std::string(design.begin(), design.end()) + "\r\n--" + boundary + "--\r\n";
  EXPECT_EQ(got.body, expected);
}

// A failed upload must give the same JSON as a failed plain request, with the standard text for
// 422 in place of the server's "X".
TEST(BackendRequest, MultipartErrorsHaveTheSameForm) {
  RawHttpServer server(raw_response(422, "X", {}, R"({"detail":[{"msg":"bad image"}]})"));
  const auto result = backend_api_multipart_request(fresh_deps(), server.origin() + "/compare", {},
                                                    {1}, "a.png", {2}, "b.png");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            R"({"body":{"detail":[{"msg":"bad image"}]},"headers":{"connection":"close",)"
            R"("content-length":"32"},"status":422,"statusText":"Unprocessable Entity"})");
}

TEST(BackendRequest, RateLimitSharedByBothCommandsOnAnInjectedClock) {
  RawHttpServer server(ok_json("{}"));
  Dependencies deps = fresh_deps();
  // The test and the clock share this number, so setting it before a step fixes the time that the
  // command reads.
  auto now = std::make_shared<std::uint64_t>(0);
  deps.clock = [now] { return *now; };
  const std::string url = server.origin() + "/";
  struct Step {
    std::uint64_t at;
    std::string kind;      // json, multipart, bad-url
    std::string expected;  // "ok" or the error
  };
  // The text names backend_api_request even for the refused multipart step, since both commands
  // count against one window.
  const auto limited = [](std::uint64_t wait) {
    return rate_limited_text("backend_api_request", wait);
  };
  // An accepted call blocks the next 50. After the call at 0, time 10 has 40 left to wait and time
  // 20 has 30. The call at 50 passes and holds the window until 100, when the bad URL takes the
  // slot. So 110 must wait 40, until 150, where the last call passes.
  const std::vector<Step> steps = {
      {0, "json", "ok"},
      {10, "json", limited(40)},
      {20, "multipart", limited(30)},
      {50, "json", "ok"},  // the refusals did not move the window
      {100, "bad-url", "URL must use HTTPS"},
      {110, "json", limited(40)},  // the refused URL still took the slot
      {150, "multipart", "ok"},
  };
  std::size_t sent = 0;
  for (const Step& step : steps) {
    *now = step.at;
    std::expected<std::string, std::string> result;
    if (step.kind == "multipart") {
      result = backend_api_multipart_request(deps, url, {}, {1}, "a.png", {2}, "b.png");
    } else {
      result = backend_api_request(
          deps, "GET", step.kind == "bad-url" ? "http://example.com/" : url, {}, std::nullopt);
    }
    if (step.expected == "ok") {
      EXPECT_TRUE(result) << step.at << ": " << text_of(result);
      ++sent;
    } else {
      EXPECT_EQ(text_of(result), step.expected) << step.at;
    }
  }
  // The steps at 0, 50 and 150 count as sent, so the server must hold 3 requests; a refused step
  // that still went out would raise that number.
  EXPECT_EQ(server.requests().size(), sent);
}

TEST(BackendRequest, TransportFailures) {
  Dependencies deps = fresh_deps();
  // A port that was free a moment ago: nothing listens there.
  int closed_port = 0;
  {
    // The inner scope ends the server's life before the call below, and only its port number is
    // kept.
    RawHttpServer gone;
    closed_port = gone.port();
  }
  const auto refused = backend_api_request(
      deps, "GET", "http://127.0.0.1:" + std::to_string(closed_port) + "/x?sig=secret", {},
      std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Network error: ")) << refused.error();
  // The URL carries sig=secret in its query. The error text must not repeat it, as such a message
  // may end up in a log or on screen.
  EXPECT_EQ(refused.error().find("secret"), std::string::npos) << refused.error();

  // The limit is 300 ms and the handler sleeps 1500 ms, so the call must give up long before an
  // answer exists.
  deps.total_timeout = std::chrono::milliseconds(300);
  test_support::LoopbackServer stalled;
  stalled.server().Get("/", [](const httplib::Request&, httplib::Response& response) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1'500));
    response.set_content("{}", "application/json");
  });
  ASSERT_TRUE(stalled.start());
  const auto timed_out = backend_api_request(deps, "GET", stalled.origin() + "/", {}, std::nullopt);
  ASSERT_FALSE(timed_out);
  EXPECT_TRUE(timed_out.error().starts_with("Network error: ")) << timed_out.error();
}

// Follows a 307 from one server to another and checks what each of them received.
TEST(BackendRequest, RedirectToAnotherHostDropsAuthorization) {
  // The landing server has to exist first, because its port goes into the Location header of the
  // other one.
  RawHttpServer landing(ok_json(R"({"landed":true})"));
  const std::string target = origin_on(landing, "localhost") + "/landed";
  RawHttpServer first(raw_response(307, "Temporary Redirect", {"Location: " + target}, ""));
  const auto result =
      backend_api_request(fresh_deps(), "GET", first.origin() + "/start",
                          {{"Authorization", "Bearer t0k"}, {"X-Trace", "1"}}, std::nullopt);
  ASSERT_TRUE(result) << result.error();
  EXPECT_NE(result->find(R"("body":{"landed":true})"), std::string::npos) << *result;
  ASSERT_EQ(first.requests().size(), 1u);
  // The first host still gets the token. Without this check, a command that never sent
  // Authorization would pass the test as well.
  EXPECT_EQ(header(first.requests()[0], "Authorization"), "Bearer t0k");
  const auto landed = landing.requests();
  ASSERT_EQ(landed.size(), 1u);
  EXPECT_EQ(request_line(landed[0]), "GET /landed HTTP/1.1");
  EXPECT_EQ(header(landed[0], "Authorization"), std::nullopt);
  // An ordinary header survives the redirect, so only the credential is dropped and not the
  // caller's whole header list.
  EXPECT_EQ(header(landed[0], "X-Trace"), "1");
}

}  // namespace
}  // namespace corvanel::backend_api
