// The libcurl client against local servers on loopback: what goes on the wire, redirects, the
// refusals before sending, error texts and the two trust configurations.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http/http.h"
#include "support/loopback_server.h"
#include "support/raw_http_server.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"
#include "support/text_file.h"

namespace corvanel {
namespace {

using http::ErrorKind;
using http::Method;
using test_support::LoopbackServer;

// What the server saw of one request.
struct Seen {
  std::string method;
  std::string path;
  // Holds the text after the first question mark, without the mark itself. It is empty both for
  // "/a" and for "/a?", so it can't tell those two apart.
  std::string query;
  std::vector<http::Header> headers;  // without cpp-httplib's own pseudo headers
  std::string body;

  // Compares names without regard to case and returns the first match, so a repeated header shows
  // only its first value. An absent header gives nullopt, while one sent with no value gives an
  // empty string; the tests rely on that difference.
  std::optional<std::string> header(std::string_view name) const {
    for (const auto& h : headers) {
      if (strcasecmp(h.name.c_str(), std::string(name).c_str()) == 0) return h.value;
    }
    return std::nullopt;
  }
};

// A server that records each request and answers through `answer`.
class RecordingServer {
 public:
  using Answer = std::function<void(const httplib::Request&, httplib::Response&)>;

  // Registers one handler for every path and starts listening before the constructor returns, so a
  // test can send at once. The handler keeps `this`, which ties it to this object's address. HEAD
  // needs no route of its own because cpp-httplib serves it through the GET handlers. The start is
  // checked with EXPECT because the ASSERT macros can't be used in a constructor.
  explicit RecordingServer(Answer answer = nullptr) : answer_(std::move(answer)) {
    auto handler = [this](const httplib::Request& request, httplib::Response& response) {
      // Recording comes before answering, so by the time a client holds the response, its request
      // is already in the list.
      record(request);
      // A default-constructed or null std::function tests false, which selects the plain 200
      // "hello" answer.
      if (answer_) {
        answer_(request, response);
      } else {
        response.set_content("hello", "text/plain");
      }
    };
    auto& s = server_.server();
    s.Get(".*", handler);
    s.Post(".*", handler);
    s.Put(".*", handler);
    s.Patch(".*", handler);
    s.Delete(".*", handler);
    s.Options(".*", handler);
    EXPECT_TRUE(server_.start());
  }

  // Joins the tail to the origin as raw text, so the URL parser sees it unchanged. A tail that
  // doesn't parse fails the test but still yields an empty Url, since a non-void function can't
  // use ASSERT.
  url::Url url(std::string_view tail) const {
    auto parsed = url::parse_url(server_.origin() + std::string(tail));
    EXPECT_TRUE(parsed.has_value());
    return parsed.value_or(url::Url{});
  }
  // Returns a copy made under the lock, because the server's threads may append while the test is
  // reading.
  std::vector<Seen> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  LoopbackServer& loopback() { return server_; }

 private:
  // Runs on a server thread. The entry is built first and the lock is held only for the append.
  void record(const httplib::Request& request) {
    Seen seen{request.method, request.path, {}, {}, request.body};
    const auto question = request.target.find('?');
    if (question != std::string::npos) seen.query = request.target.substr(question + 1);
    for (const auto& [name, value] : request.headers) {
      // These entries are added by cpp-httplib and were never on the wire. Left in, they would
      // break the exact header lists that tests compare against.
      if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
          name == "LOCAL_PORT") {
        continue;
      }
      seen.headers.push_back({name, value});
    }
    std::lock_guard lock(mutex_);
    seen_.push_back(std::move(seen));
  }

