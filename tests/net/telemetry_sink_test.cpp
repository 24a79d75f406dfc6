// The telemetry commands against the local sink (devstack/telemetry) on a free loopback port:
// what arrives, byte for byte, and when the commands answer.
#include <regex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "app/app.h"
#include "http/http.h"
#include "net/sink_process.h"
#include "telemetry/telemetry.h"

namespace corvanel::app {
namespace {

using std::chrono::milliseconds;

// Runs the telemetry commands, the page router and the bare HTTP post against a sink process, then
// asks the sink over its control routes what it received. The fixture owns the sink, one HTTP
// client and one worker pool, and builds command bodies bound to them for whichever key a test
// needs. Commands answer before their report has arrived, so tests poll the sink for records
// instead of reading straight after a call. Tests that expect silence also send a marker report,
// so that an empty sink cannot pass for success.
const std::string kKey = "11111111-2222-4333-8444-555555555555";

class SinkTest : public ::testing::Test {
 protected:
  // Checked first because every URL in these tests is built from the sink's origin. A failed
  // ASSERT in SetUp keeps the test body from running.
  void SetUp() override { ASSERT_GT(sink_.port(), 0) << "the sink did not start"; }

  // A sink control request; the control routes answer at once.
  http::Response control(http::Method method, const std::string& path, std::string body = "") {
    // The body is used for POST only, so one given with GET is dropped. A failed send marks the
    // test as failed but still returns an empty Response, so callers must not take the result as
    // proof of an answer.
    http::Request request;
    request.method = method;
    request.url = *url::parse_url(sink_.origin() + path);
    if (method == http::Method::kPost) request.body = std::move(body);
    request.timeout = milliseconds(5'000);
    auto response = client_->send(request);
    EXPECT_TRUE(response) << path;
    return response ? *response : http::Response{};
  }

  Json records() { return Json::parse(control(http::Method::kGet, "/control/records").body); }

  // Waits until the sink holds `count` records (or 10 s went by) and gives them.
  Json wait_for_records(std::size_t count) {
    // Polls every 20 ms on the steady clock, which changes of the system time do not affect. On
    // time-out it returns the shorter list without failing, so the caller has to check the size
    // itself.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    Json got = records();
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(20));
      got = records();
    }
    return got;
  }

  // Each call makes a separate set of bodies over the same client and pool, so a test can hold a
  // keyed and an unkeyed set side by side. The version and platform given here reappear in the
  // tags that kMiddle expects.
  CommandBodies bodies_with_key(const std::string& key) {
    CommandBodies bodies;
    bind_telemetry_bodies(bodies, telemetry::Settings{sink_.origin() + "/", key, "0.1.3", "linux"},
                          client_, pool_);
    return bodies;
  }

  // Declared before the client and the pool and so destroyed after the fixture has let go of both.
  // The sink is given the same key that the keyed bodies send.
  test_support::SinkProcess sink_{CORVANEL_TELEMETRY_SINK, {"--ikey", kKey}};
  std::shared_ptr<const http::Client> client_ = http::make_client();
  std::shared_ptr<framework::WorkerPool> pool_ = std::make_shared<framework::WorkerPool>();
};

// The raw body with its two varying parts (time, host) checked and put back as placeholders.
std::string normalised(const std::string& raw) {
  // The pattern demands exactly three fractional digits and a final Z. A time in another form is
  // left in place, and the later comparison with the expected text then fails, so this replacement
  // doubles as a format check.
  static const std::regex kTime(R"("time":"\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z")");
  std::string text = std::regex_replace(raw, kTime, R"("time":"<time>")");
  const std::string host = telemetry::system_host_name().value_or("unknown");
  const std::string instance = R"("ai.cloud.roleInstance":")" + host + "\"";
  // The host is replaced only where it equals this machine's name, or "unknown" when there is
  // none. A wrong host stays in the text and shows up as a mismatch.
  if (const auto at = text.find(instance); at != std::string::npos) {
    text.replace(at, instance.size(), R"("ai.cloud.roleInstance":"<host>")");
  }
  return text;
}

// These two pieces surround the envelope's kind, and the caller supplies the rest. kPrefix ends
// inside the name string and kMiddle ends just after the opening quote of baseType, so kPrefix +
// "Event" + kMiddle + "EventData\"" closes both strings properly.
const std::string kPrefix = R"({"name":"Microsoft.ApplicationInsights.)";
const std::string kMiddle =
    R"(","time":"<time>","iKey":"11111111-2222-4333-8444-555555555555","tags":{)"
    R"("ai.cloud.role":"Corvanel-Desktop","ai.cloud.roleInstance":"<host>",)"
    R"("ai.device.osVersion":"linux","ai.application.ver":"0.1.3"},"data":{"baseType":")";

