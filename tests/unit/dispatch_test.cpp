// The command table end to end without a display: Router → invoke_handler → argument reader →
// recording fake body → answer, run inline so each answer is there when the call returns.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"
#include "support/case_name.h"

namespace corvanel::app {
namespace {

using framework::InlineWorkQueue;
using framework::Invocation;
using framework::Reply;
using framework::Responder;
using framework::Router;
using framework::write_value;

// Every body call as (command, its arguments written as JSON).
struct Recorder {
  // Guards the list in case a queue runs bodies on several threads. The tests read calls without
  // it, which is sound because the inline queue has finished the body when the call returns.
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> calls;

  void add(std::string name, const OrderedJson& args) {
    std::lock_guard lock(mutex);
    // The arguments are stored as text, so a test can compare the whole call, key order and nulls
    // included, in one string comparison.
    calls.emplace_back(std::move(name), dump_json(args));
  }
};

// Replaces a body with one that notes its call and succeeds. The result and argument types are
// deduced from the body itself, so one template serves the differing signatures.
template <class R, class... A>
void record(Body<R, A...>& body, std::string name, Recorder& recorder) {
  // The name is copied into the closure because it must outlive this function. The recorder is
  // held by reference and therefore has to outlive the bodies.
  body = [name, &recorder](A... args) -> std::expected<R, std::string> {
    recorder.add(name, OrderedJson::array({write_value(args)...}));
    // The default value of the result type is the answer the tables expect: an empty text for
    // strings, false for is_authenticated, null for an absent config, [] for a list.
    return R{};
  };
}

// Fills in the bodies under their command names. Each text must equal the command that reaches the
// body, since DispatchTable compares the two. A command left out here would answer that it is not
// available yet instead of being recorded. The recorder must outlive the returned object.
std::shared_ptr<CommandBodies> recording_bodies(Recorder& r) {
  auto b = std::make_shared<CommandBodies>();
  record(b->delete_local_file, "delete_local_file", r);
  record(b->shell_open, "shell_open", r);
  record(b->capture_with_chrome, "capture_with_chrome", r);
  record(b->capture_with_edge, "capture_with_edge", r);
  record(b->check_chrome_profile_access, "check_chrome_profile_access", r);
  record(b->get_effective_chrome_user_data_dir, "get_effective_chrome_user_data_dir", r);
  record(b->init_snapshot_audit_log, "init_snapshot_audit_log", r);
  record(b->clear_backend_credentials, "clear_backend_credentials", r);
  record(b->get_app_config, "get_app_config", r);
  record(b->get_backend_credentials, "get_backend_credentials", r);
  record(b->get_ciam_access_token, "get_ciam_access_token", r);
  record(b->get_user_info, "get_user_info", r);
  record(b->handle_ciam_oauth_callback, "handle_ciam_oauth_callback", r);
  record(b->is_authenticated, "is_authenticated", r);
  record(b->save_app_config, "save_app_config", r);
  record(b->save_backend_credentials, "save_backend_credentials", r);
  record(b->sign_out, "sign_out", r);
  record(b->start_ciam_auth_flow, "start_ciam_auth_flow", r);
  record(b->copy_blob, "copy_blob", r);
  record(b->create_container, "create_container", r);
  record(b->delete_blob, "delete_blob", r);
  record(b->delete_container, "delete_container", r);
  record(b->download_blob_bytes, "download_blob_bytes", r);
  record(b->fetch_azure_blob_bytes, "fetch_azure_blob_bytes", r);
  record(b->fetch_azure_blob_content, "fetch_azure_blob_content", r);
  record(b->fetch_azure_container_files, "fetch_azure_container_files", r);
  record(b->fetch_blob, "fetch_blob", r);
  record(b->get_blob_metadata, "get_blob_metadata", r);
  record(b->get_container_properties, "get_container_properties", r);
  record(b->list_azure_containers, "list_azure_containers", r);
  record(b->list_blobs_detailed, "list_blobs_detailed", r);
  record(b->list_blobs_with_sdk, "list_blobs_with_sdk", r);
  record(b->upload_blob_rest, "upload_blob_rest", r);
  record(b->upload_blob_sdk, "upload_blob_sdk", r);
  record(b->upload_bytes_to_azure, "upload_bytes_to_azure", r);
  record(b->upload_screenshot_to_azure, "upload_screenshot_to_azure", r);
  record(b->backend_api_multipart_request, "backend_api_multipart_request", r);
  record(b->backend_api_request, "backend_api_request", r);
  record(b->track_telemetry_event, "track_telemetry_event", r);
  record(b->track_telemetry_exception, "track_telemetry_exception", r);
  record(b->track_telemetry_metric, "track_telemetry_metric", r);
  return b;
}

// Sends one call the way the page bridge does (name + JSON text) and returns its one answer.
Reply call(std::shared_ptr<const CommandBodies> bodies, const std::string& name,
           const std::string& payload_text) {
  // Both locals are captured by reference in the responder. This works because the inline queue
  // runs the command before on_page_call returns; with a queue that answers later, the references
  // would dangle.
  std::optional<Reply> answer;
  int answers = 0;
  // Each call gets its own router and handler, so nothing but the bodies is shared between calls.
  // No access check is passed, so a plugin name gets the router's own refusal.
  Router router(make_invoke_handler(std::move(bodies), std::make_shared<InlineWorkQueue>()));
  Invocation invocation{.command = name, .payload_text = payload_text, .window_label = "main"};
  router.on_page_call(std::move(invocation), Responder([&](Reply reply) {
                        ++answers;
                        answer = std::move(reply);
                      }));
  // Counting catches both a lost answer and a second one. A failure here does not stop the caller,
  // because ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(answers, 1) << name;
  // When no answer came, the placeholder makes the caller's comparison fail with a readable text
  // instead of reading an empty optional.
  return answer.value_or(Reply{false, "<no answer>"});
}

std::string not_found(const std::string& name) {
  return "Command " + name + " not found";
}

// The common frame of argument errors. For a null url it gives: invalid args `url` for command
// `fetch_blob`: invalid type: null, expected a string.
std::string invalid(const std::string& key, const std::string& command, const std::string& cause) {
  return "invalid args `" + key + "` for command `" + command + "`: " + cause;
}

// A missing key uses the same frame, so command and key appear twice: invalid args `url` for
// command `fetch_blob`: command fetch_blob missing required key url.
std::string missing_key(const std::string& key, const std::string& command) {
  return invalid(key, command, "command " + command + " missing required key " + key);
}

// One call and what must come of it. An empty body_args means that the body must not run, while
// "[]" means that it ran and was given no arguments; mixing them up turns the check round.
struct Case {
  std::string label;
  std::string command;
  std::string payload;
  bool ok;
  std::string answer;     // the value's JSON text, or the error text
  std::string body_args;  // the arguments the body saw as JSON, or "" when it must not run
};

// A piece of an object without its braces: the rows put the braces round it and add the data and,
// where wanted, the content type. It has to be defined before the case table, since globals of one
// file are initialised from top to bottom and the rows copy it.
const std::string kUpload =
    R"("storageAccount":"acct","containerName":"c","blobName":"b.png","sasToken":"sv=x")";
// An open array: the rows append the content type, or null, and the closing bracket. The bytes
// stand before the token because the body takes them in that order, wherever they stood in the
// payload.
const std::string kUploadArgs = R"(["acct","c","b.png",[1,2],"sv=x")";
// What the body sees for the three required fields, however they were spelled in the payload.
// Optional fields that were not given are written as null, and the names are the snake_case ones.
const std::string kListArgs =
    R"([{"storage_account":"acct","container_name":"c","sas_token":"t","list_url":null,"limit":null}])";
// The capture result of a recording body with nothing set: texts are empty, flags are false and
// optional fields are null.
const std::string kCaptureDefaults =
    R"({"success":false,"snapshot_path":null,"properties_path":null,"url":"","required_auth":false,"error":null})";

// The name is looked up first and the keys are read next, in a fixed order, so the first bad one
// decides the error: {} for upload_blob_rest names storageAccount. A payload that is no object
// counts as having no keys. A record may also come as an array, by position and with exactly the
// right length. Inside a record a wrong type is reported before a missing field. Numbers are
// checked against their range: width 4294967295 is the largest 32-bit value and passes, 4294967296
// is refused, and 1.0 is no integer.
const std::vector<Case> kCases = {
    // Names: exact and case-sensitive; the payload of an unknown name is never parsed.
    {"letter case", "Fetch_blob", "not json", false, not_found("Fetch_blob"), ""},
    {"trailing space", "fetch_blob ", "not json", false, not_found("fetch_blob "), ""},
    {"missing suffix", "fetch_blo", "not json", false, not_found("fetch_blo"), ""},
    {"added suffix", "fetch_blobs", "{}", false, not_found("fetch_blobs"), ""},
    {"empty name", "", "{}", false, not_found(""), ""},
    {"plugin name", "plugin:fs|read_file", "{}", false,
     "Command plugin:fs|read_file not allowed by ACL", ""},

    // Missing keys, nulls and payloads that are not objects.
    {"fetch_blob {}", "fetch_blob", "{}", false, missing_key("url", "fetch_blob"), ""},
    {"url null", "fetch_blob", R"({"url":null})", false,
     invalid("url", "fetch_blob", "invalid type: null, expected a string"), ""},
    {"payload array", "fetch_blob", R"(["https://x"])", false, missing_key("url", "fetch_blob"),
     ""},
    {"payload not json", "fetch_blob", "{url:", false, missing_key("url", "fetch_blob"), ""},
    {"duplicate JSON keys collapse, last wins", "fetch_blob",
     R"({"url":1,"url":"https://b.example"})", true, R"("")", R"(["https://b.example"])"},
    {"row order", "upload_blob_rest", "{}", false,
     missing_key("storageAccount", "upload_blob_rest"), ""},

    // Argument-less commands ignore whatever they get.
    {"is_authenticated with junk", "is_authenticated", R"({"a":1,"b":[null],"sign_out":{}})", true,
     "false", "[]"},
    {"sign_out with a non-object payload", "sign_out", "42", true, R"("")", "[]"},
    {"get_app_config answers null", "get_app_config", R"({"config":{}})", true, "null", "[]"},

    // Optional text and bytes.
    {"contentType null", "upload_blob_rest", "{" + kUpload + R"(,"data":[1,2],"contentType":null})",
     true, R"("")", kUploadArgs + ",null]"},
    {"contentType absent", "upload_blob_rest", "{" + kUpload + R"(,"data":[1,2]})", true, R"("")",
     kUploadArgs + ",null]"},
    {"contentType given", "upload_blob_rest",
     "{" + kUpload + R"(,"data":[1,2],"contentType":"image/png"})", true, R"("")",
     kUploadArgs + R"(,"image/png"])"},
    {"contentType number", "upload_blob_rest", "{" + kUpload + R"(,"data":[],"contentType":7})",
     false,
     invalid("contentType", "upload_blob_rest", "invalid type: integer `7`, expected a string"),
     ""},
    {"data as string", "upload_blob_rest", "{" + kUpload + R"(,"data":"abc"})", false,
     invalid("data", "upload_blob_rest", R"(invalid type: string "abc", expected a sequence)"), ""},
    {"data 256", "upload_blob_rest", "{" + kUpload + R"(,"data":[0,256]})", false,
     invalid("data", "upload_blob_rest", "invalid value: integer `256`, expected u8"), ""},
    {"data -1", "upload_blob_rest", "{" + kUpload + R"(,"data":[-1]})", false,
     invalid("data", "upload_blob_rest", "invalid value: integer `-1`, expected u8"), ""},
    {"data 1.0", "upload_blob_rest", "{" + kUpload + R"(,"data":[1.0]})", false,
     invalid("data", "upload_blob_rest", "invalid type: floating point `1.0`, expected u8"), ""},
    {"data 1.5", "upload_blob_rest", "{" + kUpload + R"(,"data":[1.5]})", false,
     invalid("data", "upload_blob_rest", "invalid type: floating point `1.5`, expected u8"), ""},
    {"data as a serialised Uint8Array", "upload_blob_rest", "{" + kUpload + R"(,"data":{"0":1}})",
     false, invalid("data", "upload_blob_rest", "invalid type: map, expected a sequence"), ""},

    // The args records: snake, camel or mixed keys; both spellings of one field are a duplicate.
    {"args snake", "list_blobs_detailed",
     R"({"args":{"storage_account":"acct","container_name":"c","sas_token":"t"}})", true, "[]",
     kListArgs},
    {"args camel", "list_blobs_detailed",
     R"({"args":{"storageAccount":"acct","containerName":"c","sasToken":"t"}})", true, "[]",
     kListArgs},
    {"args mixed", "list_blobs_detailed",
     R"({"args":{"storageAccount":"acct","container_name":"c","sasToken":"t","other":1}})", true,
     "[]", kListArgs},
    {"args limit and listUrl", "list_blobs_detailed",
     R"({"args":{"storageAccount":"a","containerName":"c","sasToken":"t","limit":5,"listUrl":"u"}})",
     true, "[]",
     R"([{"storage_account":"a","container_name":"c","sas_token":"t","list_url":"u","limit":5}])"},
    {"args both spellings", "list_blobs_detailed",
     R"({"args":{"storage_account":"a","container_name":"c","sas_token":"t","sasToken":"t"}})",
     false, invalid("args", "list_blobs_detailed", "duplicate field `sas_token`"), ""},
    {"args repeated JSON key collapses, no duplicate field", "list_blobs_detailed",
     R"({"args":{"storage_account":"acct","container_name":"c","sas_token":"x","sas_token":"t"}})",
     true, "[]", kListArgs},
    {"args missing container_name with camel keys", "list_blobs_detailed",
     R"({"args":{"storageAccount":"a","sasToken":"t"}})", false,
     invalid("args", "list_blobs_detailed", "missing field `container_name`"), ""},
    {"args type error before missing field", "list_blobs_detailed",
     R"({"args":{"storageAccount":1}})", false,
     invalid("args", "list_blobs_detailed", "invalid type: integer `1`, expected a string"), ""},
    {"args limit negative", "list_blobs_detailed",
     R"({"args":{"storageAccount":"a","containerName":"c","sasToken":"t","limit":-1}})", false,
     invalid("args", "list_blobs_detailed", "invalid value: integer `-1`, expected u64"), ""},
    {"args limit float", "list_blobs_detailed",
     R"({"args":{"storageAccount":"a","containerName":"c","sasToken":"t","limit":2.5}})", false,
     invalid("args", "list_blobs_detailed", "invalid type: floating point `2.5`, expected u64"),
     ""},
    {"args as array", "list_blobs_detailed", R"({"args":["acct","c","t",null,null]})", true, "[]",
     kListArgs},
    {"args array too short", "list_blobs_detailed", R"({"args":["acct","c","t",null]})", false,
     invalid("args", "list_blobs_detailed",
             "invalid length 4, expected struct ListBlobsDetailedArgs with 5 elements"),
     ""},
    {"args as string", "list_blobs_detailed", R"({"args":"x"})", false,
     invalid("args", "list_blobs_detailed",
             R"(invalid type: string "x", expected struct ListBlobsDetailedArgs)"),
     ""},
    {"upload bytes args camel", "upload_bytes_to_azure",
     R"({"args":{"folderUrl":"f","filename":"n.png","sasToken":"t","data":[255],"contentType":"x"}})",
     true, R"("")",
     R"([{"folder_url":"f","filename":"n.png","sas_token":"t","data":[255],"content_type":"x"}])"},
    {"upload bytes args data as string", "upload_bytes_to_azure",
     R"({"args":{"folder_url":"f","filename":"n","sas_token":"t","data":"AA=="}})", false,
     invalid("args", "upload_bytes_to_azure",
             R"(invalid type: string "AA==", expected a sequence)"),
     ""},
    {"retired command reads its arguments first", "list_blobs_with_sdk", "{}", false,
     missing_key("account", "list_blobs_with_sdk"), ""},

    // CaptureParams: camelCase only.
    {"params without url", "capture_with_chrome", R"({"params":{}})", false,
     invalid("params", "capture_with_chrome", "missing field `url`"), ""},
    {"params snake_case keys ignored", "capture_with_chrome",
     R"({"params":{"url":"https://p.example","user_email":"u@x","skip_login":true,"width":800}})",
     true, kCaptureDefaults,
     R"([{"url":"https://p.example","userEmail":null,"width":800,"length":null,"skipLogin":null}])"},
    {"params camelCase", "capture_with_edge",
     R"({"params":{"url":"u","userEmail":"e","width":4294967295,"length":0,"skipLogin":false}})",
     true, kCaptureDefaults,
     R"([{"url":"u","userEmail":"e","width":4294967295,"length":0,"skipLogin":false}])"},
    {"width -1", "capture_with_chrome", R"({"params":{"url":"u","width":-1}})", false,
     invalid("params", "capture_with_chrome", "invalid value: integer `-1`, expected u32"), ""},
    {"width 1.5", "capture_with_chrome", R"({"params":{"url":"u","width":1.5}})", false,
     invalid("params", "capture_with_chrome", "invalid type: floating point `1.5`, expected u32"),
     ""},
    {"width 2^32", "capture_with_chrome", R"({"params":{"url":"u","width":4294967296}})", false,
     invalid("params", "capture_with_chrome", "invalid value: integer `4294967296`, expected u32"),
     ""},
    {"skipLogin as text", "capture_with_chrome", R"({"params":{"url":"u","skipLogin":"yes"}})",
     false,
     invalid("params", "capture_with_chrome", R"(invalid type: string "yes", expected a boolean)"),
     ""},
    {"params length null", "capture_with_chrome", R"({"params":{"url":"u","length":null}})", true,
     kCaptureDefaults,
     R"([{"url":"u","userEmail":null,"width":null,"length":null,"skipLogin":null}])"},
    {"params not a record", "capture_with_chrome", R"({"params":"https://p.example"})", false,
     invalid("params", "capture_with_chrome",
             R"(invalid type: string "https://p.example", expected struct CaptureParams)"),
     ""},
    {"params array of 5", "capture_with_chrome", R"({"params":["u",null,10,20,true]})", true,
     kCaptureDefaults, R"([{"url":"u","userEmail":null,"width":10,"length":20,"skipLogin":true}])"},
    {"params array of 4", "capture_with_chrome", R"({"params":["u",null,10,20]})", false,
     invalid("params", "capture_with_chrome",
             "invalid length 4, expected struct CaptureParams with 5 elements"),
     ""},
    {"params array of 6", "capture_with_chrome", R"({"params":["u",null,10,20,true,1]})", false,
     invalid("params", "capture_with_chrome", "invalid length 6, expected fewer elements in array"),
     ""},

    // AppConfig: snake_case only.
    {"config camelCase reads as all none", "save_app_config",
     R"({"config":{"azureClientId":"x","storageAccount":"y"}})", true, R"("")",
     R"([{"azure_client_id":null,"azure_authority":null,"backend_api_base_url":null,"backend_scope":null,"storage_account":null,"container_names":null}])"},
    {"config snake_case", "save_app_config",
     R"({"config":{"azure_client_id":"x","container_names":"a,b"}})", true, R"("")",
     R"([{"azure_client_id":"x","azure_authority":null,"backend_api_base_url":null,"backend_scope":null,"storage_account":null,"container_names":"a,b"}])"},

    // Maps and numbers.
    {"telemetry without measurements", "track_telemetry_event",
     R"({"eventName":"e","properties":{}})", false,
     missing_key("measurements", "track_telemetry_event"), ""},
    {"telemetry event", "track_telemetry_event",
     R"({"eventName":"e","properties":{"b":"2","a":"1"},"measurements":{"ms":1.5,"n":2}})", true,
     "null", R"(["e",{"a":"1","b":"2"},{"ms":1.5,"n":2.0}])"},
    {"telemetry property not text", "track_telemetry_event",
     R"({"eventName":"e","properties":{"a":1},"measurements":{}})", false,
     invalid("properties", "track_telemetry_event", "invalid type: integer `1`, expected a string"),
     ""},
    {"telemetry measurement not number", "track_telemetry_event",
     R"({"eventName":"e","properties":{},"measurements":{"a":"1"}})", false,
     invalid("measurements", "track_telemetry_event", R"(invalid type: string "1", expected f64)"),
     ""},
    {"metric value null", "track_telemetry_metric",
     R"({"metricName":"m","value":null,"properties":{}})", false,
     invalid("value", "track_telemetry_metric", "invalid type: null, expected f64"), ""},
    {"metric value integer", "track_telemetry_metric",
     R"({"metricName":"m","value":3,"properties":{}})", true, "null", R"(["m",3.0,{}])"},
    {"backend body null", "backend_api_request",
     R"({"method":"get","url":"http://127.0.0.1:1/x","headers":{},"body":null})", true, R"("")",
     R"(["get","http://127.0.0.1:1/x",{},null])"},
    {"backend header number", "backend_api_request",
     R"({"method":"GET","url":"u","headers":{"X-N":1}})", false,
     invalid("headers", "backend_api_request", "invalid type: integer `1`, expected a string"), ""},
    {"multipart image as string", "backend_api_multipart_request",
     R"({"url":"u","headers":{},"expectedImage":"iVBOR","expectedFilename":"e.png","deliveredImage":[],"deliveredFilename":"d.png"})",
     false,
     invalid("expectedImage", "backend_api_multipart_request",
             R"(invalid type: string "iVBOR", expected a sequence)"),
     ""},
};

class DispatchTable : public testing::TestWithParam<Case> {};

// Runs a row through the full path and checks both ends: the answer the page would get, and
// whether the body ran and with what.
TEST_P(DispatchTable, AnswersAndBodyRuns) {
  const Case& c = GetParam();
  Recorder recorder;
  // The payload is handed over as raw text, so the rows with broken JSON test the real parsing.
  const Reply reply = call(recording_bodies(recorder), c.command, c.payload);
  EXPECT_EQ(reply.ok, c.ok);
  EXPECT_EQ(reply.text, c.answer);
  // A refused call must stop before the body, since a real body could already have deleted or
  // uploaded something.
  if (c.body_args.empty()) {
    EXPECT_TRUE(recorder.calls.empty()) << "the body ran";
  } else {
    // ASSERT guards the two lines below, which read the first entry. The count also shows that the
    // body did not run twice.
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].first, c.command);
    EXPECT_EQ(recorder.calls[0].second, c.body_args);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DispatchTable, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           // GoogleTest accepts letters, digits and underscores in these names,
                           // while the labels contain spaces and braces. The index keeps two names
                           // apart even if their labels turn out alike.
                           return test_support::case_name(info.param.label) + "_" +
                                  std::to_string(info.index);
                         });

// The 41 names with the first key each reads ("" for the nine that take nothing from the page).
const std::vector<std::pair<std::string, std::string>> kGolden = {
    {"delete_local_file", "filePath"},
    {"shell_open", "path"},
    {"capture_with_chrome", "params"},
    {"capture_with_edge", "params"},
    {"check_chrome_profile_access", ""},
    {"get_effective_chrome_user_data_dir", ""},
    {"init_snapshot_audit_log", ""},
    {"clear_backend_credentials", ""},
    {"get_app_config", ""},
    {"get_backend_credentials", ""},
    {"get_ciam_access_token", "clientId"},
    {"get_user_info", ""},
    {"handle_ciam_oauth_callback", "callbackUrl"},
    {"is_authenticated", ""},
    {"save_app_config", "config"},
    {"save_backend_credentials", "credentials"},
    {"sign_out", ""},
    {"start_ciam_auth_flow", "clientId"},
    {"copy_blob", "storageAccount"},
    {"create_container", "storageAccount"},
    {"delete_blob", "storageAccount"},
    {"delete_container", "storageAccount"},
    {"download_blob_bytes", "storageAccount"},
    {"fetch_azure_blob_bytes", "args"},
    {"fetch_azure_blob_content", "args"},
    {"fetch_azure_container_files", "args"},
    {"fetch_blob", "url"},
    {"get_blob_metadata", "storageAccount"},
    {"get_container_properties", "storageAccount"},
    {"list_azure_containers", "args"},
    {"list_blobs_detailed", "args"},
    {"list_blobs_with_sdk", "account"},
    {"upload_blob_rest", "storageAccount"},
    {"upload_blob_sdk", "account"},
    {"upload_bytes_to_azure", "args"},
    {"upload_screenshot_to_azure", "screenshotPath"},
    {"backend_api_multipart_request", "url"},
    {"backend_api_request", "method"},
    {"track_telemetry_event", "eventName"},
    {"track_telemetry_exception", "message"},
    {"track_telemetry_metric", "metricName"},
};

TEST(CommandTable, HoldsExactlyTheGoldenNames) {
  // The views point into the strings of kGolden, which live for the whole program. The loop binds
  // by reference; copied pairs would leave the views dangling.
  std::vector<std::string_view> golden;
  for (const auto& [name, key] : kGolden) golden.push_back(name);
  // Compares as a list, so the order of the command table is fixed along with its content. A new
  // command has to be entered in kGolden at the same position, and in recording_bodies as well.
  EXPECT_EQ(command_names(), golden);
  for (const auto& name : golden) {
    EXPECT_TRUE(is_command(name));
    // The bounds are the real extremes: sign_out has 8 characters and
    // get_effective_chrome_user_data_dir has 34.
    EXPECT_GE(name.size(), 8u);
    EXPECT_LE(name.size(), 34u);
  }
}

// Without bodies every command still reads its arguments first, then answers the fixed text.
TEST(CommandTable, MissingBodiesAnswerNotAvailableAfterReading) {
  // No body is set, so whatever is answered comes from the handler itself.
  const auto empty = std::make_shared<CommandBodies>();
  for (const auto& [name, first_key] : kGolden) {
    // An empty object makes the first key that a command reads the one reported missing, which
    // checks the second column of kGolden.
    const Reply reply = call(empty, name, "{}");
    EXPECT_FALSE(reply.ok);
    // With nothing to read, the reader cannot fail, and the call gets as far as the missing body.
    if (first_key.empty()) {
      EXPECT_EQ(reply.text, "Command " + name + " is not available yet");
    } else {
      EXPECT_EQ(reply.text, missing_key(first_key, name));
    }
  }
}

TEST(CommandTable, EveryArgumentLessCommandRunsItsBody) {
  Recorder recorder;
  const auto bodies = recording_bodies(recorder);
  for (const auto& [name, first_key] : kGolden) {
    if (!first_key.empty()) continue;
    // The payload holds a key none of these commands knows; it must not lead to an error.
    EXPECT_TRUE(call(bodies, name, R"({"x":1})").ok) << name;
  }
  // One recorder collects over the whole loop, so nine entries for the nine commands without a key
  // mean one run for each.
  EXPECT_EQ(recorder.calls.size(), 9u);
}

// A single body with a chosen result, and the reply its call must produce. Where DispatchTable
// tests how arguments are read, these cases test how results are written.
struct ResultCase {
  std::string label;
  // Sets the body under test on a fresh set of bodies; the others stay empty, so a call that went
  // to the wrong command would answer that it is not available.
  std::function<void(CommandBodies&)> install;
  std::string command;
  std::string payload;
  Reply expected;
};

// Records are written in the order of their fields, and absent optional fields as null rather than
// left out. Free maps are written alphabetically. Payloads are valid, since a refused argument
// would hide the result.
const std::vector<ResultCase> kResults = {
    {"body error is the plain text",
     [](CommandBodies& b) {
       b.delete_local_file = [](std::string) -> std::expected<std::string, std::string> {
         // The text reaches the page as it is, with no prefix and no command name added.
         return std::unexpected("Only PNG and JSON files can be deleted");
       };
     },
     "delete_local_file",
     R"({"filePath":"/x.txt"})",
     {false, "Only PNG and JSON files can be deleted"}},
    {"a throwing body still answers",
     [](CommandBodies& b) {
       b.sign_out = []() -> std::expected<std::string, std::string> {
         // The exception must not escape to the caller or leave the page without an answer. Its
         // text is kept, behind a fixed beginning that tells it from an error the body returned.
         throw std::runtime_error("boom");
       };
     },
     "sign_out",
     "{}",
     {false, "Command failed with an internal error: boom"}},
    {"record in field order with nulls",
     [](CommandBodies& b) {
       b.capture_with_chrome = [](CaptureParams p) -> std::expected<CaptureResult, std::string> {
         // The url comes from the arguments, so the row also shows that the record arrived. The
         // fields not named here keep their defaults and appear as null or false.
         return CaptureResult{.success = true, .snapshot_path = "/s.png", .url = p.url};
       };
     },
     "capture_with_chrome",
     R"({"params":{"url":"https://p.example"}})",
     {true,
      R"({"success":true,"snapshot_path":"/s.png","properties_path":null,"url":"https://p.example","required_auth":false,"error":null})"}},
    {"free map alphabetical",
     [](CommandBodies& b) {
       b.get_container_properties = [](std::string, std::string,
                                       std::string) -> std::expected<Json, std::string> {
         // This JSON type sorts its keys, so the entries come out as etag, lastModified,
         // leaseState, leaseStatus, although they go in differently.
         Json map;
         map["lastModified"] = "m";
         map["etag"] = "e";
         map["leaseStatus"] = "unlocked";
         map["leaseState"] = "available";
         return map;
       };
     },
     "get_container_properties",
     R"({"storageAccount":"a","containerName":"c","sasToken":"t"})",
     {true,
      R"({"etag":"e","lastModified":"m","leaseState":"available","leaseStatus":"unlocked"})"}},
    {"list of records",
     [](CommandBodies& b) {
       b.list_blobs_detailed =
           [](ListBlobsDetailedArgs) -> std::expected<std::vector<BlobListItem>, std::string> {
         // Filled by position: content type, etag, date, name, size, url. The six values all
         // differ, so two swapped fields would show in the answer.
         return std::vector<BlobListItem>{{"image/png", "0x1", "Mon", "a.png", 3, "https://u"}};
       };
     },
     "list_blobs_detailed",
     R"({"args":["a","c","t",null,1]})",
     {true,
      R"([{"contentType":"image/png","etag":"0x1","lastModified":"Mon","name":"a.png","size":3,"url":"https://u"}])"}},
    {"seven top-level keys gathered into one record",
     [](CommandBodies& b) {
       b.copy_blob = [](CopyBlobArgs args) -> std::expected<std::string, std::string> {
         // Joins the fields in a fixed order. The payload lists its keys from 7 down to 1, and the
         // answer 1|2|3|4|5|6|7 proves that they are matched by name and not by position.
         return args.storage_account + "|" + args.source_container + "|" + args.source_blob + "|" +
                args.dest_container + "|" + args.dest_blob + "|" + args.source_sas_token + "|" +
                args.dest_sas_token;
       };
     },
     "copy_blob",
     R"({"destSasToken":"7","sourceSasToken":"6","destBlob":"5","destContainer":"4",)"
     R"("sourceBlob":"3","sourceContainer":"2","storageAccount":"1"})",
     {true, R"("1|2|3|4|5|6|7")"}},
    {"invalid UTF-8 replaced",
     [](CommandBodies& b) {
       b.fetch_blob = [](std::string) -> std::expected<std::string, std::string> {
         // The byte FF occurs nowhere in valid UTF-8, and JSON text must be valid, so it is
         // replaced by U+FFFD, the bytes EF BF BD. The b is added separately because it would
         // otherwise be read as another hex digit of the escape.
         return std::string("a\xff") + "b";
       };
     },
     "fetch_blob",
     R"({"url":"u"})",
     {true,
      "\"a\xEF\xBF\xBD"
      "b\""}},
    {"bytes as numbers",
     [](CommandBodies& b) {
       b.download_blob_bytes = [](std::string, std::string, std::string,
                                  std::string) -> std::expected<Bytes, std::string> {
         // The lowest and highest byte and the last one below the sign bit; with signed bytes 255
         // would come out as -1.
         return Bytes{0, 127, 255};
       };
     },
     "download_blob_bytes",
     R"({"storageAccount":"a","containerName":"c","blobName":"b","sasToken":"t"})",
     {true, "[0,127,255]"}},
    {"no bytes",
     [](CommandBodies& b) {
       b.fetch_azure_blob_bytes = [](FetchAzureBlobBytesArgs) -> std::expected<Bytes, std::string> {
         // No bytes is still a list, so the page must get [] and not null.
         return Bytes{};
       };
     },
     "fetch_azure_blob_bytes",
     R"({"args":["a","c","b","t"]})",
     {true, "[]"}},
    {"optional record null",
     [](CommandBodies& b) {
       b.get_app_config = []() -> std::expected<std::optional<AppConfig>, std::string> {
         // Having no configuration is a success with the value null, not an error.
         return std::nullopt;
       };
     },
     "get_app_config",
     "{}",
     {true, "null"}},
    {"user info",
     [](CommandBodies& b) {
       b.get_user_info = []() -> std::expected<UserInfo, std::string> {
         // Two of the four fields are set. The others must appear as null in their places, between
         // email and oid.
         return UserInfo{.email = "e@x", .oid = "o"};
       };
     },
     "get_user_info",
     "{}",
     {true, R"({"email":"e@x","name":null,"sub":null,"oid":"o"})"}},
    {"auth url",
     [](CommandBodies& b) {
       b.start_ciam_auth_flow = [](std::string, std::string, std::string, std::string, std::string,
                                   std::string) -> std::expected<AuthUrlResponse, std::string> {
         // Filled by position, the address first and the state second.
         return AuthUrlResponse{"https://login", "s1"};
       };
     },
     "start_ciam_auth_flow",
     R"({"clientId":"c","tenantSubdomain":"t","tenantId":"i","userFlow":"f","redirectUri":"r","scopes":"s"})",
     {true, R"({"url":"https://login","state":"s1"})"}},
};

class ResultWriting : public testing::TestWithParam<ResultCase> {};

// Installs the one body, calls it and compares the reply with the expected one.
TEST_P(ResultWriting, AnswersExactly) {
  const ResultCase& c = GetParam();
  // A new set for each case, so a body installed by one case cannot answer in another.
  auto bodies = std::make_shared<CommandBodies>();
  c.install(*bodies);
  const Reply reply = call(bodies, c.command, c.payload);
  EXPECT_EQ(reply.ok, c.expected.ok);
  // A byte answer travels as bytes, apart from the JSON text; the page sees the same numbers.
  EXPECT_EQ(reply.bytes ? dump_json(OrderedJson(*reply.bytes)) : reply.text, c.expected.text);
}

INSTANTIATE_TEST_SUITE_P(Cases, ResultWriting, testing::ValuesIn(kResults),
                         [](const testing::TestParamInfo<ResultCase>& info) {
                           // The index alone is unique and valid as a name, so the label needs no
                           // conversion here.
                           return "case_" + std::to_string(info.index);
                         });

// The timed handler of the test programs changes no answer: each call is answered exactly as
// without it, and only the table's commands are recorded, once, after their answer.
TEST(CommandTimes, AnswersAsBeforeAndRecordsOnlyTableCommands) {
  struct Call {
    std::string command;
    std::string payload;
  };
  // One call for each way an answer can arise: text, bytes, an argument error, an unknown name and
  // a plugin name. The last two must not be recorded.
  const std::vector<Call> calls = {
      {"sign_out", "{}"},  // a value
      {"download_blob_bytes",
       R"({"storageAccount":"a","containerName":"c","blobName":"b","sasToken":"t"})"},  // bytes
      {"fetch_blob", "{}"},           // a refusal of the reader
      {"Fetch_blob", "{}"},           // not a command: the router's
      {"plugin:fs|read_file", "{}"},  // not the handler's
  };
  Recorder recorder;
  // The timed router and the plain calls share these bodies. They give the same result each time,
  // so two answers can differ only through the timing wrapper.
  auto bodies = recording_bodies(recorder);
  std::vector<std::string> recorded;
  // The wrapper goes round the handler and not round the router, so it can tell a command of the
  // table from a name that the router answers itself.
  Router timed(record_command_times(
      make_invoke_handler(bodies, std::make_shared<InlineWorkQueue>()),
      [&](std::string_view command, double received_ms, double answered_ms) {
        // Equal times are allowed, because an inline call can end within the resolution of the
        // clock.
        EXPECT_LE(received_ms, answered_ms) << command;
        // 1.6e12 milliseconds since 1970 is a moment in September 2020. Wall-clock time in
        // seconds, about a thousand times smaller, would fail, and so would a clock that counts
        // from the start of the machine.
        EXPECT_GT(received_ms, 1.6e12) << "wall-clock milliseconds since the epoch";
        // Stores a copy of the name, as the view is not known to stay valid after the callback.
        recorded.emplace_back(command);
      }));
  for (const auto& [command, payload] : calls) {
    std::optional<Reply> answer;
    timed.on_page_call(
        Invocation{.command = command, .payload_text = payload, .window_label = "main"},
        Responder([&](Reply reply) { answer = std::move(reply); }));
    // Checks for an answer before it is read below, and names the command that got none.
    ASSERT_TRUE(answer) << command;
    // Compares what the page would receive, so a byte answer is covered as well as a text. The
    // second call goes through a router without timing.
    EXPECT_EQ(framework::reply_envelope(*answer),
              framework::reply_envelope(call(bodies, command, payload)))
        << command;
  }
  // fetch_blob is in the list although its body never ran: a refusal of its arguments is an answer
  // too. The misspelled name and the plugin name are missing, and the order is that of the calls.
  EXPECT_EQ(recorded, (std::vector<std::string>{"sign_out", "download_blob_bytes", "fetch_blob"}));
}

// Names that start with "plugin:" go to the second function, along with the window label. The
// first function says no to everything, so an answer can come from the check or from the router
// itself.
TEST(Router, PluginNamesGoToTheAccessCheck) {
  std::vector<std::string> checked;
  // Returning false means that the name is not a command and leaves the responder untouched for
  // the router.
  Router router([](Invocation&, Responder&) { return false; },
                [&](Invocation call, Responder responder) {
                  checked.push_back(call.command + "@" + call.window_label);
                  // Moving the responder in makes the check responsible for the answer, which it
                  // may give at once, as here.
                  responder.resolve(Json(true));
                });
  std::optional<Reply> answer;
  router.on_page_call(Invocation{.command = "plugin:shell|open", .window_label = "main"},
                      Responder([&](Reply r) { answer = r; }));
  EXPECT_EQ(checked, std::vector<std::string>{"plugin:shell|open@main"});
  // Has to hold before the answer is read, since reading an empty optional is undefined.
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->ok);
  // A name that only contains the prefix later is an ordinary (unknown) name.
  router.on_page_call(Invocation{.command = "x plugin:shell|open"},
                      Responder([&](Reply r) { answer = r; }));
  // The second call overwrote the answer of the first. The text is the one for unknown names, so
  // the prefix counts at the start of the name and nowhere else.
  EXPECT_EQ(answer->text, "Command x plugin:shell|open not found");
}

TEST(Router, AnUnknownNameWithInvalidUtf8IsAnsweredWithoutThrowing) {
  Router router([](Invocation&, Responder&) { return false; });
  std::optional<Reply> answer;
  // C3 opens a two-byte character whose second byte is absent. The JSON library throws on such
  // text by default when writing, so the name has to be repaired on its way into the reply.
  router.on_page_call(Invocation{.command = "bad\xc3"}, Responder([&](Reply r) { answer = r; }));
  ASSERT_TRUE(answer);
  // The broken byte becomes the three bytes of U+FFFD, and the rest of the name stays readable.
  EXPECT_EQ(framework::reply_envelope(*answer),
            "{\"ok\":false,\"error\":\"Command bad\xEF\xBF\xBD not found\"}");
}

TEST(Router, AThrowingHandlerStillAnswers) {
  // The return type is spelled out because the lambda has no return statement and would otherwise
  // return nothing. It throws before the responder is used, so the router has to answer in its
  // place.
  Router router([](Invocation&, Responder&) -> bool { throw std::runtime_error("no threads"); });
  std::optional<Reply> answer;
  router.on_page_call(Invocation{.command = "sign_out"}, Responder([&](Reply r) { answer = r; }));
  ASSERT_TRUE(answer);
  // The same beginning as for a body that throws, so the page sees one form for both failures.
  EXPECT_EQ(answer->text, "Command failed with an internal error: no threads");
}

}  // namespace
}  // namespace corvanel::app
