// The application with a configuration that cannot be built: app.json is not JSON. Everything
// else is the real start-up, so the fatal path is the one users would meet.
#include "app/app.h"

int main(int argc, char** argv) {
  corvanel::app::RunOptions options;
  options.create_context = [] {
    auto sources = corvanel::config::compiled_sources();
    sources.app_json = "{ \"productName\": ";
    auto context = corvanel::config::build_context(sources);
    if (!context) throw corvanel::config::ContextError(context.error());
    return std::move(*context);
  };
  corvanel::app::run(argc, argv, options);
}
