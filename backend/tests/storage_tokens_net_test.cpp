// Storage tokens against a real blob emulator: the reply keeps the contract, each container's
// token allows exactly what the interface needs there, the list_url passes the application's
// storage URL rule and lists only the caller's folder.
#include <gtest/gtest.h>

#include "server/blob_store.h"
#include "support/azurite.h"
#include "support/case_name.h"
#include "support/contract.h"
#include "support/service_harness.h"
#include "validators/validators.h"

namespace corvanel::backend {
namespace {

using test_support::body_of;

// The request in sas_reply spells this address out in its encoded form, ada%40example.com, so the
// two must change together. It is also the name of the user's folder in each container.
constexpr char kUser[] = "ada@example.com";

// The order of the members matters: service and blobs take the account, key and endpoint from
// azurite in their initialisers, so azurite must be declared first. It is then also destroyed
// last, after its users.
struct Stack {
  test_support::Azurite azurite;
  test_support::ServiceHarness service{{.account = azurite.account(),
                                        .account_key = azurite.key(),
                                        .blob_endpoint = azurite.endpoint(),
                                        .prepare_storage = true}};
  // Works with the account key rather than a user's token, so tests can seed blobs where the
  // user's own token may not write.
  BlobStore blobs{azurite.endpoint(), *make_sas_key(azurite.account(), azurite.key())};
};

// Started on first use and shared by the tests that run in this process. Blobs put by one test
// therefore stay visible to later ones, which is why the tests use blob names of their own.
Stack& stack() {
  static Stack instance;
  return instance;
}

// Asks the service for a new reply on each call. The checks are EXPECT because ASSERT cannot be
// used in a function that returns a value; without a response the caller gets an empty Json, while
// a status other than 200 is reported and its body still returned.
Json sas_reply() {
  auto result = stack().service.client(kUser)->Get(
      "/sas-issuer-backend/generate_sas?email=ada%40example.com");
  EXPECT_TRUE(result);
  if (!result) return {};
  EXPECT_EQ(result->status, 200) << result->body;
  return body_of(result);
}

// Sends `method` to the emulator with the container token of `container`.
int with_token(const std::string& method, const std::string& container, const std::string& blob,
               const std::string& token) {
  httplib::Client client("127.0.0.1", stack().azurite.port());
  const std::string path =
      "/" + stack().azurite.account() + "/" + container + "/" + blob + "?" + token;
  httplib::Headers headers{{"x-ms-version", "2021-08-06"}};
  auto status = [](const httplib::Result& result) { return result ? result->status : 0; };
  if (method == "GET") return status(client.Get(path, headers));
  if (method == "PUT") {
    // Blob storage requires this header on an upload; without it an allowed PUT would fail for a
    // reason that has nothing to do with the token.
    headers.emplace("x-ms-blob-type", "BlockBlob");
    return status(client.Put(path, headers, "bytes", "application/octet-stream"));
  }
  // Any method other than GET and PUT is sent as DELETE.
  return status(client.Delete(path, headers));
}

TEST(StorageTokens, ReplyKeepsTheContract) {
  const Json reply = sas_reply();
  EXPECT_EQ(test_support::contract_problems("sas-token-response", reply), "");
  EXPECT_EQ(reply["user_folder"], kUser);
}

TEST(StorageTokens, LastLongerThanTheClientsRefreshPeriod) {
  const Json reply = sas_reply();
  // Zeroed first, because strptime sets only the fields named in its format.
  std::tm parts{};
  const std::string text = reply["expires_at"].get<std::string>();
  ASSERT_NE(strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &parts), nullptr) << text;
  // The text is in UTC, so it is converted with timegm; mktime would shift the expiry by the
  // machine's time zone.
  const auto expires = std::chrono::system_clock::from_time_t(timegm(&parts));
  EXPECT_GT(expires - std::chrono::system_clock::now(), std::chrono::minutes(20));
}

struct PermissionCase {
  const char* container;
  const char* method;
  bool allowed;
};

// Covers the three methods for each of the three containers, so a token that grants too much fails
// as surely as one that grants too little.
const PermissionCase kPermissions[] = {
    {"figma-extracts", "GET", true},      {"figma-extracts", "PUT", false},
    {"figma-extracts", "DELETE", false},  {"web-extracts", "GET", true},
    {"web-extracts", "PUT", true},        {"web-extracts", "DELETE", false},
    {"comparisons-done", "GET", true},    {"comparisons-done", "PUT", true},
    {"comparisons-done", "DELETE", true},
};

class PermissionTest : public ::testing::TestWithParam<PermissionCase> {};

TEST_P(PermissionTest, EachContainerGrantsWhatTheInterfaceNeeds) {
  const PermissionCase& c = GetParam();
  const std::string blob = std::string(kUser) + "/permission-" + c.method + ".bin";
  // The blob must exist beforehand, or an allowed GET or DELETE would answer 404. The method is
  // part of the name, so the DELETE case cannot remove the blob that the GET case reads.
  ASSERT_TRUE(stack().blobs.put(c.container, blob, "seed", "application/octet-stream"));
  const std::string token =
      sas_reply()["containers"][c.container]["container_sas_token"].get<std::string>();
  const int status = with_token(c.method, c.container, blob, token);
  // Success is a range because the codes differ by method: 200 for a read, 201 for an upload, 202
  // for a delete. A refusal must be exactly 403, so a 404 does not count as one.
  if (c.allowed) {
    EXPECT_GE(status, 200);
    EXPECT_LT(status, 300);
  } else {
    EXPECT_EQ(status, 403);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PermissionTest, ::testing::ValuesIn(kPermissions),
                         [](const auto& info) {
                           // Gives case_name a text such as "figma-extracts_GET"; container and
                           // method together keep the names unique.
                           return corvanel::test_support::case_name(
                               std::string(info.param.container) + "_" + info.param.method);
                         });

TEST(StorageTokens, TheEmulatorChecksTheSignature) {
  // Without this the permission cases below would prove nothing.
  const std::string blob = std::string(kUser) + "/signed.bin";
  ASSERT_TRUE(stack().blobs.put("comparisons-done", blob, "x", "application/octet-stream"));
  std::string token =
      sas_reply()["containers"]["comparisons-done"]["container_sas_token"].get<std::string>();
  // Shows that the token works unchanged, so the refusal below can only come from the altered
  // signature.
  EXPECT_EQ(with_token("GET", "comparisons-done", blob, token), 200);
  // Skips the four characters of "sig=" to reach the first one of the signature. An 'A' becomes
  // 'B' and anything else becomes 'A', so the character is sure to change while the token keeps
  // its form.
  const std::size_t sig = token.find("sig=") + 4;
  token[sig] = token[sig] == 'A' ? 'B' : 'A';
  EXPECT_EQ(with_token("GET", "comparisons-done", blob, token), 403);
}

TEST(StorageTokens, NoUserTokenReachesThePrivateContainer) {
  const std::string& private_container = stack().service.settings().private_container;
  // Seeded so that the blob is really there and a refusal cannot be confused with a missing blob.
  ASSERT_TRUE(stack().blobs.put(private_container, "secret.bin", "x", "application/octet-stream"));
  const Json reply = sas_reply();
  for (const auto& [name, entry] : reply["containers"].items()) {
    const std::string token = entry["container_sas_token"].get<std::string>();
    EXPECT_EQ(with_token("GET", private_container, "secret.bin", token), 403) << name;
  }
}

TEST(StorageTokens, ListUrlPassesTheStorageRuleAndListsOnlyTheCallersFolder) {
  const BlobStore& blobs = stack().blobs;
  for (const char* name : {"ada@example.com/frame-1.png", "ada@example.com/sub/frame-2.png",
                           "bob@example.com/frame-3.png", "ada@example.com.evil/frame-4.png",
                           "ada@example.co/frame-5.png"}) {
    ASSERT_TRUE(blobs.put("figma-extracts", name, "png", "image/png"));
  }
  const std::string list_url =
      sas_reply()["containers"]["figma-extracts"]["list_url"].get<std::string>();
  settings::UrlRules rules;
  rules.blob_host_suffix = ".blob.localhost";
  // The emulator speaks plain http on a port that differs between runs, so the rule is given this
  // run's origin.
  rules.plain_http_storage_origin = "http://127.0.0.1:" + std::to_string(stack().azurite.port());
  EXPECT_EQ(validators::validate_azure_url(list_url, rules), std::nullopt);
  // The application uses the list_url verbatim.
  auto parsed = url::parse_url(list_url);
  ASSERT_TRUE(parsed);
  httplib::Client client(parsed->origin());
  auto result = client.Get(parsed->pathname() + parsed->search(),
                           httplib::Headers{{"x-ms-version", "2021-08-06"}});
  ASSERT_TRUE(result);
  ASSERT_EQ(result->status, 200) << result->body;
  std::vector<std::string> names;
  std::size_t at = 0;
  // Collects the text between the name tags. With "<Name>" found at 100 and its end tag at 130,
  // the name starts at 106 and is 24 characters long. The search resumes at the end tag, which
  // does not itself match "<Name>", so the loop moves on.
  while ((at = result->body.find("<Name>", at)) != std::string::npos) {
    const std::size_t end = result->body.find("</Name>", at);
    names.push_back(result->body.substr(at + 6, end - at - 6));
    at = end;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"ada@example.com/frame-1.png",
                                             "ada@example.com/sub/frame-2.png"}));
}

}  // namespace
}  // namespace corvanel::backend