  Answer answer_;
  mutable std::mutex mutex_;
  std::vector<Seen> seen_;
  // Declared last so that it is destroyed first, while the callback, mutex and list its handlers
  // use still exist.
  LoopbackServer server_;
};

http::Request request_to(url::Url target, Method method = Method::kGet) {
  http::Request request;
  request.method = method;
  request.url = std::move(target);
  return request;
}

// Sorting makes the comparison independent of arrival order. Repeated names are kept, so a header
// sent twice shows up as a mismatch.
std::vector<std::string> header_names(const Seen& seen) {
  std::vector<std::string> names;
  for (const auto& h : seen.headers) names.push_back(h.name);
  std::ranges::sort(names);
  return names;
}

TEST(HttpClient, MethodsBodiesAndTheOnlyDefaultHeaders) {
  struct Case {
    Method method;
    std::optional<std::string> body;
    std::vector<std::string> expected_headers;  // sorted
  };
  // An absent body and an empty one are different requests: PUT with an empty string must announce
  // Content-Length 0, while GET, DELETE and OPTIONS with nullopt must send no length at all. The
  // lists are complete, so an extra default such as User-Agent or a form Content-Type fails the
  // case.
  const std::vector<Case> cases = {
      {Method::kGet, std::nullopt, {"Accept", "Host"}},
      {Method::kDelete, std::nullopt, {"Accept", "Host"}},
      {Method::kPut, std::string(), {"Accept", "Content-Length", "Host"}},
      {Method::kPut, std::string("abc"), {"Accept", "Content-Length", "Host"}},
      {Method::kPost, std::string("x=1&y"), {"Accept", "Content-Length", "Host"}},
      {Method::kPatch, std::string("{}"), {"Accept", "Content-Length", "Host"}},
      {Method::kOptions, std::nullopt, {"Accept", "Host"}},
  };
  RecordingServer server;
  auto client = http::make_client();
  for (const Case& c : cases) {
    auto request = request_to(server.url("/a/b"), c.method);
    request.body = c.body;
    auto response = client->send(request);
    ASSERT_TRUE(response.has_value()) << response.error().message;
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->status_text, "OK");
    EXPECT_EQ(response->body, "hello");
    // One server serves the whole table, and send returns only after the answer, so the last entry
    // belongs to this case.
    const Seen seen = server.seen().back();
    SCOPED_TRACE(seen.method);
    EXPECT_EQ(seen.method, http::method_name(c.method));
    EXPECT_EQ(seen.body, c.body.value_or(""));
    EXPECT_EQ(header_names(seen), c.expected_headers);
    EXPECT_EQ(seen.header("Accept"), "*/*");
    if (c.body) {
      EXPECT_EQ(seen.header("Content-Length"), std::to_string(c.body->size()));
    }
  }
}

TEST(HttpClient, HeadReadsHeadersWithoutBody) {
  RecordingServer server;
  auto client = http::make_client();
  // The server runs its usual "hello" answer for this request, so the content type arrives
  // although the body must stay empty.
  auto response = client->send(request_to(server.url("/h"), Method::kHead));
  ASSERT_TRUE(response.has_value()) << response.error().message;
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "");
  EXPECT_EQ(response->first_header("content-type"), "text/plain");
}

