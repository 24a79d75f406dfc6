// Waiting on the GTK main loop in the GUI tests.
#pragma once

#include <glib.h>

#include <chrono>
#include <functional>

namespace corvanel::gui_test {

// Runs the default main loop until `done` holds and says whether it does. Gives up after a
// generous minute, which only a hung run ever waits; a 20 ms tick makes sure `done` is looked at
// again even when no event arrives.
inline bool spin_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  const guint tick = g_timeout_add(
      20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(tick);
  return done();
}

}  // namespace corvanel::gui_test
