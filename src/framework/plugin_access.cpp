/*
 * Connects the plug-in bodies, the embedded pages and the event channel to the framework as
 * callables that share ownership of what they use. For a plug-in call the authority check comes
 * first. A granted call then runs its body at once or as a task on the queue, and both ways end in
 * the same helper, which parses the arguments and passes the outcome to the responder.
 */
#include <atomic>

#include "framework/framework.h"

namespace corvanel::framework {
namespace {

// Bodies that must run where GTK lives, or are too cheap to hand over.
bool runs_on_main_thread(std::string_view name) {
  // The bar in each prefix ends the module name, so "plugin:windowing|x" does not match and goes
  // to the queue.
  return name.starts_with("plugin:dialog|") || name.starts_with("plugin:notification|") ||
         name.starts_with("plugin:window|") || name.starts_with("plugin:event|");
}

void run_body(const plugins::Plugins& bodies, Invocation& call, bool local, Responder responder) {
  parse_payload(call);
  // The responder is move-only, so sharing it keeps the callback copyable; if no copy is ever
  // called, destroying the last one still rejects the call.
  auto shared = std::make_shared<Responder>(std::move(responder));
  const plugins::Caller caller{call.window_label, call.window_label, local};
  bodies.invoke_async(call.command, caller, call.payload, [shared](plugins::Result result) {
    if (result) {
      shared->resolve(*result);
    } else {
      shared->reject(std::move(result.error()));
    }
  });
}

}  // namespace

AccessCheck make_plugin_access_check(std::shared_ptr<plugins::Plugins> bodies,
                                     std::string page_origin, std::shared_ptr<WorkQueue> queue) {
  return [bodies = std::move(bodies), page_origin = std::move(page_origin),
          queue = std::move(queue)](Invocation call, Responder responder) {
    const bool local = call.origin == page_origin;
    if (auto grants = bodies->authority().check(call.command, call.window_label, local); !grants) {
      responder.reject(grants.error());
      return;
    }
    if (runs_on_main_thread(call.command)) {
      run_body(*bodies, call, local, std::move(responder));
      return;
    }
    // The task holds its own reference to `bodies`, so they outlive the wait; it is mutable
    // because the responder is moved out of it.
    queue->post(
        [bodies, local, call = std::move(call), responder = std::move(responder)]() mutable {
          run_body(*bodies, call, local, std::move(responder));
        });
  };
}

PageSource make_page_source(std::shared_ptr<const pageset::PageSet> pages,
                            const config::ContentSecurityPolicy& csp) {
  auto server = std::make_shared<const pageset::PageServer>(std::move(pages), csp);
  return [server](std::string_view raw_path) {
    pageset::Response r = server->serve(raw_path);
    return PageResponse{r.status, std::move(r.content_type), std::move(r.body),
                        std::move(r.content_security_policy)};
  };
}

plugins::DeliverFn deliver_through(std::shared_ptr<std::atomic<App*>> app) {
  return [app](std::string_view webview, std::uint64_t callback_id, const plugins::Json& message) {
    // Until the slot is set, an event is dropped, not kept for later.
    if (App* target = app->load()) {
      target->emit_to_page(std::string(webview), static_cast<std::int64_t>(callback_id),
                           dump_json(message));
    }
  };
}

}  // namespace corvanel::framework
