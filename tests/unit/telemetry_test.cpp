// Telemetry envelopes byte for byte, the time text, the track address and what the detached
// reports do without a network. Posts to a real sink are in tests/net.
#include "telemetry/telemetry.h"

#include <mutex>
#include <vector>

#include <gtest/gtest.h>

namespace corvanel::telemetry {
namespace {

using std::chrono::milliseconds;

// Goes through the clock's own tick type, so the tests needn't know how fine TimePoint is.
// Negative values give times before 1970, which the table below relies on.
TimePoint at_ms(long long ms) {
  return TimePoint(std::chrono::duration_cast<TimePoint::duration>(milliseconds(ms)));
}

// Times before the epoch are expected to be clamped to it, so -1 ms and 400 days earlier give the
// same text. The 2025 case has a leading zero in month, hour, minute, second and millisecond, and
// so catches missing padding. The two February cases lie one millisecond apart and cross into the
// leap day of 2000.
TEST(IsoTimestamp, Table) {
  const std::vector<std::pair<long long, std::string>> cases = {
      {0, "1970-01-01T00:00:00.000Z"},
      {1, "1970-01-01T00:00:00.001Z"},
      {-1, "1970-01-01T00:00:00.000Z"},
      {-86'400'000LL * 400, "1970-01-01T00:00:00.000Z"},
      {1'738'314'307'042LL, "2025-01-31T09:05:07.042Z"},
      {951'782'399'999LL, "2000-02-28T23:59:59.999Z"},
      {951'782'400'000LL, "2000-02-29T00:00:00.000Z"},
      {4'102'444'799'999LL, "2099-12-31T23:59:59.999Z"},
  };
  for (const auto& [ms, text] : cases) EXPECT_EQ(get_iso_timestamp(at_ms(ms)), text) << ms;
}

// 1,500 ms plus 999 µs is 1.500999 s. Rounding would give .501, while cutting gives the expected
// .500.
TEST(IsoTimestamp, SubMillisecondsAreCutNotRounded) {
  const TimePoint t = at_ms(1'500) + std::chrono::microseconds(999);
  EXPECT_EQ(get_iso_timestamp(t), "1970-01-01T00:00:01.500Z");
}

// kStampText repeats the key, version and platform as literal text, so a change here must be made
// there too.
const Settings kSettings{"https://ingest.example/", "00000000-0000-0000-0000-000000000000", "0.1.3",
                         "linux"};

// The time is the text form of the instant that fixed_sources() returns, and the host matches as
// well. That lets the Telemetry tests compare posted bodies with envelopes built from this stamp.
Stamp example_stamp(std::optional<std::string> host = "host") {
  return Stamp{"2025-01-31T09:05:07.042Z", kSettings.instrumentation_key,
               create_tags(host, kSettings)};
}

// Stops right after the dot, so that a case can append its own kind, such as Event or Metric, and
// the closing quote.
const std::string kHead = R"({"name":"Microsoft.ApplicationInsights.)";
// The tags appear in the order they were inserted, not alphabetically, so reordering the inserts
// in create_tags would break these texts. The trailing comma lets a case continue with its data
// member.
const std::string kStampText =
    R"("time":"2025-01-31T09:05:07.042Z","iKey":"00000000-0000-0000-0000-000000000000",)"
    R"("tags":{"ai.cloud.role":"Corvanel-Desktop","ai.cloud.roleInstance":"host",)"
    R"("ai.device.osVersion":"linux","ai.application.ver":"0.1.3"},)";

TEST(Envelope, Kinds) {
  struct Case {
    std::string label;
    OrderedJson envelope;
    std::string expected;
  };
  const Stamp stamp = example_stamp();
  // Inside baseData the expected keys are sorted, whatever order the caller gave. Whole-number
  // values passed as measurements or metrics come out as doubles (1500 becomes 1500.0), while
  // count and ver stay integers. An empty stack turns into null with hasFullStack false. One
  // literal uses the raw-string delimiter x because the stack text contains a parenthesis followed
  // by a quote, which would end a plain raw string early.
  const std::vector<Case> cases = {
      {"event with properties given out of order",
       event_envelope(stamp, "web_capture",
                      {{"url_domain", "example.com"}, {"success", "true"}, {"timestamp", "t"}},
                      {{"duration_ms", 1500}}),
       kHead + R"(Event",)" + kStampText +
           R"("data":{"baseType":"EventData","baseData":{"measurements":{"duration_ms":1500.0},)"
           R"("name":"web_capture","properties":{"success":"true","timestamp":"t",)"
           R"("url_domain":"example.com"},"ver":2}}})"},
      {"event, empty maps", event_envelope(stamp, "app_close", {}, {}),
       kHead + R"(Event",)" + kStampText +
           R"("data":{"baseType":"EventData","baseData":{"measurements":{},"name":"app_close",)"
           R"("properties":{},"ver":2}}})"},
      {"app_version sorts before timestamp",
       event_envelope(stamp, "app_start", {{"timestamp", "x"}, {"app_version", "0.1.3"}},
                      {{"b", 0.25}, {"a", -3}}),
       kHead + R"(Event",)" + kStampText +
           R"("data":{"baseType":"EventData","baseData":{"measurements":{"a":-3.0,"b":0.25},)"
           R"("name":"app_start","properties":{"app_version":"0.1.3","timestamp":"x"},"ver":2}}})"},
      {"metric", metric_envelope(stamp, "load_ms", 1500, {{"page", "/"}}),
       kHead + R"(Metric",)" + kStampText +
           R"("data":{"baseType":"MetricData","baseData":{"metrics":[{"count":1,"name":"load_ms",)"
           R"("value":1500.0}],"properties":{"page":"/"},"ver":2}}})"},
      {"exception with a stack", exception_envelope(stamp, "boom", "at f (a.js:1)", {}),
       kHead + R"(Exception",)" + kStampText +
           R"("data":{"baseType":"ExceptionData","baseData":{"exceptions":[{"hasFullStack":true,)"
           R"x("message":"boom","stack":"at f (a.js:1)","typeName":"FrontendError"}],)x"
           R"("properties":{},"ver":2}}})"},
      {"exception with an empty stack", exception_envelope(stamp, "boom", "", {{"k", "v"}}),
       kHead + R"(Exception",)" + kStampText +
           R"("data":{"baseType":"ExceptionData","baseData":{"exceptions":[{"hasFullStack":false,)"
           R"("message":"boom","stack":null,"typeName":"FrontendError"}],)"
           R"("properties":{"k":"v"},"ver":2}}})"},
  };
  for (const Case& c : cases) EXPECT_EQ(dump_json(c.envelope), c.expected) << c.label;
}

