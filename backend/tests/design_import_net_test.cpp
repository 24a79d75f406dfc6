// Design import end to end on loopback: the blob emulator, the local design tool and the service.
// A first import asks to connect (428 with the tool's authorisation address); following it
// connects; the next import stores the frame's PNG and node tree; a revoke asks to connect again.
// Every reply is checked against the shared contract.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "server/private_records.h"
#include "support/azurite.h"
#include "support/case_name.h"
#include "support/contract.h"
#include "support/design_tool_process.h"
#include "support/service_harness.h"
#include "url/url.h"

namespace corvanel::backend {
namespace {

using test_support::body_of;
using test_support::contract_problems;

constexpr char kAda[] = "ada@example.com";
constexpr char kBob[] = "bob@example.com";
// The node id is written 1-2 in addresses and blob names, but 1:2 inside the node tree.
constexpr char kLandingFrame[] = "https://design.test/file/Lp7fixtureLanding/Landing?node-id=1-2";
// The same file without a node id, which asks for the frames of its first page instead of a single
// one.
constexpr char kLandingFile[] = "https://design.test/design/Lp7fixtureLanding/Landing";

// Members are built in the order they are declared, and that order is needed: the tool has to be
// given the callback address, which contains the port, and the service needs the tool's address
// and credentials as well as the store's. Destruction runs the other way, so the service stops
// before what it talks to.
struct Stack {
  test_support::Azurite azurite;
  // Chosen before anything listens on it, because the tool needs the callback address before the
  // service starts.
  std::uint16_t port = test_support::free_loopback_port();
  test_support::DesignToolProcess design{"http://127.0.0.1:" + std::to_string(port) +
                                         "/oauth/callback"};
  test_support::ServiceHarness service{{.account = azurite.account(),
                                        .account_key = azurite.key(),
                                        .blob_endpoint = azurite.endpoint(),
                                        .design_api_url = design.base_url(),
                                        .design_client_id = design.client_id(),
                                        .design_client_secret = design.client_secret(),
                                        .port = port,
                                        .prepare_storage = true}};
  // Reads the store directly, so tests can check what was written without asking the service.
  BlobStore blobs{azurite.endpoint(), *make_sas_key(azurite.account(), azurite.key())};
};

// Started on first use and shared by the tests of the process. A connection one test leaves behind
// is there for the next, which is why several tests end with a revoke.
Stack& stack() {
  static Stack instance;
  return instance;
}

// A second design tool whose access tokens live shorter than the service's one-minute margin, so
// every import renews the token first; served by a second service on the same store.
struct ShortLivedTokens {
  std::uint16_t port = test_support::free_loopback_port();
  test_support::DesignToolProcess design{
      "http://127.0.0.1:" + std::to_string(port) + "/oauth/callback", 30};
  // Calling stack() here starts the main stack first if no test has done so. Its service is the
  // one told to prepare the storage, so this one is not.
  test_support::ServiceHarness service{{.account = stack().azurite.account(),
                                        .account_key = stack().azurite.key(),
                                        .blob_endpoint = stack().azurite.endpoint(),
                                        .design_api_url = design.base_url(),
                                        .design_client_id = design.client_id(),
                                        .design_client_secret = design.client_secret(),
                                        .port = port}};
};

// Because building this object calls stack(), the main stack is complete first and is destroyed
// last, so the shared store outlives this service.
ShortLivedTokens& short_lived() {
  static ShortLivedTokens instance;
  return instance;
}

test_support::ServiceHarness& main_service() {
  return stack().service;
}

// `user` is who the request is sent as, `app_user` the name in the body. They are the same unless
// a test passes another name to see it refused.
httplib::Result extract(const std::string& user, const std::string& file_url,
                        const std::string& app_user = "",
                        test_support::ServiceHarness& service = main_service()) {
  const Json body = {
      {"file_url", file_url}, {"details", false}, {"appUser", app_user.empty() ? user : app_user}};
  return service.client(user)->Post("/extract_figma", body.dump(), "application/json");
}

std::string enc(const std::string& email) {
  return email.substr(0, email.find('@')) + "%40" + email.substr(email.find('@') + 1);
}

// Uses EXPECT because ASSERT can't be used in a function that returns a value. Without a reply it
// gives an empty text, which equals neither status, so the caller's check fails too.
std::string status_of(const std::string& user,
                      test_support::ServiceHarness& service = main_service()) {
  auto result = service.client(user)->Get("/oauth/status/" + enc(user));
  EXPECT_TRUE(result);
  if (!result) return "";
  EXPECT_EQ(result->status, 200) << result->body;
  const Json body = body_of(result);
  EXPECT_EQ(contract_problems("oauth-status", body), "");
  return body.value("status", "");
}

// Talks to the main service only; tests on the second service send their own DELETE.
httplib::Result revoke(const std::string& user) {
  return stack().service.client(user)->Delete("/oauth/revoke/" + enc(user));
}

// Follows an authorisation address the way the user's browser would: the tool approves and
// redirects to the service's callback. Returns the callback's address and its reply.
std::pair<std::string, httplib::Result> follow(const std::string& auth_url) {
  auto parsed = url::parse_url(auth_url);
  EXPECT_TRUE(parsed);
  // httplib does not follow redirects unless told to, so the 302 and its Location can be read
  // here.
  httplib::Client tool(parsed->origin());
  auto approved = tool.Get(parsed->pathname() + parsed->search());
  EXPECT_TRUE(approved);
  EXPECT_EQ(approved->status, 302) << approved->body;
  const std::string location = approved->get_header_value("Location");
  auto target = url::parse_url(location);
  EXPECT_TRUE(target);
  // A plain client that is not signed in as a user. All the service has to go by is the code and
  // state in the address.
  httplib::Client service(target->origin());
  return {location, service.Get(target->pathname() + target->search())};
}

// Connects `user`: the 428 of a first import, then the authorisation flow.
std::string connect(const std::string& user,
                    test_support::ServiceHarness& service = main_service()) {
  // The user must not be connected yet, or the import would go through and the expected 428 would
  // not come.
  auto first = extract(user, kLandingFrame, "", service);
  EXPECT_TRUE(first);
  EXPECT_EQ(first->status, 428) << first->body;
  const Json body = body_of(first);
  EXPECT_EQ(contract_problems("extract-connect-required", body), "");
  auto [callback, reply] = follow(body["detail"]["auth_url"].get<std::string>());
  EXPECT_TRUE(reply);
  EXPECT_EQ(reply->status, 200) << reply->body;
  EXPECT_NE(reply->body.find("You can return to Corvanel"), std::string::npos);
  // Handed back so that a test can send the same callback a second time.
  return callback;
}

std::string fixture_png(const std::string& key, const std::string& id) {
  // Binary mode keeps the bytes unchanged. If the fixture can't be opened the result is an empty
  // string, and the comparison with the stored image fails.
  std::ifstream in(
      std::string(CORVANEL_SOURCE_DIR) + "/devstack/design/fixtures/" + key + "/" + id + ".png",
      std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Walks through the whole cycle for one user, so it needs that user to be unconnected at the start
// and leaves them unconnected at the end.
TEST(DesignImport, ConnectImportRevokeCycle) {
  EXPECT_EQ(status_of(kAda), "not_connected");
  auto first = extract(kAda, kLandingFrame);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->status, 428);
  const std::string auth_url = body_of(first)["detail"]["auth_url"].get<std::string>();
  EXPECT_TRUE(auth_url.starts_with(stack().design.base_url() + "/oauth?")) << auth_url;
  // Asking for the authorisation address must not count as a connection; only the callback below
  // makes one.
  EXPECT_EQ(status_of(kAda), "not_connected");

  auto [callback, reply] = follow(auth_url);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200) << reply->body;
  EXPECT_EQ(status_of(kAda), "connected");

  auto imported = extract(kAda, kLandingFrame);
  ASSERT_TRUE(imported);
  ASSERT_EQ(imported->status, 200) << imported->body;
  const Json body = body_of(imported);
  EXPECT_EQ(contract_problems("extract-success", body), "");
  // The address names one node, so one frame comes back even though the file holds more.
  ASSERT_EQ(body["frames"].size(), 1u);
  const std::string blob_name = body["frames"][0]["blob_name"].get<std::string>();
  // The name is made of the user's folder, the frame's name and its node id.
  EXPECT_EQ(blob_name, "ada@example.com/Landing_1-2.png");
  EXPECT_EQ(body["frame_count"], 1);

  // The PNG is the tool's scale-1 render, byte for byte, under the user's folder.
  auto png = stack().blobs.get("figma-extracts", blob_name);
  ASSERT_TRUE(png) << png.error().message;
  EXPECT_EQ(*png, fixture_png("Lp7fixtureLanding", "1-2"));
  // The reply's image is shown by the interface: plain http is refused there, so a data: URL.
  EXPECT_TRUE(body["images"][0]["url"].get<std::string>().starts_with("data:image/png;base64,"));

  // The node tree is kept privately for the comparison, not beside the PNG.
  auto nodes = stack().blobs.get(stack().service.settings().private_container,
                                 design_nodes_blob_name(blob_name));
  ASSERT_TRUE(nodes) << nodes.error().message;
  const Json tree = Json::parse(*nodes);
  EXPECT_EQ(tree["document"]["id"], "1:2");
  EXPECT_EQ(tree["scale"], 1);
  EXPECT_EQ(tree["origin"]["width"], 800);
  auto listing = stack().blobs.list("figma-extracts", "ada@example.com/");
  ASSERT_TRUE(listing);
  // If the node tree were stored in the user's folder, it would show up here as an entry without
  // the .png ending.
  for (const auto& entry : *listing) EXPECT_TRUE(entry.name.ends_with(".png")) << entry.name;

  auto revoked = revoke(kAda);
  ASSERT_TRUE(revoked);
  EXPECT_EQ(revoked->status, 200);
  EXPECT_EQ(contract_problems("oauth-revoke", body_of(revoked)), "");
  auto again = revoke(kAda);  // idempotent
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);
  EXPECT_EQ(status_of(kAda), "not_connected");
  auto after = extract(kAda, kLandingFrame);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 428);
  EXPECT_EQ(contract_problems("extract-connect-required", body_of(after)), "");
}

