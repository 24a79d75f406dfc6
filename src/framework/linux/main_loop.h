// Handing work to the thread that runs the default main loop.
#pragma once

#include <glib.h>

namespace corvanel::framework::gtk {

// Calls `function(data)` once from the default main context, then `destroy(data)` there. Any
// thread. Unlike g_main_context_invoke_full, it never runs `function` on the calling thread: a
// worker that finds the default context unowned (the loop between iterations, or not yet
// running) would otherwise acquire it and make GTK and WebKit calls itself.
inline void invoke_on_main_loop(GSourceFunc function, gpointer data, GDestroyNotify destroy) {
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, function, data, destroy);
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

}  // namespace corvanel::framework::gtk
