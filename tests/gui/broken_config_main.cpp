// The application with a configuration that cannot be built: app.json is not JSON. Everything
// else is the real start-up, so the fatal path is the one users would meet.
#include "app/app.h"
#include "support/event_record.h"

int main(int argc, char** argv) {
  corvanel::app::RunOptions options;
  options.event_record = corvanel::test_support::file_event_record();
  options.create_context = [] {
    auto sources = corvanel::app::compiled_sources();
    sources.app_json = "{ \"productName\": ";
    auto context = corvanel::config::build_context(sources);
    if (!context) throw corvanel::config::ContextError(context.error());
    return std::move(*context);
  };
  corvanel::app::run(argc, argv, options);
}
