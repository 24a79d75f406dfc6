// Usage and error reports to the telemetry ingestion endpoint, in its track format.
//
// Each report is one envelope {name, time, iKey, tags, data{baseType, baseData}} with its keys in
// that order; inside baseData every object lists its keys in byte order. Reports are fire and
// forget: the track_* calls hand the work to a detached task and return at once, and the outcome
// of the post (any failure, any status) is dropped — there is no retry, queue or log.
//
// The endpoint and the instrumentation key are deployment settings handed in by the composition
// root. An empty key, or an endpoint that is not https (plain http only on loopback), turns
// telemetry off: the calls still return at once and nothing is built or sent.
//
// Threads: every function here may be called from any thread; Telemetry's track_* calls never
// block on the network.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/base.h"

namespace corvanel::http {
class Client;
}

namespace corvanel::telemetry {

using TextMap = std::map<std::string, std::string>;
using NumberMap = std::map<std::string, double>;
using TimePoint = std::chrono::system_clock::time_point;

struct Settings {
  std::string ingestion_endpoint;   // base address ending with "/"; reports go to <it>v2/track
  std::string instrumentation_key;  // empty: telemetry off
  std::string app_version;          // "ai.application.ver"
  std::string platform;             // "ai.device.osVersion": "linux" here
};

// What an envelope needs beyond the report: the moment, the machine.
struct Sources {
  std::function<TimePoint()> clock = [] { return std::chrono::system_clock::now(); };
  std::function<std::optional<std::string>()> host_name;  // absent: "unknown"
};

// This machine's host name (invalid UTF-8 replaced), or nothing when it cannot be read.
std::optional<std::string> system_host_name();

// "YYYY-MM-DDTHH:MM:SS.mmmZ" in UTC; a moment before 1970 reads as 1970-01-01T00:00:00.000Z.
std::string get_iso_timestamp(TimePoint now);

// The four context tags: role, role instance (the host name or "unknown"), platform, version.
OrderedJson create_tags(const std::optional<std::string>& host_name, const Settings& settings);

// The envelope of each report kind, stamped with `time` and `tags`.
struct Stamp {
  std::string time;
  std::string instrumentation_key;
  OrderedJson tags;
};
OrderedJson event_envelope(const Stamp& stamp, const std::string& name, const TextMap& properties,
                           const NumberMap& measurements);
OrderedJson metric_envelope(const Stamp& stamp, const std::string& name, double value,
                            const TextMap& properties);
// An empty `stack` is written null, with hasFullStack false.
OrderedJson exception_envelope(const Stamp& stamp, const std::string& message,
                               const std::string& stack, const TextMap& properties);

// Posts one JSON text with Content-Type application/json and gives the status, or the
// transport's cause. Supplied by the composition root over the one shared HTTP client (10 s per
// request); tests may hand in their own.
using Post =
    std::function<std::expected<int, std::string>(const std::string& url, std::string body)>;

// The post over the application's HTTP client: Content-Type application/json and nothing else of
// ours, `timeout` for the whole request (10 s for reports), redirects kept on https.
Post make_http_post(std::shared_ptr<const http::Client> client,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Serialises and posts `envelope` to <endpoint>v2/track. Fails with "Failed to serialize
// telemetry: …", "Failed to send telemetry: …" or "Telemetry API returned status: <code>
// <reason>" for a status outside 200-299. The response body is not read.
std::expected<void, std::string> send_telemetry(const Post& post, const std::string& track_url,
                                                const OrderedJson& envelope);

// The track address for `endpoint`, or nothing when telemetry may not go there: not a URL, not
// https, or plain http to anything but a loopback host.
std::optional<std::string> track_url(std::string_view endpoint);

// Runs a task detached; its result is never awaited.
using Spawn = std::function<void(std::move_only_function<void()> task)>;

class Telemetry {
 public:
  Telemetry(Settings settings, Sources sources, Spawn spawn, Post post);

  // Whether reports are sent at all (a key and an acceptable endpoint).
  bool enabled() const { return state_ != nullptr; }

  // Each hands the report to a detached task and returns at once.
  void track_event(std::string name, TextMap properties, NumberMap measurements) const;
  void track_metric(std::string name, double value, TextMap properties) const;
  void track_exception(std::string message, std::string stack, TextMap properties) const;

 private:
  // What a detached task needs; shared so that a task may outlive this object.
  struct State;
  void dispatch(std::function<OrderedJson(const Stamp&)> build) const;

  std::shared_ptr<const State> state_;  // null while telemetry is off
  Spawn spawn_;
};

}  // namespace corvanel::telemetry