// Compares the head byte for byte, which also fixes the order and spelling of headers. The parsed
// and sorted view from RecordingServer can't show that.
TEST(HttpClient, WireFormOfHeadersAndBodies) {
  struct Case {
    std::string name;
    Method method;
    std::vector<http::Header> headers;
    std::optional<std::string> body;
    std::string expected_head;  // after the Host line
  };
  // 3 * 1024 * 1024 is the 3145728 expected in the table. The size matters because libcurl by
  // default adds "Expect: 100-continue" to large uploads, and the exact comparison would reveal
  // that line.
  const std::string big(3 * 1024 * 1024, 'z');
  // Several rows pin behaviour that libcurl doesn't give by default. It adds a form Content-Type
  // to posted data unless told otherwise, and it reads a custom header written as "Name:" with no
  // value as a request to drop that header, so an empty value needs special handling to go out as
  // "Content-Type:".
  const std::vector<Case> cases = {
      {"GET", Method::kGet, {}, std::nullopt, "Accept: */*\r\n"},
      {"HEAD", Method::kHead, {}, std::nullopt, "Accept: */*\r\n"},
      {"bodiless PUT gets a zero length and no form type",
       Method::kPut,
       {{"x-ms-version", "2025-11-05"}},
       std::string(),
       "Accept: */*\r\nx-ms-version: 2025-11-05\r\nContent-Length: 0\r\n"},
      {"empty header value goes out empty",
       Method::kPut,
       {{"Content-Type", ""}, {"x-ms-blob-type", "BlockBlob"}},
       std::string("abc"),
       "Accept: */*\r\nContent-Type:\r\nx-ms-blob-type: BlockBlob\r\nContent-Length: 3\r\n"},
      {"caller's Accept replaces the default",
       Method::kGet,
       {{"Accept", "application/xml"}},
       std::nullopt,
       "Accept: application/xml\r\n"},
      {"large body without Expect",
       Method::kPut,
       {{"Content-Type", "application/octet-stream"}},
       big,
       "Accept: */*\r\nContent-Type: application/octet-stream\r\nContent-Length: 3145728\r\n"},
      {"DELETE", Method::kDelete, {}, std::nullopt, "Accept: */*\r\n"},
  };
  auto client = http::make_client();
  for (const Case& c : cases) {
    // A fresh server for each case means its request list holds just this request, and its port is
    // the one expected in the Host line.
    test_support::RawHttpServer server;
    auto request = request_to(*url::parse_url(server.origin() + "/c/b?sv=1"), c.method);
    request.headers = c.headers;
    request.body = c.body;
    auto response = client->send(request);
    ASSERT_TRUE(response.has_value()) << c.name << ": " << response.error().message;
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u) << c.name;
    // The expected text runs from the request line to the CRLF of the last header; the blank line
    // that ends the head isn't part of it. The Host line carries the port because it isn't the
    // default one for http.
    const std::string expected =
        std::string(http::method_name(c.method)) +
        " /c/b?sv=1 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n" +
        c.expected_head;
    EXPECT_EQ(seen[0].head, expected) << c.name;
    EXPECT_EQ(seen[0].body, c.body.value_or("")) << c.name;
  }
}

TEST(HttpClient, TheHrefIsWhatGoesOnTheWire) {
  struct Case {
    std::string tail;
    std::string request_target;
  };
  // The rows cover what normalising changes and what it must leave alone. Spaces and non-ASCII
  // bytes are percent-encoded, the fragment is dropped and backslashes become slashes. "%2e%2e"
  // counts as "..", so "/c/x/%2e%2e/y/./z" loses "x" and the single dot and becomes "/c/y/z". An
  // empty query keeps its question mark, later question marks stay in the query, and the malformed
  // "%zz" passes through as written.
  const std::vector<Case> cases = {
      {"/c/a b/\xC3\xA9.png?sv=1&sig=a b#frag", "/c/a%20b/%C3%A9.png?sv=1&sig=a%20b"},
      {"/c/x/%2e%2e/y/./z", "/c/y/z"},
      {"/c/b??sv=1", "/c/b??sv=1"},
      {"/c/b?", "/c/b?"},
      {"/c?restype=container&?sv=1", "/c?restype=container&?sv=1"},
      {"/c/%41%zz", "/c/%41%zz"},
      {"\\c\\b", "/c/b"},
  };
  auto client = http::make_client();
  for (const Case& c : cases) {
    test_support::RawHttpServer server;
    auto target = url::parse_url(server.origin() + c.tail);
    ASSERT_TRUE(target.has_value()) << c.tail;
    ASSERT_TRUE(client->send(request_to(*target)).has_value()) << c.tail;
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    // Matching through "HTTP/1.1" and the line end makes the target exact; a shorter prefix would
    // let extra characters after it go unnoticed.
    EXPECT_TRUE(seen[0].head.starts_with("GET " + c.request_target + " HTTP/1.1\r\n"))
        << c.tail << " sent " << seen[0].head;
  }
}

