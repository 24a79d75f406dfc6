#include "app/app.h"
#include "app/updater_bodies.h"
#include "http/http.h"
#include "keychain/keychain.h"
#include "oauth/oauth.h"
#include "settings/settings.h"
#include "storage/storage.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "capture/capture.h"

namespace corvanel::app {
namespace {

[[noreturn]] void fatal(const std::string& line) {
  std::fflush(stdout);
  write_error_line("error: " + line);
  std::_Exit(101);
}

struct ContextJob {
  const ContextFactory* factory;
  std::optional<config::Context> result;
};

void* context_thread(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  pthread_setname_np(pthread_self(), kContextThreadName);
  try {
    job->result.emplace((*job->factory)());
  } catch (const std::exception& e) {
    write_error_line(std::string("thread '") + kContextThreadName + "' failed: " + e.what());
  } catch (...) {
    write_error_line(std::string("thread '") + kContextThreadName +
                     "' failed with an unknown exception");
  }
  return nullptr;
}

// Read once at start-up: after an update has replaced the file, the link names a deleted one.
std::filesystem::path executable_path() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe;
}

// The bodies behind the capability's grants, and the access check in front of them. Events reach
// the pages through the running application once the setup step has it.
void wire_plugin_bodies(framework::Builder& builder, const config::Context& context,
                        const AppDirs& dirs, std::shared_ptr<framework::WorkerPool> pool,
                        const updater::RestartTarget& restart) {
  if (!context.authority) return;  // every plug-in command stays refused
  auto app_slot = std::make_shared<std::atomic<framework::App*>>(nullptr);
  const auto& app = context.app;
  auto bodies = std::make_shared<plugins::Plugins>(plugins::Dependencies{
      context.authority, dirs,
      plugins::AppInfo{app.identifier, context.package.name, app.version, app.version},
      framework::deliver_through(app_slot)});
  framework::add_gtk_plugin_bodies(*bodies);
  auto update = std::make_shared<updater::Updater>(updater_settings(context, restart.executable),
                                                   make_update_transport());
  add_updater_bodies(
      *bodies, UpdaterWiring{std::move(update), restart, framework::deliver_through(app_slot)});
  builder.access_check(framework::make_plugin_access_check(bodies, app.page_origin, pool));
  set_page_emitter([bodies](std::string_view event, const Json& payload) {
    bodies->events().emit_event(event, payload);
  });
  builder.page_reset([bodies](framework::App&, std::string_view window_label) {
    bodies->events().forget_webview(window_label);
  });
  builder.setup([app_slot, bodies](framework::App& running) {
    app_slot->store(&running);
    setup_app(running);
  });
}

// The identity subsystem over the Secret Service and the one HTTP client, for the deployment's
// tenant. The store lives as long as the subsystem that uses it.
std::shared_ptr<oauth::Identity> make_identity(std::shared_ptr<const http::Client> http_client,
                                               const settings::Deployment& deployment) {
  struct Parts {
    std::unique_ptr<keychain::SecretStore> store;
    std::unique_ptr<oauth::Identity> identity;
  };
  auto parts = std::make_shared<Parts>();
  parts->store = keychain::make_libsecret_store();
  parts->identity = std::make_unique<oauth::Identity>(
      oauth::Dependencies{*parts->store, std::move(http_client),
                          oauth::TenantSettings{deployment.identity_host_pattern}});
  return std::shared_ptr<oauth::Identity>(parts, parts->identity.get());
}

// The command bodies, bound once. This is where the subsystems receive their settings: as values
// taken from the Context (built once, deployment included) and from the folders, handed to the
// subsystem's bind function in src/app/<subsystem>_bodies.cpp, which captures them in its bodies.
// No body reads a global, so a test binds the same bodies with its own values or fakes. A new
// subsystem adds one line, e.g.
//
//   bind_storage_bodies(*bodies, context.deployment.url_rules, http_client);
//
// with `void bind_storage_bodies(CommandBodies&, const settings::UrlRules&, ...)` declared in
// app/commands.h and the rules copied into each body's capture.
std::shared_ptr<const CommandBodies> bind_command_bodies(
    const config::Context& context, const AppDirs& dirs,
    const std::shared_ptr<framework::WorkerPool>& pool) {
  auto bodies = std::make_shared<CommandBodies>();
  bind_local_file_bodies(*bodies, dirs);
  const char* chrome_user_data = std::getenv("CHROME_USER_DATA_DIR");
  bind_capture_bodies(
      *bodies, dirs,
      chrome_user_data != nullptr ? std::optional<std::string>(chrome_user_data) : std::nullopt);
  const std::shared_ptr<const http::Client> http_client = http::make_client();
  const settings::Deployment& deployment = context.deployment;
  bind_storage_bodies(*bodies,
                      std::make_shared<const storage::Services>(storage::Services{
                          http_client, deployment.url_rules, deployment.blob_host_pattern}),
                      dirs);
  bind_identity_bodies(*bodies, make_identity(http_client, deployment));
  bind_backend_api_bodies(*bodies, deployment.url_rules, http_client);
  bind_telemetry_bodies(
      *bodies,
      telemetry::Settings{deployment.telemetry_ingestion_endpoint,
                          deployment.telemetry_instrumentation_key, context.app.version, "linux"},
      http_client, pool);
  return bodies;
}

framework::Builder register_plugins(framework::Builder builder, const RunOptions& options) {
  builder.plugin(std::make_unique<framework::SingleInstancePlugin>(on_second_instance));
  for (const char* name : {"shell", "fs", "http", "notification", "dialog"}) {
    builder.plugin(std::make_unique<framework::StockPlugin>(name));
  }
  builder.plugin(std::make_unique<framework::DeepLinkPlugin>(options.url_handler_executable));
  builder.plugin(std::make_unique<framework::StockPlugin>("updater"));
  builder.plugin(std::make_unique<framework::StockPlugin>("process"));
  return builder;
}

}  // namespace

