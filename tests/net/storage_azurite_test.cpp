// Round trips of the blob commands against the blob storage emulator (Azurite) on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "storage/storage.h"
#include "support/azurite.h"
#include "support/temp_dir.h"

namespace corvanel {
namespace {

using storage::BlobRef;
using storage::ContainerRef;

// Drives the storage commands against one emulator that the fixture starts for the whole suite and
// shares, with the Services object, through static members. What a test stores on the emulator can
// outlive it, so the tests use different container names. A test holds an account token where it
// works on containers themselves or on several of them, and otherwise a container token. Commands
// return a value or an error text, and many checks compare that text in full, so a changed wording
// in the commands shows up here.
constexpr const char* kAccount = test_support::Azurite::kAccount;

class AzuriteTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    azurite_ = new test_support::Azurite();
    // A fatal failure here returns at once, so `services_` stays null when the emulator did not
    // start; deleting null in the teardown does nothing.
    ASSERT_TRUE(azurite_->started());
    services_ = new storage::Services{http::make_client(),
                                      {".blob.core.windows.net", ".azure-api.net", ".ciamlogin.com",
                                       "login.microsoftonline.com", azurite_->origin()},
                                      azurite_->endpoint_pattern()};
  }
  static void TearDownTestSuite() {
    delete services_;
    delete azurite_;
  }

  // A fresh container per test.
  std::string make_container(const std::string& name) {
    // The name is returned even when creation fails. The error text is read only then, since gtest
    // evaluates the streamed part on failure alone.
    auto created = storage::create_container(*services_, {kAccount, name, account_sas()});
    EXPECT_TRUE(created.has_value()) << created.error();
    return name;
  }
  static std::string account_sas() { return azurite_->account_sas(); }
  static const storage::Services& services() { return *services_; }

  static test_support::Azurite* azurite_;
  static storage::Services* services_;
};

test_support::Azurite* AzuriteTest::azurite_ = nullptr;
storage::Services* AzuriteTest::services_ = nullptr;

TEST_F(AzuriteTest, ContainersCreatePropertiesListAndDelete) {
  const std::string token = account_sas();
  EXPECT_EQ(storage::create_container(services(), {kAccount, "box1", token}),
            "Successfully created container: box1");
  // The name is still taken, so the service answers 409. The text joins the status, the command's
  // own words and the service's reply, where the error code is searched for.
  auto again = storage::create_container(services(), {kAccount, "box1", token});
  ASSERT_FALSE(again.has_value());
  EXPECT_TRUE(again.error().starts_with("HTTP 409 Conflict: Failed to create container - "))
      << again.error();
  EXPECT_NE(again.error().find("ContainerAlreadyExists"), std::string::npos);

  auto properties = storage::get_container_properties(services(), {kAccount, "box1", token});
  ASSERT_TRUE(properties.has_value()) << properties.error();
  EXPECT_EQ((*properties)["leaseState"], "available");
  EXPECT_EQ((*properties)["leaseStatus"], "unlocked");
  EXPECT_FALSE((*properties)["etag"].get<std::string>().empty());

  auto containers = storage::list_azure_containers(services(), kAccount, token);
  ASSERT_TRUE(containers.has_value()) << containers.error();
  // Containers left by other tests may be listed as well, so the loop looks for one name instead
  // of comparing the list.
  bool listed = false;
  for (const auto& item : *containers) listed = listed || item["name"] == "box1";
  EXPECT_TRUE(listed) << containers->dump();

  EXPECT_EQ(storage::delete_container(services(), {kAccount, "box1", token}),
            "Successfully deleted container: box1");
  auto gone = storage::get_container_properties(services(), {kAccount, "box1", token});
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error(), "HTTP 404 Not Found: Failed to get container properties");
}