TEST(HttpClient, RefusesBadHeadersBeforeSending) {
  // The first six rows have a bad value and the last four a bad name. The NUL row passes its
  // length, 3 + 1 + 4 = 8, because a plain C string would end at the NUL and leave the valid value
  // "nul".
  const std::vector<http::Header> bad = {
      {"x-a", "a\r\nInjected: yes"},
      {"x-a", "line\nbreak"},
      {"x-a", "carriage\rreturn"},
      {"x-a", std::string("nul\0byte", 8)},
      {"x-a", "del\x7f"},
      {"x-a", "caf\xc3\xa9"},
      {"bad name", "v"},
      {"", "v"},
      {"x:y", "v"},
      {"x-\xc3\xa9", "v"},
  };
  RecordingServer server;
  auto client = http::make_client();
  for (const auto& header : bad) {
    auto request = request_to(server.url("/x"));
    // A valid header comes first, so the check has to look beyond the first entry, and one bad
    // header must refuse the whole request.
    request.headers = {{"ok", "fine"}, header};
    auto response = client->send(request);
    ASSERT_FALSE(response.has_value()) << header.name;
    EXPECT_EQ(response.error().kind, ErrorKind::kRefused);
    EXPECT_TRUE(response.error().message == "invalid HTTP header value" ||
                response.error().message == "invalid HTTP header name")
        << response.error().message;
  }
  // The errors alone don't show when the refusal happened; the empty list proves that no request
  // reached the server.
  EXPECT_TRUE(server.seen().empty());
}

TEST(HttpClient, StatusLinesUseTheStandardPhrase) {
  struct Case {
    int status;
    bool success;
    std::string text;
    std::string line;
  };
  // 299 and 300 sit on either side of the success limit. 299 and 499 have no standard phrase, so
  // status_text is empty and status_line uses the fallback text passed to it.
  const std::vector<Case> cases = {
      {200, true, "OK", "200 OK"},
      {202, true, "Accepted", "202 Accepted"},
      {299, true, "", "299 <unknown status code>"},
      {300, false, "Multiple Choices", "300 Multiple Choices"},
      {404, false, "Not Found", "404 Not Found"},
      {409, false, "Conflict", "409 Conflict"},
      {499, false, "", "499 <unknown status code>"},
      {503, false, "Service Unavailable", "503 Service Unavailable"},
  };
  int next_status = 0;
  RecordingServer server([&](const httplib::Request&, httplib::Response& response) {
    response.status = next_status;
    // This phrase goes out on the status line but must not appear in status_text, which is looked
    // up from the number alone.
    response.reason = "Server Says So";
    response.set_content("body", "text/plain");
  });
  auto client = http::make_client();
  for (const Case& c : cases) {
    next_status = c.status;
    auto response = client->send(request_to(server.url("/s")));
    ASSERT_TRUE(response.has_value()) << response.error().message;
    EXPECT_EQ(response->status, c.status);
    EXPECT_EQ(response->status_text, c.text);
    EXPECT_EQ(response->success(), c.success) << c.status;
    EXPECT_EQ(http::status_line(c.status, "<unknown status code>"), c.line);
  }
}

TEST(HttpClient, ResponseHeadersKeepOrderAndRepeats) {
  RecordingServer server([](const httplib::Request&, httplib::Response& response) {
    // In cpp-httplib set_header adds an entry and doesn't replace one, so two X-Twice lines are
    // sent. The lookups below use other letter cases to show that names match regardless of case.
    response.set_header("X-Twice", "first");
    response.set_header("X-Twice", "second");
    response.set_content("", "text/plain");
  });
  auto client = http::make_client();
  auto response = client->send(request_to(server.url("/")));
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->first_header("x-twice"), "first");
  EXPECT_EQ(response->last_header("X-TWICE"), "second");
  EXPECT_EQ(response->first_header("x-missing"), std::nullopt);
}

// Answers /r/<n> with a redirect to /r/<n-1>, and /r/0 with "arrived".
RecordingServer::Answer redirect_chain(int status) {
  // The status is captured by value because the returned callback outlives this call.
  return [status](const httplib::Request& request, httplib::Response& response) {
    // rfind with position 0 is a prefix test. Other paths return without touching the response.
    if (request.path.rfind("/r/", 0) != 0) return;
    const int left = std::stoi(request.path.substr(3));
    if (left == 0) {
      // Echoes the method and body of the final request, which lets a test read from the response
      // what survived the redirects.
      response.set_content("arrived " + request.method + " " + request.body, "text/plain");
      return;
    }
    response.status = status;
    // The Location is a bare path, so the client has to resolve it against the URL it just
    // requested.
    response.set_header("Location", "/r/" + std::to_string(left - 1));
  };
}

