// The application's own commands: their bodies and the handler that dispatches page calls to them.
// Included through app/app.h.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/records.h"
#include "base/app_dirs.h"
#include "framework/framework.h"
#include "settings/settings.h"
#include "storage/storage.h"
#include "telemetry/telemetry.h"

namespace corvanel::http {
class Client;
}

namespace corvanel::oauth {
class Identity;
}

namespace corvanel::app {

using framework::Null;
using framework::NumberMap;
using framework::TextMap;

// A command body: its arguments in the order of the command's row, a value or an error text.
template <class R, class... Args>
using Body = std::function<std::expected<R, std::string>(Args...)>;

// One body per command, filled by the composition root with the owning subsystem's function.
// A body left empty answers kNotAvailableText once its arguments have been read.
// Bodies run on workers, several at once (even the same one), and may block. What a body needs
// beyond the page's arguments (the application handle of shell_open and init_snapshot_audit_log,
// folders, the secret store, the HTTP client) is bound into it by the composition root.
struct CommandBodies {
  // Local files and links.
  Body<std::string, std::string> delete_local_file;  // filePath
  Body<Null, std::string> shell_open;                // path

  // Page capture.
  Body<CaptureResult, CaptureParams> capture_with_chrome;  // params
  Body<CaptureResult, CaptureParams> capture_with_edge;    // params
  Body<std::string> check_chrome_profile_access;
  Body<std::string> get_effective_chrome_user_data_dir;
  Body<Null> init_snapshot_audit_log;

  // Identity. The four or six texts are clientId, tenantSubdomain, tenantId, userFlow
  // [, redirectUri, scopes]; see the table for the exact keys.
  Body<std::string> clear_backend_credentials;
  Body<std::optional<AppConfig>> get_app_config;
  Body<std::optional<std::string>> get_backend_credentials;
  Body<std::string, std::string, std::string, std::string, std::string> get_ciam_access_token;
  Body<UserInfo> get_user_info;
  Body<std::string, std::string, std::string, std::string, std::string, std::string, std::string>
      handle_ciam_oauth_callback;
  Body<bool> is_authenticated;
  Body<std::string, AppConfig> save_app_config;             // config
  Body<std::string, std::string> save_backend_credentials;  // credentials
  Body<std::string> sign_out;
  Body<AuthUrlResponse, std::string, std::string, std::string, std::string, std::string,
       std::string>
      start_ciam_auth_flow;

  // Blob storage. Listing and metadata results without a record of their own are free maps.
  Body<std::string, CopyBlobArgs> copy_blob;  // seven top-level keys, one per field
  Body<std::string, std::string, std::string, std::string> create_container;
  Body<std::string, std::string, std::string, std::string, std::string> delete_blob;
  Body<std::string, std::string, std::string, std::string> delete_container;
  Body<Bytes, std::string, std::string, std::string, std::string> download_blob_bytes;
  Body<Bytes, FetchAzureBlobBytesArgs> fetch_azure_blob_bytes;
  Body<std::string, FetchAzureBlobContentArgs> fetch_azure_blob_content;
  Body<Json, FetchAzureContainerFilesArgs> fetch_azure_container_files;
  Body<std::string, std::string> fetch_blob;  // url
  Body<Json, std::string, std::string, std::string, std::string> get_blob_metadata;
  Body<Json, std::string, std::string, std::string> get_container_properties;
  Body<Json, ListAzureContainersArgs> list_azure_containers;
  Body<std::vector<BlobListItem>, ListBlobsDetailedArgs> list_blobs_detailed;
  Body<Null, std::string, std::string, std::string> list_blobs_with_sdk;
  Body<std::string, std::string, std::string, std::string, Bytes, std::string,
       std::optional<std::string>>
      upload_blob_rest;
  Body<Null, std::string, std::string, std::string, std::string, Bytes, std::optional<std::string>>
      upload_blob_sdk;
  Body<std::string, UploadBytesArgs> upload_bytes_to_azure;
  Body<std::string, std::string, std::string, std::string, std::string, std::string>
      upload_screenshot_to_azure;