TEST_F(AzuriteTest, UploadReadMetadataCopyAndDelete) {
  const std::string box = make_container("box2");
  const std::string token = azurite_->container_sas(box);
  // This reference carries its token with a leading "?", while later calls pass it without: both
  // forms must work.
  const BlobRef blob{kAccount, box, "me@x.com/a b.png", "?" + token};
  // Zero and bytes that are not valid UTF-8 reveal any step that treats the body as text or stops
  // at a null.
  const storage::Bytes data{0, 1, 2, 254, 255};

  EXPECT_EQ(storage::upload_blob_rest(services(), blob, data, std::string("image/png")),
            "Successfully uploaded blob: me@x.com/a b.png");
  auto metadata = storage::get_blob_metadata(services(), {kAccount, box, blob.blob_name, token});
  ASSERT_TRUE(metadata.has_value()) << metadata.error();
  EXPECT_EQ((*metadata)["contentLength"], 5);
  EXPECT_EQ((*metadata)["contentType"], "image/png");
  EXPECT_EQ((*metadata)["blobType"], "BlockBlob");

  EXPECT_EQ(storage::download_blob_bytes(services(), {kAccount, box, blob.blob_name, token}), data);
  EXPECT_EQ(storage::fetch_azure_blob_bytes(services(), blob), data);

  // Text in a declared character set comes back as UTF-8.
  const BlobRef text{kAccount, box, "me@x.com/t.txt", token};
  // 0xE9 is é in windows-1252 and becomes the two bytes C3 A9, so four stored bytes are read back
  // as five.
  ASSERT_TRUE(storage::upload_blob_rest(services(), text, {'c', 'a', 'f', 0xE9},
                                        std::string("text/plain; charset=windows-1252"))
                  .has_value());
  EXPECT_EQ(storage::fetch_azure_blob_content(services(), text), "caf\xC3\xA9");
  const std::string blob_url =
      azurite_->origin() + "/" + kAccount + "/" + box + "/me@x.com/t.txt?" + token;
  EXPECT_EQ(storage::fetch_blob(services(), blob_url), "caf\xC3\xA9");

  // A copy with a signed source token: the emulator checks the source itself.
  EXPECT_EQ(storage::copy_blob(services(), {kAccount, box, blob.blob_name, box, "me@x.com/copy.png",
                                            "?" + token, token}),
            "Successfully copied blob from box2/me@x.com/a b.png to box2/me@x.com/copy.png");
  EXPECT_EQ(storage::download_blob_bytes(services(), {kAccount, box, "me@x.com/copy.png", token}),
            data);

  // After the deletion each way of reading reports the loss in its own manner: bytes and metadata
  // give a fixed text, the text command adds the service's code.
  EXPECT_EQ(storage::delete_blob(services(), blob), "Successfully deleted blob: me@x.com/a b.png");
  auto missing = storage::download_blob_bytes(services(), {kAccount, box, blob.blob_name, token});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "HTTP 404 Not Found: Failed to download blob");
  auto missing_text = storage::fetch_azure_blob_content(services(), blob);
  ASSERT_FALSE(missing_text.has_value());
  EXPECT_TRUE(missing_text.error().starts_with("HTTP 404 Not Found: ")) << missing_text.error();
  EXPECT_NE(missing_text.error().find("BlobNotFound"), std::string::npos);
  // fetch_blob reports no error for a 404: the result holds a value, and that value is the
  // service's error body.
  auto fetched_error = storage::fetch_blob(
      services(), azurite_->origin() + "/" + kAccount + "/" + box + "/me@x.com/a b.png?" + token);
  ASSERT_TRUE(fetched_error.has_value());
  EXPECT_NE(fetched_error->find("BlobNotFound"), std::string::npos);
  auto no_metadata = storage::get_blob_metadata(services(), {kAccount, box, blob.blob_name, token});
  ASSERT_FALSE(no_metadata.has_value());
  EXPECT_EQ(no_metadata.error(), "HTTP 404 Not Found: Failed to get blob metadata");
}

