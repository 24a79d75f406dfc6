// Start-up: main -> run. Included through app/app.h.
//
// run registers the nine plug-ins (single-instance, shell, fs, http, notification, dialog,
// deep-link, updater, process), installs the command handler and setup_app, builds the
// configuration on a thread of its own with an 8 MiB stack, builds the application and enters its
// loop. Exit status 101 for the fatal paths (the configuration thread cannot start, the
// configuration cannot be built, the application cannot be built); 0 for Quit, the last window
// closed, and a later launch handed over to the running instance.
#pragma once

#include <pthread.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands.h"
#include "config/config.h"
#include "framework/framework.h"

namespace corvanel::app {

// Builds the configuration on the configuration thread; throws on failure.
using ContextFactory = std::function<config::Context()>;

struct RunOptions {
  ContextFactory create_context;  // empty: create_context
  // What the window shows; empty: the page set built in (the placeholder page without one).
  framework::PageSource page_source;
  // Called with every run event; empty: on_run_event.
  framework::RunEventHandler on_run_event;
  // The program the desktop starts for the app's URLs; empty: this program.
  std::string url_handler_executable;
  // Told what each start-up handler received (the process tests' variant of the program reads
  // it); empty, as in the shipped program: nothing is recorded.
  std::function<void(const Json& event)> event_record;
  // Told when each command was received and answered (the sign-in benchmark reads it to tell the
  // page's own time from the native side's); empty in the shipped program.
  CommandRecord command_record;
  // Lets WebDriver sessions drive the main window (framework/automation.h; the interface tests'
  // variant of the program); null in the shipped program, which then refuses every session.
  std::shared_ptr<framework::Automation> automation;
};

[[noreturn]] void run(int argc, char** argv, const RunOptions& options = {});

// The compiled-in configuration texts, page set, default icon and access files.
config::Sources compiled_sources();

// config::build_context(compiled_sources()); throws config::ContextError on failure.
config::Context create_context();

// The thread-starting call, replaceable so that tests can make it fail.
using ThreadStarter = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

inline constexpr const char* kContextThreadName = "ctx-builder";
inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

// Runs `factory` on a new thread named kContextThreadName with a kContextThreadStack-byte stack
// and waits for it. If the thread cannot start, or `factory` throws (the thread then reports
// what it caught), prints one line to standard error and exits with status 101. Main thread.
config::Context build_context_on_thread(const ContextFactory& factory,
                                        ThreadStarter start = pthread_create);

// The setup step: scheme registration (outcome ignored), the opened-URL subscription, the main
// window's handlers. Always succeeds. Main thread.
void setup_app(framework::App& app);

// Ignores every run event, so nothing holds back the exit.
void on_run_event(framework::App& app, framework::RunEvent event);

// A later launch of the program, with its argv (program path first) and working directory.
void on_second_instance(framework::App& app, const std::vector<std::string>& argv,
                        const std::string& cwd);

// URLs of the app's scheme that this process was started with.
void on_urls_opened(framework::App& app, const std::vector<std::string>& urls);

// Where relayed events go: the event plug-in's listeners. Set once by run before the loop starts
// (until then, and in tests that set none, events reach only the test record). Main thread.
using PageEmitter = std::function<void(std::string_view event, const Json& payload)>;
void set_page_emitter(PageEmitter emit);

// Where the start-up handlers report what they received; set once by run. Main thread.
using EventRecord = std::function<void(const Json& event)>;
void set_event_record(EventRecord record);

// What the window shows while no page set is built in: a short page saying so.
framework::PageResponse placeholder_page(std::string_view raw_path);

}  // namespace corvanel::app
