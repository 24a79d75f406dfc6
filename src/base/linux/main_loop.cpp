#include <glib.h>

#include <exception>
#include <memory>
#include <utility>

#include "base/base.h"

namespace corvanel {
namespace {

using Task = std::move_only_function<void()>;

// The one place a posted task meets the C callback: nothing may unwind into GLib.
gboolean run_task(gpointer data) {
  try {
    (*static_cast<Task*>(data))();
  } catch (const std::exception& e) {
    write_error_line(std::string("a task on the main loop failed: ") + e.what());
  } catch (...) {
    write_error_line("a task on the main loop failed with an unknown exception");
  }
  return G_SOURCE_REMOVE;
}

void destroy_task(gpointer data) {
  delete static_cast<Task*>(data);
}

}  // namespace

void invoke_on_main_loop(std::move_only_function<void()> task) {
  if (!task) return;
  auto owned = std::make_unique<Task>(std::move(task));
  // An idle source rather than g_main_context_invoke_full: the latter runs the function at once
  // on a calling thread that finds the default context unowned (the loop between iterations, or
  // not yet running), and a worker would then make GTK and WebKit calls itself.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_task, owned.release(), destroy_task);
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

}  // namespace corvanel