TEST_F(AzuriteTest, MissingContainerAndBadToken) {
  const std::string box = make_container("box3");
  const std::string token = azurite_->container_sas(box);
  // The token is signed for "nobox" itself, so the service gets past the signature and reports the
  // missing container with 404 instead of 403.
  auto no_container = storage::fetch_azure_blob_content(
      services(), {kAccount, "nobox", "x.json", azurite_->container_sas("nobox")});
  ASSERT_FALSE(no_container.has_value());
  EXPECT_TRUE(no_container.error().starts_with("HTTP 404 Not Found: ")) << no_container.error();
  EXPECT_NE(no_container.error().find("ContainerNotFound"), std::string::npos);

  std::string forged = token;
  // Overwriting the first four characters of the signature keeps the token's shape and length but
  // breaks the match, which the service answers with 403.
  forged.replace(forged.find("sig=") + 4, 4, "AAAA");
  auto refused = storage::list_blobs_detailed(services(), {kAccount, box, forged, {}, {}});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "HTTP 403 Forbidden: Failed to list blobs");
  auto upload =
      storage::upload_blob_rest(services(), {kAccount, box, "a.png", forged}, {1}, std::nullopt);
  ASSERT_FALSE(upload.has_value());
  EXPECT_TRUE(upload.error().starts_with("HTTP 403 Forbidden: Failed to upload blob - "));
  // The upload error quotes the service's reply, so this makes sure that no signature parameter
  // travels along with it.
  EXPECT_EQ(upload.error().find("sig="), std::string::npos);
}

TEST_F(AzuriteTest, ListingsFollowMarkersPastOnePage) {
  const std::string box = make_container("many");
  const std::string token = azurite_->container_sas(box);
  // The service returns at most 5000 blobs a page, so 5003 leave three for a second page that only
  // a followed marker reaches.
  constexpr int kBlobs = 5003;
  std::atomic<int> next{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 8; ++w) {
    workers.emplace_back([&] {
      // The shared counter gives each index to one worker; a worker stops at the first index past
      // the end. With i = 7 the name holds &, < and >, which the XML listing has to escape.
      for (int i = next++; i < kBlobs; i = next++) {
        const std::string name =
            "u/" + std::to_string(100000 + i) + (i == 7 ? "&A<B>.json" : ".json");
        if (!storage::upload_blob_rest(services(), {kAccount, box, name, token}, {'{', '}'},
                                       std::string("application/json"))) {
          ++failures;
        }
      }
    });
  }
  for (auto& worker : workers) worker.join();
  ASSERT_EQ(failures, 0);

  auto all = storage::list_blobs_detailed(services(), {kAccount, box, token, {}, {}});
  ASSERT_TRUE(all.has_value()) << all.error();
  // A wrong count must stop the test before the index below. Names are listed in lexical order,
  // and adding 100000 keeps six digits in each, so position 7 is i = 7.
  ASSERT_EQ(all->size(), static_cast<std::size_t>(kBlobs));
  EXPECT_EQ((*all)[7].name, "u/100007&A<B>.json");
  EXPECT_EQ((*all)[7].size, 2u);
  EXPECT_EQ((*all)[7].content_type, "application/json");
  EXPECT_EQ((*all)[7].url,
            azurite_->origin() + "/" + kAccount + "/many/u/100007&A<B>.json?" + token);
  // The decoded name addresses the blob.
  EXPECT_EQ(storage::fetch_azure_blob_content(services(), {kAccount, box, (*all)[7].name, token}),
            "{}");

  // A limit of 3 ends the listing early with indexes 0 to 2, so the last name is 100002.
  auto limited = storage::list_blobs_detailed(services(), {kAccount, box, token, 3, {}});
  ASSERT_TRUE(limited.has_value());
  ASSERT_EQ(limited->size(), 3u);
  EXPECT_EQ((*limited)[2].name, "u/100002.json");

  // A ready-made listing URL must be paged as well: at 1000 a page, 5003 blobs need six.
  const std::string list_url = azurite_->origin() + "/" + kAccount + "/" + box +
                               "?restype=container&comp=list&maxresults=1000&" + token;
  auto through_url = storage::list_blobs_detailed(services(), {kAccount, box, token, {}, list_url});
  ASSERT_TRUE(through_url.has_value()) << through_url.error();
  EXPECT_EQ(through_url->size(), static_cast<std::size_t>(kBlobs));

  auto files = storage::fetch_azure_container_files(services(), {kAccount, box, token});
  ASSERT_TRUE(files.has_value()) << files.error();
  EXPECT_EQ(files->size(), static_cast<std::size_t>(kBlobs));
}