TEST(HttpClient, FollowsAtMostTenRedirects) {
  RecordingServer server(redirect_chain(302));
  auto client = http::make_client();
  // Starting at /r/10 takes exactly ten redirects and eleven requests to reach /r/0, so it is the
  // longest chain allowed. Starting at /r/11 needs one redirect more and must fail with an error,
  // not return the last 302.
  auto ten = client->send(request_to(server.url("/r/10")));
  ASSERT_TRUE(ten.has_value()) << ten.error().message;
  EXPECT_EQ(ten->body, "arrived GET ");
  auto eleven = client->send(request_to(server.url("/r/11")));
  ASSERT_FALSE(eleven.has_value());
  EXPECT_EQ(eleven.error().kind, ErrorKind::kTransport);
  EXPECT_EQ(eleven.error().message, "Too many redirects (more than 10)");
}

TEST(HttpClient, RedirectMethodRules) {
  struct Case {
    int status;
    Method method;
    std::string expected;
  };
  // In these rows 301, 302 and 303 turn the request into a GET and drop the body, which leaves
  // "arrived GET " with nothing after the space. 307 and 308 repeat the original method with its
  // body.
  const std::vector<Case> cases = {
      {301, Method::kPost, "arrived GET "},    {302, Method::kPut, "arrived GET "},
      {303, Method::kPut, "arrived GET "},     {303, Method::kDelete, "arrived GET "},
      {307, Method::kPut, "arrived PUT data"}, {308, Method::kPost, "arrived POST data"},
  };
  for (const Case& c : cases) {
    RecordingServer server(redirect_chain(c.status));
    auto client = http::make_client();
    auto request = request_to(server.url("/r/1"), c.method);
    request.body = "data";
    request.headers = {{"Content-Type", "text/plain"}};
    auto response = client->send(request);
    ASSERT_TRUE(response.has_value()) << response.error().message;
    EXPECT_EQ(response->body, c.expected) << c.status;
  }
}

TEST(HttpClient, RedirectTargetsAreLimitedToHttpAndHttps) {
  // The server's callback reads this string by reference, so each case sets it before sending. It
  // is declared ahead of the server in order to outlive it.
  std::string location;
  RecordingServer server([&](const httplib::Request&, httplib::Response& response) {
    response.status = 302;
    response.set_header("Location", location);
  });
  auto client = http::make_client();
  struct Case {
    std::string location;
    http::Redirects policy;
    std::string message;
  };
  // In the last row the first request itself goes to an http URL and is still sent: kHttpsOnly
  // limits where a redirect may lead, not where the request starts.
  const std::vector<Case> cases = {
      {"ftp://127.0.0.1/x", http::Redirects::kFollow, "Redirect to a ftp URL refused"},
      {"file:///etc/passwd", http::Redirects::kFollow, "Redirect to a file URL refused"},
      {server.loopback().origin() + "/plain", http::Redirects::kHttpsOnly,
       "Redirect to a http URL refused"},
  };
  for (const Case& c : cases) {
    location = c.location;
    auto request = request_to(server.url("/x"));
    request.redirects = c.policy;
    auto response = client->send(request);
    ASSERT_FALSE(response.has_value()) << c.location;
    EXPECT_EQ(response.error().message, c.message);
  }
  location = "/elsewhere";
  auto request = request_to(server.url("/x"));
  // With kNone the redirect is an ordinary response and not an error, so the caller can read its
  // status and Location.
  request.redirects = http::Redirects::kNone;
  auto response = client->send(request);
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->status, 302);
  EXPECT_EQ(response->first_header("location"), "/elsewhere");
}

TEST(HttpClient, CredentialsStayOnTheirOrigin) {
  // Both servers are on the same host and differ only in port, which is enough to make them
  // different origins. The target is declared first because the other server's callback refers to
  // it.
  RecordingServer target;
  RecordingServer origin([&](const httplib::Request&, httplib::Response& response) {
    response.status = 307;
    response.set_header("Location", target.loopback().origin() + "/landed");
  });
  auto client = http::make_client();
  auto request = request_to(origin.url("/go"));
  request.headers = {{"Authorization", "Bearer secret"}, {"Cookie", "a=b"}, {"X-Keep", "yes"}};
  ASSERT_TRUE(client->send(request).has_value());
  ASSERT_EQ(origin.seen().size(), 1u);
  EXPECT_EQ(origin.seen()[0].header("Authorization"), "Bearer secret");
  ASSERT_EQ(target.seen().size(), 1u);
  EXPECT_EQ(target.seen()[0].header("Authorization"), std::nullopt);
  EXPECT_EQ(target.seen()[0].header("Cookie"), std::nullopt);
  // An ordinary header must survive the redirect; otherwise dropping all headers would also pass
  // the two checks above.
  EXPECT_EQ(target.seen()[0].header("X-Keep"), "yes");
}