// Compares whole bodies, so key order and number format count as well as values. The integers 1500
// passed in must arrive as 1500.0, and an exception with an empty stack must arrive with a null
// stack and hasFullStack false.
TEST_F(SinkTest, EachCommandSendsItsEnvelope) {
  const CommandBodies bodies = bodies_with_key(kKey);
  ASSERT_TRUE(bodies.track_telemetry_event(
      "web_capture", {{"url_domain", "example.com"}, {"timestamp", "t"}, {"app_version", "0.1.3"}},
      {{"duration_ms", 1500}}));
  ASSERT_TRUE(bodies.track_telemetry_metric("capture_ms", 1500, {{"page", "/"}}));
  ASSERT_TRUE(bodies.track_telemetry_exception("boom", "", {}));
  ASSERT_TRUE(bodies.track_telemetry_exception("bang", "at f (a.js:1:2)", {{"k", "v"}}));

  // The stack line uses the raw string delimiter x because its text contains a closing parenthesis
  // followed by a quote, which would end a plain raw string early.
  const std::set<std::string> expected = {
      kPrefix + "Event" + kMiddle +
          R"(EventData","baseData":{"measurements":{"duration_ms":1500.0},"name":"web_capture",)"
          R"("properties":{"app_version":"0.1.3","timestamp":"t","url_domain":"example.com"},)"
          R"("ver":2}}})",
      kPrefix + "Metric" + kMiddle +
          R"(MetricData","baseData":{"metrics":[{"count":1,"name":"capture_ms","value":1500.0}],)"
          R"("properties":{"page":"/"},"ver":2}}})",
      kPrefix + "Exception" + kMiddle +
          R"(ExceptionData","baseData":{"exceptions":[{"hasFullStack":false,"message":"boom",)"
          R"("stack":null,"typeName":"FrontendError"}],"properties":{},"ver":2}}})",
      kPrefix + "Exception" + kMiddle +
          R"(ExceptionData","baseData":{"exceptions":[{"hasFullStack":true,"message":"bang",)"
          R"x("stack":"at f (a.js:1:2)","typeName":"FrontendError"}],"properties":{"k":"v"},)x"
          R"("ver":2}}})",
  };
  // The size check on the list matters because the set below merges equal bodies. Four records
  // that form a set equal to the four expected texts mean that each envelope arrived exactly once.
  const Json got = wait_for_records(expected.size());
  ASSERT_EQ(got.size(), expected.size()) << got.dump();
  std::set<std::string> arrived;  // arrival order is not fixed
  for (const Json& record : got) {
    arrived.insert(normalised(record["body"].get<std::string>()));
    EXPECT_EQ(record["problems"], Json::array()) << record.dump();
    const Json& headers = record["headers"];
    EXPECT_EQ(headers.value("content-type", ""), "application/json");
    EXPECT_FALSE(headers.contains("expect"));
    EXPECT_FALSE(headers.contains("authorization"));
  }
  EXPECT_EQ(arrived, expected);
}

TEST_F(SinkTest, CommandsAnswerWhileTheSinkHoldsTheRequest) {
  // Held for 5 s, within the 10 s send time-out: a command that waited for the post would only
  // return once the sink had answered.
  control(http::Method::kPost, "/control/behaviour", R"({"delayMs":5000})");
  const CommandBodies bodies = bodies_with_key(kKey);
  // The sink lists a request before answering it, and the record's "answered" flag tells the two
  // states apart. Reading false here shows that the command had already returned while its post
  // was still pending.
  const auto answered = bodies.track_telemetry_event("app_close", {}, {{"session_duration_ms", 5}});
  ASSERT_TRUE(answered);
  const Json got = wait_for_records(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["answered"], false) << "the command returned after the sink answered";
  EXPECT_NE(got[0]["body"].get<std::string>().find(R"("session_duration_ms":5.0)"),
            std::string::npos);
  control(http::Method::kPost, "/control/release");
}

TEST_F(SinkTest, NothingIsSentWithoutAKey) {
  // With an empty key the commands still report success to the caller; only the sending is left
  // out.
  const CommandBodies off = bodies_with_key("");
  ASSERT_TRUE(off.track_telemetry_event("e", {}, {}));
  ASSERT_TRUE(off.track_telemetry_metric("m", 1, {}));
  ASSERT_TRUE(off.track_telemetry_exception("x", "y", {}));
  // A report sent afterwards through a keyed client shows the sink was listening all along.
  const CommandBodies on = bodies_with_key(kKey);
  ASSERT_TRUE(on.track_telemetry_event("marker", {}, {}));
  const Json got = wait_for_records(1);
  std::this_thread::sleep_for(milliseconds(300));  // room for a stray report to arrive too
  // Read again after the pause, because the first reading may have been taken before a stray
  // report came in. Exactly one record, and that one the marker, rules out the three unkeyed
  // calls.
  const Json settled = records();
  ASSERT_EQ(settled.size(), 1u) << settled.dump();
  EXPECT_NE(settled[0]["body"].get<std::string>().find(R"("name":"marker")"), std::string::npos);
}

TEST_F(SinkTest, RefusedArgumentsSendNothing) {
  // The bodies are shared with the invoke handler, and the inline queue lets the reply be
  // inspected as soon as on_page_call returns.
  auto bodies = std::make_shared<CommandBodies>(bodies_with_key(kKey));
  framework::Router router(
      make_invoke_handler(bodies, std::make_shared<framework::InlineWorkQueue>()));
  struct Case {
    std::string command;
    std::string payload;
    bool ok;
  };
  // The refused payloads lack measurements, give a measurement as a string, give a property as a
  // number, lack the metric's value and lack the exception's stack. The accepted one comes last
  // and proves that the route to the sink works.
  const std::vector<Case> cases = {
      {"track_telemetry_event", R"({"eventName":"a","properties":{}})", false},
      {"track_telemetry_event", R"({"eventName":"a","properties":{},"measurements":{"x":"1"}})",
       false},
      {"track_telemetry_event", R"({"eventName":"a","properties":{"p":1},"measurements":{}})",
       false},
      {"track_telemetry_metric", R"({"metricName":"m","properties":{}})", false},
      {"track_telemetry_exception", R"({"message":"m","properties":{}})", false},
      {"track_telemetry_event", R"({"eventName":"marker","properties":{},"measurements":{}})",
       true},
  };
  for (const Case& c : cases) {
    // A fresh optional for each case, filled by reference from the responder. If it is still empty
    // after the call, no reply came during the call, and a reply left from the case before cannot
    // hide that.
    std::optional<framework::Reply> reply;
    router.on_page_call(
        framework::Invocation{
            .command = c.command, .payload_text = c.payload, .window_label = "main"},
        framework::Responder([&](framework::Reply r) { reply = std::move(r); }));
    ASSERT_TRUE(reply) << c.payload;
    EXPECT_EQ(reply->ok, c.ok) << c.payload << ": " << reply->text;
    if (c.ok) {
      EXPECT_EQ(reply->text, "null");
    }
  }
  wait_for_records(1);
  std::this_thread::sleep_for(milliseconds(300));
  const Json settled = records();
  ASSERT_EQ(settled.size(), 1u) << settled.dump();
  EXPECT_NE(settled[0]["body"].get<std::string>().find("marker"), std::string::npos);
}

TEST_F(SinkTest, SendOutcomesAgainstTheSink) {
  // This client gets a 2 s limit so that the 5 s delay in the table runs into it. The calls go
  // through send_telemetry directly, which hands back the outcome of the post, something the
  // commands do not wait for.
  const telemetry::Post post = telemetry::make_http_post(client_, milliseconds(2'000));
  const std::string url = *telemetry::track_url(sink_.origin() + "/");
  const telemetry::Stamp stamp{"2025-01-31T09:05:07.042Z", kKey,
                               telemetry::create_tags("host", {"", kKey, "0.1.3", "linux"})};
  const OrderedJson envelope = telemetry::event_envelope(stamp, "e", {}, {});
  struct Case {
    std::string behaviour;
    std::string expected;  // "" for success, else the whole error or its start ending in "…"
  };
  const std::vector<Case> cases = {
      {R"({})", ""},
      {R"({"status":500})", "Telemetry API returned status: 500 Internal Server Error"},
      {R"({"status":429})", "Telemetry API returned status: 429 Too Many Requests"},
      {R"({"status":503})", "Telemetry API returned status: 503 Service Unavailable"},
      {R"({"delayMs":5000})", "Failed to send telemetry: …"},  // past the 2 s time-out
  };
  for (const Case& c : cases) {
    control(http::Method::kPost, "/control/behaviour", c.behaviour);
    const auto result = telemetry::send_telemetry(post, url, envelope);
    // Sent after each case, before the next behaviour is set, so that a request still held by the
    // delay does not carry over into the following case.
    control(http::Method::kPost, "/control/release");
    const std::string text = result ? "" : result.error();
    // The ellipsis takes three bytes in UTF-8, hence the 3 cut from the end. "Failed to send
    // telemetry: …" is thus compared as the prefix "Failed to send telemetry: ", leaving the
    // transport's own wording open.
    if (c.expected.ends_with("…")) {
      EXPECT_TRUE(text.starts_with(c.expected.substr(0, c.expected.size() - 3))) << text;
    } else {
      EXPECT_EQ(text, c.expected) << c.behaviour;
    }
  }
  // A malformed envelope is refused by the sink and reported like any other status.
  control(http::Method::kPost, "/control/reset");
  // The envelope holds a name and nothing else. The reset just before makes sure that the 400
  // comes from the sink's check of the envelope and not from a status set by the table.
  const auto refused = telemetry::send_telemetry(post, url, OrderedJson{{"name", "x"}});
  EXPECT_EQ(refused ? "" : refused.error(), "Telemetry API returned status: 400 Bad Request");
}

}  // namespace
}  // namespace corvanel::app
