// The command table's argument reading over any payload: the first byte picks the command, the
// rest is the JSON text the page sent. Every call must end in exactly one answer: the body's value
// (the body ran once) or an argument error (the body never ran), never an internal error, a crash
// or an exception that escapes. The bodies only count their calls, so nothing real runs.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "app/commands.h"
#include "fuzz/fuzz_check.h"

namespace {

using corvanel::fuzz::check;
namespace app = corvanel::app;
namespace framework = corvanel::framework;

int body_calls = 0;

template <class R, class... Args>
void count(std::function<std::expected<R, std::string>(Args...)>& body) {
  body = [](Args...) -> std::expected<R, std::string> {
    ++body_calls;
    return R{};
  };
}

std::shared_ptr<const app::CommandBodies> counting_bodies() {
  auto bodies = std::make_shared<app::CommandBodies>();
  count(bodies->delete_local_file);
  count(bodies->shell_open);
  count(bodies->capture_with_chrome);
  count(bodies->capture_with_edge);
  count(bodies->check_chrome_profile_access);
  count(bodies->get_effective_chrome_user_data_dir);
  count(bodies->init_snapshot_audit_log);
  count(bodies->clear_backend_credentials);
  count(bodies->get_app_config);
  count(bodies->get_backend_credentials);
  count(bodies->get_ciam_access_token);
  count(bodies->get_user_info);
  count(bodies->handle_ciam_oauth_callback);
  count(bodies->is_authenticated);
  count(bodies->save_app_config);
  count(bodies->save_backend_credentials);
  count(bodies->sign_out);
  count(bodies->start_ciam_auth_flow);
  count(bodies->copy_blob);
  count(bodies->create_container);
  count(bodies->delete_blob);
  count(bodies->delete_container);
  count(bodies->download_blob_bytes);
  count(bodies->fetch_azure_blob_bytes);
  count(bodies->fetch_azure_blob_content);
  count(bodies->fetch_azure_container_files);
  count(bodies->fetch_blob);
  count(bodies->get_blob_metadata);
  count(bodies->get_container_properties);
  count(bodies->list_azure_containers);
  count(bodies->list_blobs_detailed);
  count(bodies->list_blobs_with_sdk);
  count(bodies->upload_blob_rest);
  count(bodies->upload_blob_sdk);
  count(bodies->upload_bytes_to_azure);
  count(bodies->upload_screenshot_to_azure);
  count(bodies->backend_api_multipart_request);
  count(bodies->backend_api_request);
  count(bodies->track_telemetry_event);
  count(bodies->track_telemetry_exception);
  count(bodies->track_telemetry_metric);
  return bodies;
}

bool is_argument_error(std::string_view text, std::string_view command) {
  return text.starts_with("invalid args `") ||
         text.starts_with(fmt::format("command {} missing required key ", command));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto bodies = counting_bodies();
  static const auto names = app::command_names();
  if (size == 0) return 0;
  const std::string_view input = corvanel::fuzz::as_text(data, size);
  framework::Invocation call;
  call.command = std::string(names[data[0] % names.size()]);
  call.payload_text = std::string(input.substr(1));
  call.origin = "corvanel://app";

  int replies = 0;
  framework::Reply reply;
  body_calls = 0;
  framework::InlineWorkQueue queue;
  {
    framework::Responder responder([&](framework::Reply r) {
      ++replies;
      reply = std::move(r);
    });
    const std::string command = call.command;
    check(app::invoke_handler(bodies, queue, call, responder), "a table name is handled", input,
          command);
  }
  check(replies == 1, "exactly one answer", input);
  if (reply.ok) {
    check(body_calls == 1, "an answer comes from one body call", input, reply.text);
    // Byte answers travel apart from the JSON text; the envelope the page gets is JSON either way.
    check(!corvanel::Json::parse(framework::reply_envelope(reply), nullptr, false).is_discarded(),
          "the answer's envelope is JSON", input, reply.text);
  } else {
    check(body_calls == 0, "an argument error runs no body", input, reply.text);
    check(is_argument_error(reply.text, names[data[0] % names.size()]),
          "a refusal is an argument error", input, reply.text);
  }
  return 0;
}
