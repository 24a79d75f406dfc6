/*
 * Splits page calls by name prefix and meets an exception from either branch with a rejection. The
 * responder's answer-once rule lets the outer handler reject without knowing whether an answer
 * already went out.
 */
#include "framework/router.h"

#include <exception>
#include <utility>

#include <fmt/format.h>

#include "framework/framework.h"

namespace corvanel::framework {

void refuse_plugin_command(Invocation call, Responder responder) {
  responder.reject(fmt::format(fmt::runtime(kCommandNotAllowedText), call.command));
}

Router::Router(CommandHandler handler, AccessCheck access_check)
    : handler_(std::move(handler)), access_check_(std::move(access_check)) {}

void Router::on_page_call(Invocation call, Responder responder) const {
  try {
    // Passed by reference so that the responder is still here for the catch blocks.
    route(call, responder);
  } catch (const std::exception& error) {
    responder.reject(fmt::format(fmt::runtime(kInternalErrorText), error.what()));
  } catch (...) {
    responder.reject(fmt::format(fmt::runtime(kInternalErrorText), "unknown exception"));
  }
}

void Router::route(Invocation& call, Responder& responder) const {
  if (call.command.starts_with(kPluginPrefix)) {
    if (!access_check_) return refuse_plugin_command(std::move(call), std::move(responder));
    access_check_(std::move(call), std::move(responder));
    return;
  }
  // An empty handler would throw when called, so it counts as not knowing the name.
  if (!handler_ || !handler_(call, responder)) {
    responder.reject(fmt::format(fmt::runtime(kCommandNotFoundText), call.command));
  }
}

}  // namespace corvanel::framework
