/*
 * Wraps a command handler so that the answer to a table command passes through a second responder,
 * which reports the arrival and answer times before handing the reply to the original one.
 */
#include <chrono>
#include <string>
#include <utility>

#include "app/commands.h"

namespace corvanel::app {
namespace {

double wall_clock_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

// Passes `reply` on unchanged.
void forward(framework::Responder& to, framework::Reply reply) {
  if (!reply.ok) return to.reject(std::move(reply.text));
  if (reply.bytes) return to.resolve_bytes(std::move(*reply.bytes));
  to.resolve_json_text(std::move(reply.text));
}

}  // namespace

framework::CommandHandler record_command_times(framework::CommandHandler handler,
                                               CommandRecord record) {
  return [handler = std::move(handler), record = std::move(record)](
             framework::Invocation& call, framework::Responder& responder) {
    if (!is_command(call.command)) return handler(call, responder);
    // `received` is taken before the handler runs, so the measured span includes any wait in the
    // queue.
    framework::Responder timed([record, command = call.command, received = wall_clock_ms(),
                                original = std::move(responder)](framework::Reply reply) mutable {
      // Runs before the reply is forwarded, so a slow record delays the page's answer.
      record(command, received, wall_clock_ms());
      forward(original, std::move(reply));
    });
    return handler(call, timed);
  };
}

}  // namespace corvanel::app