  // Backend requests: the value and the error are both a BackendResponse JSON text.
  Body<std::string, std::string, TextMap, Bytes, std::string, Bytes, std::string>
      backend_api_multipart_request;
  Body<std::string, std::string, std::string, TextMap, std::optional<std::string>>
      backend_api_request;

  // Telemetry.
  Body<Null, std::string, TextMap, NumberMap> track_telemetry_event;
  Body<Null, std::string, std::string, TextMap> track_telemetry_exception;
  Body<Null, std::string, double, TextMap> track_telemetry_metric;
};

// The answer of a command whose body has not been provided; "{}" is the command name.
inline constexpr std::string_view kNotAvailableText = "Command {} is not available yet";

// Fills the bodies of delete_local_file (only files directly inside the capture folder of
// `dirs`, which it creates and checks first) and shell_open (http and https links only).
void bind_local_file_bodies(CommandBodies& bodies, const AppDirs& dirs);

// Fills capture_with_chrome and capture_with_edge (the capture flow with the real controller,
// files in the capture folder of `dirs`, entries to the process-wide audit log),
// init_snapshot_audit_log (the audit log goes to the log folder of `dirs`) and the two
// browser-profile commands (the default user-data folder of `dirs`, and
// `chrome_user_data_override`, the CHROME_USER_DATA_DIR variable as read at start-up).
void bind_capture_bodies(CommandBodies& bodies, const AppDirs& dirs,
                         std::optional<std::string> chrome_user_data_override);

// Fills the two backend request commands: the backend URL rule of `url_rules`, one rate limit for
// the process, requests through `client`.
void bind_backend_api_bodies(CommandBodies& bodies, const settings::UrlRules& url_rules,
                             std::shared_ptr<const http::Client> client);

// Fills the three telemetry commands: reports go to the endpoint of `settings` through `client`,
// each on a detached task of `queue`; with an empty key they answer and send nothing.
void bind_telemetry_bodies(CommandBodies& bodies, telemetry::Settings settings,
                           std::shared_ptr<const http::Client> client,
                           std::shared_ptr<framework::WorkQueue> queue);

// Fills the eleven identity bodies over `identity`, which they keep alive.
void bind_identity_bodies(CommandBodies& bodies, std::shared_ptr<oauth::Identity> identity);

// Fills the eighteen blob storage bodies with src/storage over `services`; the screenshot upload
// reads only inside the capture folder of `dirs`.
void bind_storage_bodies(CommandBodies& bodies, std::shared_ptr<const storage::Services> services,
                         const AppDirs& dirs);

// The 41 command names, in table order.
std::vector<std::string_view> command_names();

// True for a name of the table: byte-exact and case-sensitive, without allocating.
bool is_command(std::string_view name);

// The application's command handler. For a name of the table it posts one task to `queue` (which
// reads the arguments in the row's order, runs the body and answers) and returns true; for any
// other name it returns false and leaves the call untouched. Main thread; never waits.
bool invoke_handler(const std::shared_ptr<const CommandBodies>& bodies, framework::WorkQueue& queue,
                    framework::Invocation& call, framework::Responder& responder);

// invoke_handler bound to its bodies and queue, for the Router.
framework::CommandHandler make_invoke_handler(std::shared_ptr<const CommandBodies> bodies,
                                              std::shared_ptr<framework::WorkQueue> queue);

// A command of the table was answered: its name, when the page's call reached the handler and
// when the answer left, in milliseconds of the wall clock since the Unix epoch (a page's own
// clock, performance.timeOrigin + performance.now(), compares with it). Called on the thread
// that answered; it must not block.
using CommandRecord =
    std::function<void(std::string_view command, double received_ms, double answered_ms)>;

// `handler` with every call of a table command told to `record` once it is answered. Any other
// name goes to `handler` untouched, so that the router's own answer for it stays. Main thread.
framework::CommandHandler record_command_times(framework::CommandHandler handler,
                                               CommandRecord record);

}  // namespace corvanel::app