// A port that nothing listens on: bound, then closed again.
int closed_port() {
  LoopbackServer probe;
  EXPECT_TRUE(probe.start());
  // The port is read while the server is still running, then released, so a connection to it is
  // refused at once and doesn't wait for a timeout.
  const int port = probe.port();
  probe.stop();
  return port;
}

TEST(HttpClient, ErrorTextsHoldNoPartOfTheQuery) {
  const std::string token = "sv=2025-11-05&sig=Zm9vYmFyc2VjcmV0c2lnbmF0dXJl%3D&se=2099";
  auto target =
      url::parse_url("http://127.0.0.1:" + std::to_string(closed_port()) + "/c/b?" + token);
  ASSERT_TRUE(target.has_value());
  auto client = http::make_client();
  auto refused = client->send(request_to(*target));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, ErrorKind::kTransport);
  // Leaves out the first letter so that both "Connect" and "connect" match.
  EXPECT_NE(refused.error().message.find("onnect"), std::string::npos) << refused.error().message;

  // A body cut short after the head, and a name that does not resolve.
  RecordingServer cut([](const httplib::Request&, httplib::Response& response) {
    // Announces 1000 bytes, writes 7 and then returns false to break off. The client already has a
    // complete head by then, which is why the error is kBodyRead and still carries the 200 status.
    response.set_content_provider(1000, "text/plain",
                                  [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                    sink.write("partial", 7);
                                    return false;
                                  });
  });
  auto cut_target = url::parse_url(cut.loopback().origin() + "/c/b?" + token);
  auto cut_short = client->send(request_to(*cut_target));
  ASSERT_FALSE(cut_short.has_value());
  EXPECT_EQ(cut_short.error().kind, ErrorKind::kBodyRead);
  ASSERT_TRUE(cut_short.error().head.has_value());
  EXPECT_EQ(cut_short.error().head->status, 200);

  // The .invalid top-level domain is reserved and never resolves, so this fails at name lookup.
  auto unknown = url::parse_url("http://no-such-host.invalid/c/b?" + token);
  auto not_found = client->send(request_to(*unknown));
  ASSERT_FALSE(not_found.has_value());

  // Looks for both the parameter name and the start of its value, so a message quoting either one
  // is caught. The last check keeps an empty message from passing as one that leaks nothing.
  for (const auto* error : {&refused.error(), &cut_short.error(), &not_found.error()}) {
    EXPECT_EQ(error->message.find("sig="), std::string::npos) << error->message;
    EXPECT_EQ(error->message.find("Zm9vYmFy"), std::string::npos) << error->message;
    EXPECT_FALSE(error->message.empty());
  }
}