// A missing host name must still give a role instance, so the tag falls back to a fixed word
// instead of being left out.
TEST(Envelope, UnknownHostAndInvalidText) {
  const OrderedJson tags = create_tags(std::nullopt, kSettings);
  EXPECT_EQ(tags["ai.cloud.roleInstance"], "unknown");
  // The byte 0xFF can't occur in UTF-8. The dump must replace it with U+FFFD, whose bytes are EF
  // BF BD, rather than fail on the text or pass the byte through.
  const std::string text = dump_json(event_envelope(example_stamp(), "e\xff", {}, {}));
  EXPECT_NE(text.find("\"name\":\"e\xef\xbf\xbd\""), std::string::npos) << text;
}

// Asks the real machine, so just the presence of a name is checked, not its value. The fatal
// assertion comes first because the next line dereferences the result.
TEST(Envelope, SystemHostNameIsValidText) {
  const auto host = system_host_name();
  ASSERT_TRUE(host.has_value());
  EXPECT_FALSE(host->empty());
}

TEST(TrackUrl, Table) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"https://westeurope-5.in.applicationinsights.azure.com/",
       "https://westeurope-5.in.applicationinsights.azure.com/v2/track"},
      {"http://127.0.0.1:47130/", "http://127.0.0.1:47130/v2/track"},
      {"http://localhost:9/", "http://localhost:9/v2/track"},
      {"http://[::1]:9/", "http://[::1]:9/v2/track"},
      {"https://ingest.example/base/", "https://ingest.example/base/v2/track"},
      {"http://ingest.example/", std::nullopt},
      {"http://127.0.0.2/", std::nullopt},
      {"ftp://127.0.0.1/", std::nullopt},
      {"", std::nullopt},
      {"not a url/", std::nullopt},
  };
  for (const auto& [endpoint, expected] : cases) {
    EXPECT_EQ(track_url(endpoint), expected) << endpoint;
  }
}

TEST(SendTelemetry, Outcomes) {
  struct Case {
    std::string label;
    // The number is the HTTP status of an answered request; the string is a transport failure
    // where no status came back.
    std::expected<int, std::string> post_result;
    std::string expected;  // "" for success
  };
  const std::vector<Case> cases = {
      {"200", 200, ""},
      {"204", 204, ""},
      {"500", 500, "Telemetry API returned status: 500 Internal Server Error"},
      {"429", 429, "Telemetry API returned status: 429 Too Many Requests"},
      {"400", 400, "Telemetry API returned status: 400 Bad Request"},
      {"302", 302, "Telemetry API returned status: 302 Found"},
      {"transport", std::unexpected(std::string("Timeout was reached")),
       "Failed to send telemetry: Timeout was reached"},
  };
  // The two error forms differ: a status outside success is reported with its number and reason
  // phrase, a transport failure with the transport's own text. A 302 counts as a failure here.
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, std::string>> posted;
    // Records the call and then gives the case's answer. The log is created anew for each case, so
    // the count below belongs to one send.
    const Post post = [&](const std::string& url, std::string body) {
      posted.emplace_back(url, std::move(body));
      return c.post_result;
    };
    const OrderedJson envelope = event_envelope(example_stamp(), "e", {}, {});
    const auto result = send_telemetry(post, "https://x.example/v2/track", envelope);
    // Success is mapped to the empty string, so a single comparison covers both outcomes.
    EXPECT_EQ(result ? "" : result.error(), c.expected) << c.label;
    // Exactly one post is expected even for 429 and 500, which shows that send_telemetry does not
    // retry.
    ASSERT_EQ(posted.size(), 1u) << c.label;
    EXPECT_EQ(posted[0].first, "https://x.example/v2/track");
    EXPECT_EQ(posted[0].second, dump_json(envelope));
  }
}