TEST(DesignImport, AStateWorksOnceAndOnlyForItsUser) {
  // Keeps the callback that has just been used, so that it can be replayed below.
  const std::string callback = connect(kBob);
  EXPECT_EQ(status_of(kBob), "connected");
  EXPECT_EQ(status_of(kAda), "not_connected");
  // Replaying the callback (same code and state) is refused and changes nothing.
  auto target = url::parse_url(callback);
  ASSERT_TRUE(target);
  httplib::Client service(target->origin());
  auto replay = service.Get(target->pathname() + target->search());
  ASSERT_TRUE(replay);
  EXPECT_EQ(replay->status, 400);
  // The refused replay must neither end Bob's connection nor create one for anybody else.
  EXPECT_EQ(status_of(kBob), "connected");
  EXPECT_EQ(status_of(kAda), "not_connected");
  // A made-up state is refused too.
  auto forged = service.Get("/oauth/callback?code=x&state=forged");
  ASSERT_TRUE(forged);
  EXPECT_EQ(forged->status, 400);
  ASSERT_TRUE(revoke(kBob));
}

TEST(DesignImport, StatesExpireAndAreSweptAway) {
  // Works on the service's own private container but calls the records directly. The tests pass
  // the time as a number, so expiry can be checked without waiting.
  PrivateRecords records(stack().blobs, stack().service.settings().private_container,
                         std::string(32, 'k'));
  // The state is made at time 900 and expires at 1000. Taking it at 1001 is too late, and 999 is
  // still in time.
  auto state = records.new_state(kAda, 900, 1000);
  ASSERT_TRUE(state);
  auto late = records.take_state(*state, 1001);
  // Two layers are checked: the outer result says whether the store could be asked, the inner one
  // whether the state named a user. An expired state is no error, just an empty answer.
  ASSERT_TRUE(late);
  EXPECT_FALSE(late->has_value());
  auto fresh = records.new_state(kAda, 900, 1000);
  ASSERT_TRUE(fresh);
  auto in_time = records.take_state(*fresh, 999);
  ASSERT_TRUE(in_time);
  EXPECT_EQ(in_time->value_or(""), kAda);
  // A state whose expiry was changed by its bearer names no record.
  auto forged_base = records.new_state(kAda, 900, 1000);
  ASSERT_TRUE(forged_base);
  // A digit put in front makes the state differ from the one handed out. The untouched state is
  // not taken, so its record is left for the sweep below.
  const std::string forged = "9" + *forged_base;
  auto taken = records.take_state(forged, 999);
  ASSERT_TRUE(taken);
  EXPECT_FALSE(taken->has_value());

  // Making a state later sweeps the expired records away (the unused ones above).
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // Now the real clock is used, so a record that expired at 1000 is long past. Making this one
  // state is what triggers the sweep.
  ASSERT_TRUE(records.new_state(kAda, now, now + 600));
  auto left = stack().blobs.list(records.container(), "oauth-states/");
  ASSERT_TRUE(left);
  for (const auto& entry : *left) {
    // Record names begin with the expiry padded to twelve digits, so 1000 becomes 000000001000.
    // Only that prefix is checked, since states from other tests may still be valid.
    EXPECT_FALSE(entry.name.starts_with("oauth-states/000000001000-")) << entry.name;
  }
}