TEST(HttpClient, SizeLimitCancellationAndTimeOut) {
  RecordingServer server([](const httplib::Request& request, httplib::Response& response) {
    // Sleeps far longer than the 200 ms limit set on the slow request below, so the time-out has a
    // wide margin.
    if (request.path == "/slow") std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    response.set_content(std::string(64 * 1024, 'b'), "application/octet-stream");
  });
  auto client = http::make_client();

  auto limited = request_to(server.url("/big"));
  limited.max_body_bytes = 1000;
  auto too_large = client->send(limited);
  ASSERT_FALSE(too_large.has_value());
  EXPECT_EQ(too_large.error().kind, ErrorKind::kTooLarge);

  // The limit is inclusive: a body of exactly 65536 bytes is accepted when the limit is 65536.
  limited.max_body_bytes = 64 * 1024;
  EXPECT_TRUE(client->send(limited).has_value());

  std::uint64_t last_seen = 0;
  std::optional<std::uint64_t> total_seen;
  auto watched = request_to(server.url("/big"));
  // Keeps only the values of the latest call, so the checks afterwards show that the last report
  // covers the whole body. Returning true lets the transfer go on.
  watched.on_progress = [&](std::uint64_t received, std::optional<std::uint64_t> total) {
    last_seen = received;
    total_seen = total;
    return true;
  };
  ASSERT_TRUE(client->send(watched).has_value());
  EXPECT_EQ(last_seen, 64u * 1024);
  EXPECT_EQ(total_seen, 64u * 1024);

  // Returns true while nothing has arrived and false from the first bytes on, so the transfer is
  // cancelled during the body and not before it starts.
  watched.on_progress = [](std::uint64_t received, std::optional<std::uint64_t>) {
    return received == 0;
  };
  auto cancelled = client->send(watched);
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error().kind, ErrorKind::kCancelled);

  auto slow = request_to(server.url("/slow"));
  slow.timeout = std::chrono::milliseconds(200);
  auto timed_out = client->send(slow);
  ASSERT_FALSE(timed_out.has_value());
  // A time-out shares its error kind with a refused connection, so only the message tells them
  // apart.
  EXPECT_EQ(timed_out.error().kind, ErrorKind::kTransport);
  EXPECT_NE(timed_out.error().message.find("imeout"), std::string::npos)
      << timed_out.error().message;
}

TEST(HttpClient, RefusesSchemesOtherThanHttp) {
  auto client = http::make_client();
  for (const char* text : {"ftp://127.0.0.1/x", "file:///etc/hostname", "ws://127.0.0.1/x"}) {
    auto target = url::parse_url(text);
    // The parser accepts these URLs, which shows that the refusal below comes from the client.
    ASSERT_TRUE(target.has_value());
    auto response = client->send(request_to(*target));
    ASSERT_FALSE(response.has_value()) << text;
    EXPECT_EQ(response.error().kind, ErrorKind::kRefused);
  }
}

TEST(HttpClient, BuiltInRootsAreThePublicSet) {
  const std::string_view pem = http::built_in_roots_pem();
  std::size_t count = 0;
  // Searching again from at + 1 steps past the marker just found, and the loop counts one per
  // certificate.
  for (auto at = pem.find("-----BEGIN CERTIFICATE-----"); at != std::string_view::npos;
       at = pem.find("-----BEGIN CERTIFICATE-----", at + 1)) {
    ++count;
  }
  std::size_t mozilla = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator("/usr/share/ca-certificates/mozilla")) {
    if (entry.path().extension() == ".crt") ++mozilla;
  }
  // Only the counts are compared, not the certificates. The built-in set must match the number of
  // .crt files in the ca-certificates package installed on the machine running the test. The lower
  // bound stops two nearly empty sets from agreeing.
  EXPECT_GT(count, 100u);
  EXPECT_EQ(count, mozilla);
}

// An https server whose certificate chains to a throw-away authority.
class TlsTest : public ::testing::Test {
 protected:
  // The order matters: the folder must exist before the authority writes into it, the server needs
  // the certificate and key files, and the route is added before listening starts. A failed ASSERT
  // here skips the test body, but TearDown still runs.
  void SetUp() override {
    folder_ = test_support::make_temp_dir("corvanel-tls");
    ASSERT_FALSE(folder_.empty());
    ASSERT_TRUE(test_support::make_test_ca(folder_, ca_));
    server_ = std::make_unique<LoopbackServer>(ca_.cert_file.string(), ca_.key_file.string());
    server_->server().Get("/", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("secure", "text/plain");
    });
    ASSERT_TRUE(server_->start());
  }
  void TearDown() override {
    // The server goes first, so that it is no longer running when its certificate and key files
    // are deleted.
    server_.reset();
    std::filesystem::remove_all(folder_);
  }
  http::Request request(http::Trust trust) const {
    // The query carries a recognisable value so that tests can check that it stays out of TLS
    // error messages.
    auto req = request_to(*url::parse_url(server_->origin("https") + "/?sig=c2VjcmV0"));
    req.trust = trust;
    return req;
  }

  std::filesystem::path folder_;
  test_support::TestCa ca_;
  std::unique_ptr<LoopbackServer> server_;
};