// Two users share a container, each in the folder of their e-mail. A name handed in for one
// user's folder either addresses exactly that blob on the emulator or is refused before any
// request: it never reaches the other user's folder, another container, or a decoded name.
TEST_F(AzuriteTest, BlobNamesAddressExactlyTheirBlob) {
  const std::string box = make_container("shared");
  const std::string other_box = make_container("other-container");
  const std::string token = azurite_->container_sas(box);
  const std::string account_token = account_sas();
  const storage::Bytes theirs{'t'};
  // The container token covers only `box`, so the blob in the second container is uploaded with
  // the account token. Both blobs must come through all the cases unchanged.
  ASSERT_TRUE(storage::upload_blob_rest(services(), {kAccount, box, "other@x.com/shot.png", token},
                                        theirs, std::nullopt));
  ASSERT_TRUE(storage::upload_blob_rest(services(), {kAccount, other_box, "x", account_token},
                                        theirs, std::nullopt));
  auto names_in = [&](const std::string& container) {
    std::vector<std::string> names;
    auto listed =
        storage::list_blobs_detailed(services(), {kAccount, container, account_token, {}, {}});
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a lambda
    // that returns a vector.
    EXPECT_TRUE(listed.has_value()) << listed.error();
    if (listed) {
      for (const auto& item : *listed) names.push_back(item.name);
    }
    return names;
  };

  struct Case {
    std::string name;
    std::optional<std::string_view> refusal;
  };
  // Tabs and line breaks matter because URL parsers may drop them, turning ".\t./" into "../".
  // "%2e%2e" as a whole segment is refused, but "%2e%2e.txt" is an ordinary name, and "%41.txt"
  // must not become "A.txt".
  const std::vector<Case> cases = {
      {"me@x.com\\..\\other@x.com\\shot.png", storage::kControlOrBackslashText},
      {"me@x.com/.\t./.\t./other-container/x", storage::kControlOrBackslashText},
      {".\t./other-container/x", storage::kControlOrBackslashText},
      {"me@x.com/..\n/other@x.com/shot.png", storage::kControlOrBackslashText},
      {"me@x.com/%2e%2e/other@x.com/shot.png", "Path traversal not allowed"},
      {"me@x.com/%41.txt", std::nullopt},
      {"me@x.com/%2e%2e.txt", std::nullopt},
      {"me@x.com/caf\xC3\xA9 \xF0\x9F\x98\x80.png", std::nullopt},
      {"me@x.com/two  spaces and 100%.png", std::nullopt},
  };
  const storage::Bytes mine{'m', 'e'};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Deletion is tried with both kinds of token: a container token must stay in its container's
    // folder, an account token in its container.
    for (const std::string& t : {token, account_token}) {
      const BlobRef blob{kAccount, box, c.name, t};
      if (c.refusal) {
        const auto refused = std::unexpected(std::string(*c.refusal));
        EXPECT_EQ(storage::delete_blob(services(), blob), refused);
        // The upload runs the path rule (no ".." anywhere) before the name rules.
        const bool two_dots = c.name.find("..") != std::string::npos;
        EXPECT_EQ(storage::upload_blob_rest(services(), blob, mine, std::nullopt),
                  two_dots ? std::unexpected(std::string("Path traversal not allowed")) : refused);
        EXPECT_EQ(storage::download_blob_bytes(services(), blob), refused);
        EXPECT_EQ(storage::get_blob_metadata(services(), blob), refused);
        EXPECT_EQ(storage::copy_blob(services(),
                                     {kAccount, box, "other@x.com/shot.png", box, c.name, t, t}),
                  refused);
        continue;
      }
      ASSERT_EQ(storage::upload_blob_rest(services(), blob, mine, std::nullopt),
                "Successfully uploaded blob: " + c.name);
      // The whole listing is compared, so a blob stored under a decoded or altered name would
      // show. "me@" sorts before "other@", which fixes the order.
      EXPECT_EQ(names_in(box), (std::vector<std::string>{c.name, "other@x.com/shot.png"}));
      EXPECT_EQ(storage::fetch_azure_blob_bytes(services(), blob), mine);
      const std::string copy = c.name + ".copy";
      ASSERT_TRUE(storage::copy_blob(services(), {kAccount, box, c.name, box, copy, t, t}));
      EXPECT_EQ(storage::download_blob_bytes(services(), {kAccount, box, copy, t}), mine);
      EXPECT_EQ(storage::delete_blob(services(), {kAccount, box, copy, t}),
                "Successfully deleted blob: " + copy);
      EXPECT_EQ(storage::delete_blob(services(), blob), "Successfully deleted blob: " + c.name);
      // The blob and its copy are gone again, so the next token and the next case start from the
      // same container.
      EXPECT_EQ(names_in(box), std::vector<std::string>{"other@x.com/shot.png"});
    }
  }
  EXPECT_EQ(
      storage::download_blob_bytes(services(), {kAccount, box, "other@x.com/shot.png", token}),
      theirs);
  EXPECT_EQ(names_in(other_box), std::vector<std::string>{"x"});
}

