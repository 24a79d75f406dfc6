// Routing of page calls. Included through framework/framework.h.
#pragma once

#include <functional>
#include <string_view>

#include "framework/responder.h"

namespace corvanel::framework {

// The application's own commands. Returns true when it took the call (it then owns the answer) and
// false for a name it does not know, leaving `call` and `responder` untouched. Main thread; must
// not wait.
using CommandHandler = std::function<bool(Invocation& call, Responder& responder)>;

// The capability check for "plugin:" names; it answers the call itself. Main thread.
using AccessCheck = std::function<void(Invocation call, Responder responder)>;

// Until the capability check is installed, every plug-in command is refused.
void refuse_plugin_command(Invocation call, Responder responder);

inline constexpr std::string_view kPluginPrefix = "plugin:";

// Sends "plugin:" names to the access check and every other name to the command handler; a name
// the handler declines is answered with kCommandNotFoundText. The router answers every call it
// receives, even when a handler throws.
class Router {
 public:
  explicit Router(CommandHandler handler, AccessCheck access_check = refuse_plugin_command);

  // Main thread (the platform bridge).
  void on_page_call(Invocation call, Responder responder) const;

 private:
  void route(Invocation& call, Responder& responder) const;

  CommandHandler handler_;
  AccessCheck access_check_;
};

}  // namespace corvanel::framework
