// Track envelopes: the context tags, the time text and the three report kinds.
#include <unistd.h>

#include <climits>
#include <ctime>

#include <fmt/format.h>

#include "telemetry/telemetry.h"
#include "url/url.h"

namespace corvanel::telemetry {
namespace {

// Builds the outer record common to the three kinds; the stamp supplies time, key and tags, and
// the caller the type names and payload. OrderedJson keeps insertion order, so the order of these
// assignments is the order in the output.
OrderedJson envelope(const Stamp& stamp, std::string_view name, std::string_view base_type,
                     const Json& base_data) {
  OrderedJson record;
  record["name"] = name;
  record["time"] = stamp.time;
  record["iKey"] = stamp.instrumentation_key;
  record["tags"] = stamp.tags;
  // The payload is a free map: converted from Json, its objects keep their sorted key order.
  record["data"] = OrderedJson{{"baseType", base_type}, {"baseData", OrderedJson(base_data)}};
  return record;
}

// Starts from an explicit object, so an empty map is written as {} and not as null.
Json text_map(const TextMap& map) {
  Json object = Json::object();
  for (const auto& [key, value] : map) object[key] = value;
  return object;
}

Json number_map(const NumberMap& map) {
  Json object = Json::object();
  // Kept as doubles, so 1500 is written 1500.0.
  for (const auto& [key, value] : map) object[key] = value;
  return object;
}

}  // namespace

std::optional<std::string> system_host_name() {
  char buffer[HOST_NAME_MAX + 1] = {};
  // Passes one byte less than the zero-filled buffer holds, so the text stays terminated even if a
  // long name is cut without a terminator. A failed call gives an absent name, which create_tags
  // can take and writes as "unknown".
  if (::gethostname(buffer, sizeof buffer - 1) != 0) return std::nullopt;
  return url::to_valid_utf8(buffer);
}

// Splits the time into whole seconds for the calendar and a remainder for the fraction: 1500 ms
// after the epoch gives 1 and 500, written "1970-01-01T00:00:01.500Z". Finer parts are cut off,
// not rounded.
std::string get_iso_timestamp(TimePoint now) {
  const auto since_epoch =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  // Times before the epoch become the epoch itself; otherwise the remainder below could be
  // negative and put a minus sign into the fraction.
  const long long ms = since_epoch < 0 ? 0 : since_epoch;
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  // tm_year counts from 1900 and tm_mon from 0, hence the two additions.
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", utc.tm_year + 1900,
                     utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, ms % 1000);
}

OrderedJson create_tags(const std::optional<std::string>& host_name, const Settings& settings) {
  return OrderedJson{
      {"ai.cloud.role", "Corvanel-Desktop"},
      {"ai.cloud.roleInstance", host_name.value_or("unknown")},
      {"ai.device.osVersion", settings.platform},
      {"ai.application.ver", settings.app_version},
  };
}

// Both maps are written even when empty, as {}, so the payload has the same four keys for every
// event.
OrderedJson event_envelope(const Stamp& stamp, const std::string& name, const TextMap& properties,
                           const NumberMap& measurements) {
  const Json base_data = {
      {"ver", 2},
      {"name", name},
      {"properties", text_map(properties)},
      {"measurements", number_map(measurements)},
  };
  return envelope(stamp, "Microsoft.ApplicationInsights.Event", "EventData", base_data);
}

OrderedJson metric_envelope(const Stamp& stamp, const std::string& name, double value,
                            const TextMap& properties) {
  // One call reports one measured value, so the count is 1 and the metrics array below holds this
  // single point.
  const Json point = {{"name", name}, {"value", value}, {"count", 1}};
  const Json base_data = {
      {"ver", 2},
      {"metrics", Json::array({point})},
      {"properties", text_map(properties)},
  };
  return envelope(stamp, "Microsoft.ApplicationInsights.Metric", "MetricData", base_data);
}

// The typeName is fixed, so reports differ by message, stack and properties. An empty stack means
// "none given": hasFullStack is then false and stack is null instead of "", and since both follow
// from the same test they cannot disagree.
OrderedJson exception_envelope(const Stamp& stamp, const std::string& message,
                               const std::string& stack, const TextMap& properties) {
  const Json details = {
      {"typeName", "FrontendError"},
      {"message", message},
      {"hasFullStack", !stack.empty()},
      {"stack", stack.empty() ? Json(nullptr) : Json(stack)},
  };
  const Json base_data = {
      {"ver", 2},
      {"exceptions", Json::array({details})},
      {"properties", text_map(properties)},
  };
  return envelope(stamp, "Microsoft.ApplicationInsights.Exception", "ExceptionData", base_data);
}

}  // namespace corvanel::telemetry