TEST_F(TlsTest, EachTrustConfigurationAcceptsOnlyItsRoots) {
  struct Case {
    const char* name;
    http::ClientOptions options;
    http::Trust trust;
    bool accepted;
  };
  const std::string ca_pem = test_support::read_text_file(ca_.ca_file.string());
  // The first two rows are controls: without options neither configuration knows the test
  // authority. The first option is a file path that replaces the system store, the second is PEM
  // text that replaces the built-in roots. The fourth row shows that overriding the system store
  // leaves the built-in roots unchanged.
  const std::vector<Case> cases = {
      {"system store without the test CA", {}, http::Trust::kSystem, false},
      {"built-in roots", {}, http::Trust::kBuiltInRoots, false},
      {"system store replaced by the test CA",
       {ca_.ca_file.string(), ""},
       http::Trust::kSystem,
       true},
      {"built-in roots stay built in",
       {ca_.ca_file.string(), ""},
       http::Trust::kBuiltInRoots,
       false},
      {"built-in roots replaced by the test CA", {"", ca_pem}, http::Trust::kBuiltInRoots, true},
  };
  for (const Case& c : cases) {
    // The options are fixed when a client is made, so each row needs its own client.
    auto client = http::make_client(c.options);
    auto response = client->send(request(c.trust));
    EXPECT_EQ(response.has_value(), c.accepted) << c.name;
    if (response) {
      EXPECT_EQ(response->body, "secure");
    } else {
      EXPECT_EQ(response.error().kind, ErrorKind::kTransport);
      EXPECT_EQ(response.error().message.find("c2VjcmV0"), std::string::npos);
    }
  }
}

// The probe runs in a private mount namespace in which the test CA is bind-mounted over the
// system bundle, so the real bundle is never touched.
TEST_F(TlsTest, SystemStoreHonoursTheSystemBundleAndBuiltInRootsIgnoreIt) {
  const std::string probe = std::string(CORVANEL_BINARY_DIR) + "/tests/net/http_probe";
  const std::string url = server_->origin("https") + "/";
  const std::string out = (folder_ / "probe.txt").string();
  // Runs the probe with the given trust argument and returns the shell's status with everything
  // printed. Both runs write to the same file, so the text is read before the next run overwrites
  // it.
  auto run = [&](const std::string& trust) {
    // The mount lives in the namespace made by unshare and disappears with it, and && starts the
    // probe only if the mount worked. The OpenSSL variables SSL_CERT_FILE and SSL_CERT_DIR point
    // at the test files too, so the built-in run shows that those are ignored as well. The
    // redirection stands outside the single quotes, so errors from unshare and mount are captured
    // along with the probe's output.
    const std::string command =
        "unshare -m --propagation private sh -c 'mount --bind \"" + ca_.ca_file.string() +
        "\" /etc/ssl/certs/ca-certificates.crt && SSL_CERT_FILE=\"" + ca_.ca_file.string() +
        "\" SSL_CERT_DIR=\"" + folder_.string() + "\" \"" + probe + "\" " + trust + " \"" + url +
        "\"' > \"" + out + "\" 2>&1";
    const int rc = std::system(command.c_str());
    return std::make_pair(rc, test_support::read_text_file(out));
  };
  // Needs CAP_SYS_ADMIN, as the tests have (they run as root).
  ASSERT_EQ(std::system("unshare -m --propagation private true"), 0);
  const auto [system_rc, system_text] = run("system");
  EXPECT_EQ(system_rc, 0) << system_text;
  // The exact match also shows that nothing was written to standard error, because both streams go
  // to the same file.
  EXPECT_EQ(system_text, "200 secure\n");
  const auto [built_in_rc, built_in_text] = run("built-in");
  // The first run is the control: it succeeded with the same mount, variables and server, so the
  // trust argument is the only difference. The text check ties the failure to the certificate.
  EXPECT_NE(built_in_rc, 0) << built_in_text;
  EXPECT_NE(built_in_text.find("certificate"), std::string::npos) << built_in_text;
}

}  // namespace
}  // namespace corvanel
