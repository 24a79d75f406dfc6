// Sending reports: the track address, the post and the detached tasks.
#include <exception>

#include <fmt/format.h>

#include "http/http.h"
#include "telemetry/telemetry.h"
#include "url/url.h"

namespace corvanel::telemetry {
namespace {

bool is_loopback(std::string_view host) {
  return host == "localhost" || host == "127.0.0.1" || host == "[::1]";
}

}  // namespace

// The returned callable holds its own share of the client, so it stays usable after the caller
// lets go of its pointer.
Post make_http_post(std::shared_ptr<const http::Client> client, std::chrono::milliseconds timeout) {
  return [client = std::move(client), timeout](
             const std::string& url, std::string body) -> std::expected<int, std::string> {
    auto parsed = url::parse_url(url);
    if (!parsed) return std::unexpected(std::string("invalid telemetry address"));
    http::Request request;
    request.method = http::Method::kPost;
    request.url = std::move(*parsed);
    request.headers = {{"Content-Type", "application/json"}};
    request.body = std::move(body);
    // The scheme is read from request.url because `parsed` has been moved from by now.
    request.redirects =
        request.url.scheme == "https" ? http::Redirects::kHttpsOnly : http::Redirects::kFollow;
    request.timeout = timeout;
    auto response = client->send(request);
    if (!response) return std::unexpected(response.error().message);
    // A status of any value, 404 or 500 included, is a success at this level; send_telemetry
    // decides which range is acceptable.
    return response->status;
  };
}

std::optional<std::string> track_url(std::string_view endpoint) {
  const auto parsed = url::parse_url(std::string(endpoint) + "v2/track");
  if (!parsed) return std::nullopt;
  const bool allowed =
      parsed->scheme == "https" || (parsed->scheme == "http" && is_loopback(parsed->hostname()));
  if (!allowed) return std::nullopt;
  return parsed->href();
}

std::expected<void, std::string> send_telemetry(const Post& post, const std::string& track_url,
                                                const OrderedJson& envelope) {
  std::string body;
  try {
    // An exception from building the JSON text becomes an ordinary error, so a caller has one way
    // to learn of both a bad envelope and a failed post.
    body = dump_json(envelope);
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("Failed to serialize telemetry: {}", e.what()));
  }
  const auto status = post(track_url, std::move(body));
  if (!status) return std::unexpected(fmt::format("Failed to send telemetry: {}", status.error()));
  if (*status < 200 || *status > 299) {
    return std::unexpected(
        fmt::format("Telemetry API returned status: {}", http::status_line(*status, "")));
  }
  return {};
}

// Shared as const between the object and its tasks, which may run at the same time, so nothing in
// it changes after construction. An unset host_name source is skipped, not called.
struct Telemetry::State {
  Settings settings;
  Sources sources;
  Post post;
  std::string track_url;

  Stamp stamp() const {
    return Stamp{get_iso_timestamp(sources.clock()), settings.instrumentation_key,
                 create_tags(sources.host_name ? sources.host_name() : std::nullopt, settings)};
  }
};

Telemetry::Telemetry(Settings settings, Sources sources, Spawn spawn, Post post)
    : spawn_(std::move(spawn)) {
  // Leaving state_ null is the off switch: enabled() reports it and dispatch returns before it
  // spawns anything.
  if (settings.instrumentation_key.empty()) return;
  auto url = track_url(settings.ingestion_endpoint);
  if (!url) return;
  state_ = std::make_shared<const State>(
      State{std::move(settings), std::move(sources), std::move(post), std::move(*url)});
}

// The envelope is built inside the task: its time is the moment it is built, and the caller
// never waits for the host name or the clock, let alone the post.
void Telemetry::dispatch(std::function<OrderedJson(const Stamp&)> build) const {
  if (!state_) return;
  // The task copies the shared pointer instead of capturing `this`, so settings and post outlive a
  // Telemetry destroyed first.
  spawn_([state = state_, build = std::move(build)] {
    // Nothing of a report's fate reaches anyone, a failure to build or post it included.
    try {
      [[maybe_unused]] auto dropped =
          send_telemetry(state->post, state->track_url, build(state->stamp()));
    } catch (...) {
    }
  });
}

void Telemetry::track_event(std::string name, TextMap properties, NumberMap measurements) const {
  // The closure owns the moved arguments, because it runs after this call has returned.
  dispatch([name = std::move(name), properties = std::move(properties),
            measurements = std::move(measurements)](const Stamp& stamp) {
    return event_envelope(stamp, name, properties, measurements);
  });
}

void Telemetry::track_metric(std::string name, double value, TextMap properties) const {
  dispatch([name = std::move(name), value, properties = std::move(properties)](const Stamp& stamp) {
    return metric_envelope(stamp, name, value, properties);
  });
}

void Telemetry::track_exception(std::string message, std::string stack, TextMap properties) const {
  dispatch([message = std::move(message), stack = std::move(stack),
            properties = std::move(properties)](const Stamp& stamp) {
    return exception_envelope(stamp, message, stack, properties);
  });
}

}  // namespace corvanel::telemetry