TEST(DesignImport, TheConnectionIsSealedAtRest) {
  connect(kAda);
  auto entries = stack().blobs.list(stack().service.settings().private_container, "connections/");
  ASSERT_TRUE(entries);
  // Without this an empty listing would let the loop below pass without looking at a single
  // record.
  ASSERT_FALSE(entries->empty());
  for (const auto& entry : *entries) {
    auto bytes = stack().blobs.get(stack().service.settings().private_container, entry.name);
    ASSERT_TRUE(bytes);
    // A record kept as readable JSON would show these field names, so finding neither points to
    // sealed content.
    EXPECT_EQ(bytes->find("access_token"), std::string::npos);
    EXPECT_EQ(bytes->find("refresh_token"), std::string::npos);
  }
  // No user container holds it.
  for (const char* container : {"figma-extracts", "web-extracts", "comparisons-done"}) {
    auto listing = stack().blobs.list(container, "");
    ASSERT_TRUE(listing);
    for (const auto& entry : *listing) EXPECT_FALSE(entry.name.starts_with("connections/"));
  }
  ASSERT_TRUE(revoke(kAda));
}

TEST(DesignImport, AWholeFileImportsEachFrameOfItsFirstPage) {
  connect(kAda);
  auto imported = extract(kAda, kLandingFile);
  ASSERT_TRUE(imported);
  ASSERT_EQ(imported->status, 200) << imported->body;
  const Json body = body_of(imported);
  EXPECT_EQ(contract_problems("extract-success", body), "");
  std::vector<std::string> names;
  for (const auto& frame : body["frames"]) names.push_back(frame["blob_name"].get<std::string>());
  // Comparing the whole vector fixes the number of frames and their order as well as the names.
  // The space in "Sign in" is kept in the blob name.
  EXPECT_EQ(names, (std::vector<std::string>{"ada@example.com/Landing_1-2.png",
                                             "ada@example.com/Sign in_21-22.png"}));
  ASSERT_TRUE(revoke(kAda));
}

