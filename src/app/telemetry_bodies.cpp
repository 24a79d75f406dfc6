// The bodies of the telemetry commands: each hands its report to a detached task and answers
// null at once.
#include "app/app.h"
#include "telemetry/telemetry.h"

namespace corvanel::app {

void bind_telemetry_bodies(CommandBodies& bodies, telemetry::Settings settings,
                           std::shared_ptr<const http::Client> client,
                           std::shared_ptr<framework::WorkQueue> queue) {
  telemetry::Sources sources;
  sources.host_name = telemetry::system_host_name;
  auto spawn = [queue = std::move(queue)](std::move_only_function<void()> task) {
    queue->post(std::move(task));
  };
  // One client for every report; each post is bounded by the telemetry time-out.
  auto reports = std::make_shared<const telemetry::Telemetry>(
      std::move(settings), std::move(sources), std::move(spawn),
      telemetry::make_http_post(std::move(client)));
  bodies.track_telemetry_event = [reports](
                                     std::string name, TextMap properties,
                                     NumberMap measurements) -> std::expected<Null, std::string> {
    reports->track_event(std::move(name), std::move(properties), std::move(measurements));
    return Null{};
  };
  bodies.track_telemetry_metric = [reports](
                                      std::string name, double value,
                                      TextMap properties) -> std::expected<Null, std::string> {
    reports->track_metric(std::move(name), value, std::move(properties));
    return Null{};
  };
  bodies.track_telemetry_exception = [reports](
                                         std::string message, std::string stack,
                                         TextMap properties) -> std::expected<Null, std::string> {
    reports->track_exception(std::move(message), std::move(stack), std::move(properties));
    return Null{};
  };
}

}  // namespace corvanel::app