config::Context build_context_on_thread(const ContextFactory& factory, ThreadStarter start) {
  ContextJob job{&factory, std::nullopt};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextThreadStack);
  pthread_t thread;
  const int rc = start(&thread, &attributes, context_thread, &job);
  pthread_attr_destroy(&attributes);
  if (rc != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  if (!job.result) fatal("the generated configuration failed during its creation");
  return std::move(*job.result);
}

void run(int argc, char** argv, const RunOptions& options) {
  set_event_record(options.event_record);
  framework::Builder builder = register_plugins(framework::Builder(), options);
  builder.setup(setup_app);

  const ContextFactory factory =
      options.create_context ? options.create_context : ContextFactory(create_context);
  config::Context context = build_context_on_thread(factory);

  const std::filesystem::path executable = executable_path();
  const AppDirs dirs = resolve_app_dirs(context.app.identifier, executable.parent_path());
  if (auto known = check_app_dirs(dirs); !known) fatal(known.error());
  // A restart starts the executable with no argument: a start-up URL must not be relayed twice.
  const updater::RestartTarget restart{executable.string(),
                                       argc > 0 ? std::string(argv[0]) : executable.string()};
  // Site logins made in a capture's login window persist here, beside the app's own data.
  if (auto used = capture::use_web_data_folders(
          {dirs.local_data / "capture-web", dirs.cache / "capture-web"});
      !used) {
    write_error_line(used.error() + "; captures keep no site data");
  }
  auto pool = std::make_shared<framework::WorkerPool>();
  framework::CommandHandler commands =
      make_invoke_handler(bind_command_bodies(context, dirs, pool), pool);
  if (options.command_record) {
    commands = record_command_times(std::move(commands), options.command_record);
  }
  builder.command_handler(std::move(commands));
  builder.app_dirs(dirs);
  if (options.automation) builder.automation(options.automation);
  if (options.page_source) {
    builder.page_source(options.page_source);
  } else if (context.page_set) {
    builder.page_source(framework::make_page_source(context.page_set, context.app.csp));
  } else {
    builder.page_source(placeholder_page);
  }
  wire_plugin_bodies(builder, context, dirs, pool, restart);
  auto application = std::move(builder).build(std::move(context), argc, argv);
  if (!application) fatal("building the application failed: " + application.error());
  (*application)
      ->run(options.on_run_event ? options.on_run_event : framework::RunEventHandler(on_run_event));
  std::unreachable();  // run leaves the process itself
}

}  // namespace corvanel::app