// One refused import. The label becomes part of the test's name, so it must be unique, and the
// schema is given only where the reply has another shape than the usual error.
struct FailureCase {
  const char* label;
  const char* file_url;
  int status;
  const char* code;
  const char* schema = "extract-error";
};

// Three kinds of failure are told apart: 400 for an address that names no usable file or frame,
// 404 for one the tool does not know, and 403 for a file that the connected account may not read.
// In the third row, ..%2Fx decodes to ../x, which must not be taken as a file key.
const FailureCase kFailures[] = {
    {"not a URL", "Landing page", 400, "INVALID_FILE_URL"},
    {"no file key", "https://design.test/community/123", 400, "INVALID_FILE_URL"},
    {"key with a path", "https://design.test/file/..%2Fx/Landing", 400, "INVALID_FILE_URL"},
    {"node id not a frame id", "https://design.test/file/Lp7fixtureLanding/x?node-id=abc", 400,
     "INVALID_FILE_URL"},
    {"unknown file", "https://design.test/file/NoSuchFile/x", 404, "FILE_NOT_FOUND"},
    {"unknown node", "https://design.test/file/Lp7fixtureLanding/x?node-id=99-99", 404,
     "FILE_NOT_FOUND"},
    {"file not shared with the account", "https://design.test/file/Pr3fixturePricing/x", 403,
     "FILE_ACCESS_DENIED", "extract-access-error"},
};

class ImportFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ImportFailureTest, AnswersWithErrorAndCode) {
  // Runs connect once for all cases in the process, because a second call would find the user
  // connected and miss its 428. The comma expression yields true once the call has returned.
  static const bool connected = (connect(kAda), true);
  ASSERT_TRUE(connected);
  const FailureCase& c = GetParam();
  auto result = extract(kAda, c.file_url);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, c.status) << result->body;
  const Json body = body_of(result);
  EXPECT_EQ(contract_problems(c.schema, body), "");
  EXPECT_EQ(body.value("error_code", ""), c.code);
  if (c.status == 403) {
    // The reconnect message names the account the file would have to be shared with.
    EXPECT_EQ(body["detail"].value("figma_email", ""), stack().design.account_email());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ImportFailureTest, ::testing::ValuesIn(kFailures),
                         [](const auto& info) {
                           // Labels contain spaces, which a test name may not, so they have to be
                           // converted.
                           return corvanel::test_support::case_name(info.param.label);
                         });

