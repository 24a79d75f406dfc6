/*
 * Maps the command names a page may send to typed code that reads the arguments, calls the body
 * and answers. The table is built at compile time: row ties a name and its keys to a CommandBodies
 * member and to the run_row instance for it, whose types come from BodyTraits. invoke_handler
 * looks the name up on the calling thread and posts a task to the queue. In that task run_task
 * parses the payload, and run_row reads the arguments, runs the body and replies.
 */
#include <algorithm>
#include <array>
#include <cstddef>
#include <exception>
#include <initializer_list>
#include <tuple>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "app/commands.h"

namespace corvanel::app {
namespace {

using framework::ArgReader;
using framework::Invocation;
using framework::Responder;

// The longest row, copy_blob, uses all seven. A longer row needs a larger value here; otherwise
// the copy in row would overrun the array, which fails to compile.
constexpr std::size_t kMaxKeys = 7;

// `run` hides the argument and result types of the body behind one signature, so rows for
// different bodies fit in one array.
struct CommandRow {
  std::string_view name;
  std::array<std::string_view, kMaxKeys> keys{};
  void (*run)(const CommandRow&, const CommandBodies&, Invocation&, Responder&) = nullptr;
};

// A record that the page sends as separate top-level keys: its row lists one key per field, and
// the fields (of the types in Fields, in key order) are read and gathered into the record.
template <class T>
struct SpreadRecord {
  static constexpr bool kSpread = false;
};
template <>
struct SpreadRecord<CopyBlobArgs> {
  // The types must follow the row's keys and the order in which CopyBlobArgs is built from them.
  // All seven are strings, so a swapped pair would not show up as a type error.
  static constexpr bool kSpread = true;
  using Fields = std::tuple<std::string, std::string, std::string, std::string, std::string,
                            std::string, std::string>;
};

// Left undefined, so a row for a member that is not a Body does not compile.
template <class Member>
struct BodyTraits;
template <class R, class... Args>
struct BodyTraits<Body<R, Args...> CommandBodies::*> {
  using ArgTuple = std::tuple<Args...>;
  static constexpr std::size_t kArity = sizeof...(Args);
};
// Chosen for a body whose single argument is a spread record: copy_blob takes one CopyBlobArgs but
// counts seven keys. Any other single record, such as CaptureParams, fails the constraint and is
// read whole from one key.
template <class R, class Record>
requires SpreadRecord<Record>::kSpread struct BodyTraits<Body<R, Record> CommandBodies::*> {
  using ArgTuple = typename SpreadRecord<Record>::Fields;
  using SpreadType = Record;
  static constexpr std::size_t kArity = std::tuple_size_v<ArgTuple>;
};

// SpreadType exists only in the record specialization, so its presence tells run_row to rebuild
// the record.
template <class Traits>
concept Spreads = requires {
  typename Traits::SpreadType;
};

// Reads the arguments in the row's order; the first failure stops the reading.
template <class Tuple, std::size_t... I>
std::expected<Tuple, std::string> read_args(const ArgReader& reader,
                                            const std::array<std::string_view, kMaxKeys>& keys,
                                            std::index_sequence<I...>) {
  // The tuple starts with default values that are then assigned, so each argument type must be
  // default-constructible.
  Tuple values;
  std::string error;
  [[maybe_unused]] auto read_one = [&]<std::size_t J>(std::integral_constant<std::size_t, J>) {
    auto value = reader.read<std::tuple_element_t<J, Tuple>>(keys[J]);
    if (!value) {
      error = std::move(value.error());
      return false;
    }
    std::get<J>(values) = std::move(*value);
    return true;
  };
  // The fold runs left to right and stops at the first false, so `error` holds the first failure
  // in key order. For a command without keys it is true at once and the empty tuple is returned.
  if ((read_one(std::integral_constant<std::size_t, I>{}) && ...)) return values;
  return std::unexpected(std::move(error));
}

// Every return here follows exactly one answer to the responder. Failed arguments, an empty body
// and an error from the body all reject with a text.
template <auto Member>
void run_row(const CommandRow& row, const CommandBodies& bodies, Invocation& call,
             Responder& responder) {
  using Traits = BodyTraits<decltype(Member)>;
  const ArgReader reader(row.name, call.payload);
  auto args = read_args<typename Traits::ArgTuple>(reader, row.keys,
                                                   std::make_index_sequence<Traits::kArity>{});
  if (!args) return responder.reject(std::move(args.error()));
  // Looked up after the arguments, so a bad argument is reported even when the body is empty.
  const auto& body = bodies.*Member;
  if (!body) return responder.reject(fmt::format(fmt::runtime(kNotAvailableText), row.name));
  // The lambda lets the two ways of calling the body, which differ at compile time, initialize one
  // `result`.
  auto result = [&] {
    if constexpr (Spreads<Traits>) {
      return body(std::make_from_tuple<typename Traits::SpreadType>(std::move(*args)));
    } else {
      return std::apply(body, std::move(*args));
    }
  }();
  if (!result) return responder.reject(std::move(result.error()));
  // Bytes are handed over as they are; any other result, such as the bool of is_authenticated,
  // goes through result_text first.
  if constexpr (std::is_same_v<std::remove_cvref_t<decltype(*result)>, framework::Bytes>) {
    responder.resolve_bytes(std::move(*result));
  } else {
    responder.resolve_json_text(framework::result_text(*result));
  }
}

// row<&CommandBodies::x>("x", {keys...}): the key list must match the body's arguments in number,
// which the compiler checks.
template <auto Member>
consteval CommandRow row(std::string_view name, std::initializer_list<std::string_view> keys) {
  // Only the number is compared: get_ciam_access_token takes four texts and lists four keys. A
  // misspelled or misplaced key still compiles and would read the wrong argument at run time.
  if (keys.size() != BodyTraits<decltype(Member)>::kArity) {
    // In a consteval function a throw that is reached cannot be evaluated, so it stops the build
    // and never happens at run time.
    throw "the row's keys do not match its body's arguments";
  }
  CommandRow result{name, {}, &run_row<Member>};
  // Unused places stay empty; read_args visits only the first kArity keys, so they are never read.
  std::copy(keys.begin(), keys.end(), result.keys.begin());
  return result;
}

using B = CommandBodies;

// The page's argument keys, exact and case-sensitive, in the order they are read.
constexpr std::array kCommands{
    row<&B::delete_local_file>("delete_local_file", {"filePath"}),
    row<&B::shell_open>("shell_open", {"path"}),
    row<&B::capture_with_chrome>("capture_with_chrome", {"params"}),
    row<&B::capture_with_edge>("capture_with_edge", {"params"}),
    row<&B::check_chrome_profile_access>("check_chrome_profile_access", {}),
    row<&B::get_effective_chrome_user_data_dir>("get_effective_chrome_user_data_dir", {}),
    row<&B::init_snapshot_audit_log>("init_snapshot_audit_log", {}),
    row<&B::clear_backend_credentials>("clear_backend_credentials", {}),
    row<&B::get_app_config>("get_app_config", {}),
    row<&B::get_backend_credentials>("get_backend_credentials", {}),
    row<&B::get_ciam_access_token>("get_ciam_access_token",
                                   {"clientId", "tenantSubdomain", "tenantId", "userFlow"}),
    row<&B::get_user_info>("get_user_info", {}),
    row<&B::handle_ciam_oauth_callback>(
        "handle_ciam_oauth_callback",
        {"callbackUrl", "clientId", "tenantSubdomain", "tenantId", "userFlow", "redirectUri"}),
    row<&B::is_authenticated>("is_authenticated", {}),
    row<&B::save_app_config>("save_app_config", {"config"}),
    row<&B::save_backend_credentials>("save_backend_credentials", {"credentials"}),
    row<&B::sign_out>("sign_out", {}),
    row<&B::start_ciam_auth_flow>(
        "start_ciam_auth_flow",
        {"clientId", "tenantSubdomain", "tenantId", "userFlow", "redirectUri", "scopes"}),
    row<&B::copy_blob>("copy_blob",
                       {"storageAccount", "sourceContainer", "sourceBlob", "destContainer",
                        "destBlob", "sourceSasToken", "destSasToken"}),
    row<&B::create_container>("create_container", {"storageAccount", "containerName", "sasToken"}),
    row<&B::delete_blob>("delete_blob",
                         {"storageAccount", "containerName", "blobName", "sasToken"}),
    row<&B::delete_container>("delete_container", {"storageAccount", "containerName", "sasToken"}),
    row<&B::download_blob_bytes>("download_blob_bytes",
                                 {"storageAccount", "containerName", "blobName", "sasToken"}),
    row<&B::fetch_azure_blob_bytes>("fetch_azure_blob_bytes", {"args"}),
    row<&B::fetch_azure_blob_content>("fetch_azure_blob_content", {"args"}),
    row<&B::fetch_azure_container_files>("fetch_azure_container_files", {"args"}),
    row<&B::fetch_blob>("fetch_blob", {"url"}),
    row<&B::get_blob_metadata>("get_blob_metadata",
                               {"storageAccount", "containerName", "blobName", "sasToken"}),
    row<&B::get_container_properties>("get_container_properties",
                                      {"storageAccount", "containerName", "sasToken"}),
    row<&B::list_azure_containers>("list_azure_containers", {"args"}),
    row<&B::list_blobs_detailed>("list_blobs_detailed", {"args"}),
    row<&B::list_blobs_with_sdk>("list_blobs_with_sdk", {"account", "key", "container"}),
    row<&B::upload_blob_rest>("upload_blob_rest", {"storageAccount", "containerName", "blobName",
                                                   "data", "sasToken", "contentType"}),
    row<&B::upload_blob_sdk>("upload_blob_sdk",
                             {"account", "key", "container", "blobName", "data", "contentType"}),
    row<&B::upload_bytes_to_azure>("upload_bytes_to_azure", {"args"}),
    row<&B::upload_screenshot_to_azure>(
        "upload_screenshot_to_azure",
        {"screenshotPath", "userEmail", "storageAccount", "containerName", "sasToken"}),
    row<&B::backend_api_multipart_request>("backend_api_multipart_request",
                                           {"url", "headers", "expectedImage", "expectedFilename",
                                            "deliveredImage", "deliveredFilename"}),
    row<&B::backend_api_request>("backend_api_request", {"method", "url", "headers", "body"}),
    row<&B::track_telemetry_event>("track_telemetry_event",
                                   {"eventName", "properties", "measurements"}),
    row<&B::track_telemetry_exception>("track_telemetry_exception",
                                       {"message", "stack", "properties"}),
    row<&B::track_telemetry_metric>("track_telemetry_metric",
                                    {"metricName", "value", "properties"}),
};
// Makes adding or removing a row a deliberate change of this count too.
static_assert(kCommands.size() == 41);

// Exact and case-sensitive.
const CommandRow* find_row(std::string_view name) {
  // The returned pointer refers to the constant table, so a queued task can keep it without owning
  // anything.
  for (const auto& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

// Turns whatever is thrown while parsing or running into a rejection, so that the page gets an
// answer and the exception does not escape into the queue.
void run_task(const CommandRow& row, const CommandBodies& bodies, Invocation& call,
              Responder& responder) {
  try {
    // Done before run, which reads from call.payload, and inside the try, so that a payload that
    // makes it throw is answered as well.
    framework::parse_payload(call);
    row.run(row, bodies, call, responder);
  } catch (const std::exception& error) {
    responder.reject(fmt::format(fmt::runtime(framework::kInternalErrorText), error.what()));
  } catch (...) {
    responder.reject(fmt::format(fmt::runtime(framework::kInternalErrorText), "unknown exception"));
  }
}

}  // namespace

// The views point at the table's string literals and stay valid for the whole program.
std::vector<std::string_view> command_names() {
  std::vector<std::string_view> names;
  names.reserve(kCommands.size());
  for (const auto& command : kCommands) names.push_back(command.name);
  return names;
}

bool is_command(std::string_view name) {
  return find_row(name) != nullptr;
}

bool invoke_handler(const std::shared_ptr<const CommandBodies>& bodies, framework::WorkQueue& queue,
                    Invocation& call, Responder& responder) {
  const CommandRow* row = find_row(call.command);
  // Leaves before anything is moved, so the caller can still use the call and its responder.
  if (row == nullptr) return false;
  // The task takes over the call and the responder, which the caller must not use after a true
  // result. Copying the shared pointer keeps the bodies alive until the task has run.
  queue.post([row, bodies, call = std::move(call), responder = std::move(responder)]() mutable {
    run_task(*row, *bodies, call, responder);
  });
  return true;
}

// The handler holds a share of both the bodies and the queue, so they last as long as the handler
// or a copy of it.
framework::CommandHandler make_invoke_handler(std::shared_ptr<const CommandBodies> bodies,
                                              std::shared_ptr<framework::WorkQueue> queue) {
  return [bodies = std::move(bodies), queue = std::move(queue)](Invocation& call,
                                                                Responder& responder) {
    return invoke_handler(bodies, *queue, call, responder);
  };
}

}  // namespace corvanel::app