TEST_F(AzuriteTest, ScreenshotUploadReadsOnlyTheCaptureFolder) {
  const std::string box = make_container("shots");
  const std::string token = azurite_->container_sas(box);
  const auto capture = test_support::make_temp_dir("corvanel-capture");
  const auto outside = test_support::make_temp_dir("corvanel-outside");
  ASSERT_FALSE(capture.empty());
  // Each temporary stream closes at the end of its statement, so the contents are written out
  // before the upload reads them.
  std::ofstream(capture / "page.json") << "{\"a\":1}";
  // This file exists, so its refusal below is due to where it lies and not to absence.
  std::ofstream(outside / "notes.png") << "secret";

  auto uploaded = storage::upload_screenshot_to_azure(
      services(), {(capture / "page.json").string(), "me@x.com", kAccount, box, "?" + token},
      capture);
  // The token went in with the call, yet the reported URL ends at the blob name.
  EXPECT_EQ(uploaded, "Successfully uploaded screenshot to: " + azurite_->origin() + "/" +
                          kAccount + "/shots/me@x.com/page.json");
  auto metadata =
      storage::get_blob_metadata(services(), {kAccount, box, "me@x.com/page.json", token});
  ASSERT_TRUE(metadata.has_value());
  // The call names no content type; a .json file gets this one.
  EXPECT_EQ((*metadata)["contentType"], "application/json");

  struct Case {
    std::string path;
    std::string error;
  };
  // The last path leads back to the page.json uploaded above and is still refused, because its
  // text contains "..".
  const std::vector<Case> refused = {
      {(outside / "notes.png").string(),
       "Failed to read screenshot file: the file is not inside the capture folder"},
      {(capture / "missing.png").string(),
       "Failed to read screenshot file: No such file or directory"},
      {(capture / ".." / capture.filename() / "page.json").string(), "Path traversal not allowed"},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(storage::upload_screenshot_to_azure(
                  services(), {c.path, "me@x.com", kAccount, box, token}, capture),
              std::unexpected(c.error))
        << c.path;
  }
  std::filesystem::remove_all(capture);
  std::filesystem::remove_all(outside);
}

}  // namespace
}  // namespace corvanel