// Runs spawned tasks when asked, so a test sees that track_* returned before any work ran.
struct HeldTasks {
  std::vector<std::move_only_function<void()>> tasks;
  // The returned function keeps a pointer to this object, so the HeldTasks must outlive whatever
  // spawns through it and must stay where it is.
  Spawn spawn() {
    return [this](std::move_only_function<void()> task) { tasks.push_back(std::move(task)); };
  }
  // Runs the tasks in the order they were spawned. A task must not spawn another one from here,
  // since growing the vector would invalidate the loop. Clearing afterwards releases what the
  // tasks captured.
  void run_all() {
    for (auto& task : tasks) task();
    tasks.clear();
  }
};

struct PostLog {
  std::mutex mutex;
  std::vector<std::string> bodies;
  // The body is stored before the status is returned, so posts answered with a failure are logged
  // too. As with HeldTasks, the result points back to this object.
  Post post(int status = 200) {
    return [this, status](const std::string&, std::string body) -> std::expected<int, std::string> {
      const std::lock_guard lock(mutex);
      bodies.push_back(std::move(body));
      return status;
    };
  }
};

Sources fixed_sources() {
  return Sources{[] { return at_ms(1'738'314'307'042LL); },
                 [] { return std::optional<std::string>("host"); }};
}

// Three calls leave three held tasks and an empty log, so nothing is posted on the caller's path.
// After run_all the bodies must equal envelopes built directly from the same stamp, in call order.
TEST(Telemetry, ReportsAreBuiltAndSentOnlyInTheTask) {
  HeldTasks held;
  PostLog log;
  const Telemetry telemetry(kSettings, fixed_sources(), held.spawn(), log.post());
  ASSERT_TRUE(telemetry.enabled());
  telemetry.track_event("web_capture", {{"success", "true"}}, {{"duration_ms", 1500}});
  telemetry.track_metric("m", 2, {});
  telemetry.track_exception("boom", "", {});
  EXPECT_EQ(held.tasks.size(), 3u);
  EXPECT_TRUE(log.bodies.empty());
  held.run_all();
  ASSERT_EQ(log.bodies.size(), 3u);
  const Stamp stamp = example_stamp();
  EXPECT_EQ(log.bodies[0], dump_json(event_envelope(stamp, "web_capture", {{"success", "true"}},
                                                    {{"duration_ms", 1500}})));
  EXPECT_EQ(log.bodies[1], dump_json(metric_envelope(stamp, "m", 2, {})));
  EXPECT_EQ(log.bodies[2], dump_json(exception_envelope(stamp, "boom", "", {})));
}

// A 503 becomes an error inside the task, where nobody is left to receive it. The task must
// neither throw nor post again, hence the single body.
TEST(Telemetry, FailedPostsAreDropped) {
  HeldTasks held;
  PostLog log;
  const Telemetry telemetry(kSettings, fixed_sources(), held.spawn(), log.post(503));
  telemetry.track_event("e", {}, {});
  EXPECT_NO_THROW(held.run_all());
  EXPECT_EQ(log.bodies.size(), 1u);
}

// When reporting is off, the track calls must not even spawn a task, so the held list is checked
// before the log.
TEST(Telemetry, OffWithoutKeyOrWithARefusedEndpoint) {
  const std::vector<std::pair<std::string, Settings>> cases = {
      {"empty key", {"https://ingest.example/", "", "0.1.3", "linux"}},
      {"plain http off loopback",
       {"http://ingest.example/", kSettings.instrumentation_key, "0.1.3", "linux"}},
      {"no endpoint", {"", kSettings.instrumentation_key, "0.1.3", "linux"}},
  };
  for (const auto& [label, settings] : cases) {
    HeldTasks held;
    PostLog log;
    const Telemetry telemetry(settings, fixed_sources(), held.spawn(), log.post());
    EXPECT_FALSE(telemetry.enabled()) << label;
    telemetry.track_event("e", {}, {});
    telemetry.track_metric("m", 1, {});
    telemetry.track_exception("x", "y", {});
    EXPECT_TRUE(held.tasks.empty()) << label;
    held.run_all();
    EXPECT_TRUE(log.bodies.empty()) << label;
  }
}

// The inner scope destroys the Telemetry before its task runs, so the task has to own all it uses
// instead of pointing back to the object. The held tasks and the log sit outside that scope
// because the spawn and post functions refer to them.
TEST(Telemetry, TaskOutlivesTheObject) {
  HeldTasks held;
  PostLog log;
  {
    const Telemetry telemetry(kSettings, fixed_sources(), held.spawn(), log.post());
    telemetry.track_event("late", {}, {});
  }
  held.run_all();
  EXPECT_EQ(log.bodies.size(), 1u);
}

}  // namespace
}  // namespace corvanel::telemetry