// Reads the counters of the second tool, not the main one. Gives a null value when the tool does
// not reply.
Json tool_stats() {
  httplib::Client tool(short_lived().design.base_url());
  auto result = tool.Get("/_test/stats");
  return result ? Json::parse(result->body, nullptr, false) : Json();
}

TEST(DesignToolTokens, AnExpiringTokenIsRenewedBeforeUse) {
  auto& peers = short_lived();
  connect(kAda, peers.service);
  // The counters add up over the life of the tool, which other tests share. Reading the count
  // after connecting and expecting one more isolates the renewal this import causes.
  const int before = tool_stats()["grants"]["refresh_token"].get<int>();
  auto imported = extract(kAda, kLandingFrame, "", peers.service);
  ASSERT_TRUE(imported);
  EXPECT_EQ(imported->status, 200) << imported->body;
  EXPECT_EQ(tool_stats()["grants"]["refresh_token"].get<int>(), before + 1);
  // Sent to the second service by hand, since revoke() always uses the main one.
  ASSERT_TRUE(peers.service.client(kAda)->Delete("/oauth/revoke/" + enc(kAda)));
}

TEST(DesignToolTokens, AConnectionTheToolNoLongerHonoursAsksToConnectAgain) {
  auto& peers = short_lived();
  connect(kAda, peers.service);
  httplib::Client tool(peers.design.base_url());
  // Makes the tool forget its grants while the service still holds its record, so the renewal that
  // precedes the import is turned down.
  ASSERT_TRUE(tool.Post("/_test/revoke-all", "", "text/plain"));
  auto refused = extract(kAda, kLandingFrame, "", peers.service);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401) << refused->body;
  const Json body = body_of(refused);
  EXPECT_EQ(contract_problems("extract-access-error", body), "");
  EXPECT_EQ(body.value("error_code", ""), "DESIGN_TOKEN_EXPIRED");
  // The broken connection is dropped, so the reconnect flow starts with a 428.
  EXPECT_EQ(status_of(kAda, peers.service), "not_connected");
  auto again = extract(kAda, kLandingFrame, "", peers.service);
  ASSERT_TRUE(again);
  // A 428 and not a second 401: with the broken record gone, the user is treated like one who has
  // never connected. No revoke is needed at the end for the same reason.
  EXPECT_EQ(again->status, 428);
}

// Differs from the test before in where the refusal arises: this tool's tokens are not due for
// renewal, so the import itself meets the rejection. The outcome for the user has to be the same,
// a 401 and no connection left.
TEST(DesignToolTokens, ATokenTheToolRejectsEndsTheConnection) {
  // Within its lifetime by our clock, but the tool has forgotten it.
  connect(kBob);
  httplib::Client tool(stack().design.base_url());
  ASSERT_TRUE(tool.Post("/_test/revoke-all", "", "text/plain"));
  auto refused = extract(kBob, kLandingFrame);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401) << refused->body;
  EXPECT_EQ(contract_problems("extract-access-error", body_of(refused)), "");
  EXPECT_EQ(status_of(kBob), "not_connected");
}

// Tries each way of naming another user: the address of a status request, the address of a revoke,
// and the name in an import's body. All three must give 403.
TEST(DesignImport, NamesOfOtherUsersAreRefused) {
  auto client = stack().service.client(kAda);
  auto status = client->Get("/oauth/status/" + enc(kBob));
  auto drop = client->Delete("/oauth/revoke/" + enc(kBob));
  auto other = extract(kAda, kLandingFrame, kBob);
  // The list holds pointers because an httplib result owns its response and can't be copied into
  // it.
  for (const auto* result : {&status, &drop, &other}) {
    ASSERT_TRUE(*result);
    EXPECT_EQ((*result)->status, 403) << (*result)->body;
    EXPECT_EQ(contract_problems("error-detail", body_of(*result)), "");
  }
  // Without a signed-in user the answer is 401, which keeps "not signed in" apart from "signed in
  // as somebody else".
  auto anonymous = stack().service.client()->Get("/oauth/status/" + enc(kAda));
  ASSERT_TRUE(anonymous);
  EXPECT_EQ(anonymous->status, 401);
}

}  // namespace
}  // namespace corvanel::backend
