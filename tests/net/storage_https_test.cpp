// The blob commands against a local HTTPS blob endpoint whose certificate only a throw-away
// authority signs: what the emulator cannot show. The endpoint keeps the production form
// "https://{account}.<suffix>" under ".blob.localhost", which libcurl resolves to loopback itself.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "storage/storage.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"
#include "support/text_file.h"

namespace corvanel {
namespace {

using test_support::LoopbackServer;

constexpr const char* kSuffix = ".blob.localhost";
constexpr const char* kHost = "acct1.blob.localhost";
// A container token as the service issues them; its signature must never reach an error text.
constexpr const char* kToken =
    "sv=2021-08-06&sr=c&sp=rl&se=2099-01-01T00%3A00%3A00Z&sig=c2VjcmV0LXNpZ25hdHVyZQ%3D%3D";
const std::vector<std::string> kTokenParts = {"sig", "c2VjcmV0LXNpZ25hdHVyZQ", "2021-08-06",
                                              "2099-01-01"};

constexpr const char* kBlobListing =
    R"(<?xml version="1.0" encoding="utf-8"?><EnumerationResults><Blobs><Blob><Name>a.txt</Name>)"
    R"(<Properties><Content-Length>5</Content-Length><Content-Type>text/plain</Content-Type>)"
    R"(</Properties></Blob></Blobs><NextMarker/></EnumerationResults>)";
constexpr const char* kContainerListing =
    R"(<?xml version="1.0" encoding="utf-8"?><EnumerationResults><Containers><Container>)"
    R"(<Name>box</Name><Properties><Last-Modified>Mon</Last-Modified></Properties></Container>)"
    R"(</Containers><NextMarker/></EnumerationResults>)";

// A blob endpoint with one container "box" holding "a.txt", plus two failing blobs: "cut.bin"
// breaks off in the middle of its body and "loop.bin" redirects to itself for ever.
class HttpsBlobEndpoint : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = test_support::make_temp_dir("corvanel-blob-tls");
    ASSERT_FALSE(folder_.empty());
    ASSERT_TRUE(test_support::make_test_ca(folder_, ca_, {kHost}));
    server_ = std::make_unique<LoopbackServer>(ca_.cert_file.string(), ca_.key_file.string());
    auto& s = server_->server();
    s.Get("/", [this](const httplib::Request& request, httplib::Response& response) {
      ++requests_;
      if (request.get_param_value("comp") == "list") {
        response.set_content(kContainerListing, "application/xml");
      }
    });
    s.Get("/box", [this](const httplib::Request&, httplib::Response& response) {
      ++requests_;
      response.set_content(kBlobListing, "application/xml");
    });
    s.Get("/box/a.txt", [this](const httplib::Request&, httplib::Response& response) {
      ++requests_;
      response.set_header("x-ms-blob-type", "BlockBlob");
      response.set_content("hello", "text/plain");
    });
    s.Get("/box/cut.bin", [this](const httplib::Request&, httplib::Response& response) {
      ++requests_;
      response.set_content_provider(1000, "application/octet-stream",
                                    [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                      if (offset > 0)
                                        return false;  // the connection closes with 990 bytes owed
                                      return sink.write("0123456789", 10);
                                    });
    });
    s.Get("/box/loop.bin", [this](const httplib::Request& request, httplib::Response& response) {
      ++requests_;
      response.set_redirect("https://" + std::string(kHost) + ":" +
                                std::to_string(server_->port()) + request.path + "?" + kToken,
                            302);
    });
    ASSERT_TRUE(server_->start());
    endpoint_ = "https://{account}.blob.localhost:" + std::to_string(server_->port());
  }
  void TearDown() override {
    server_.reset();
    std::filesystem::remove_all(folder_);
  }

  std::filesystem::path folder_;
  test_support::TestCa ca_;
  std::unique_ptr<LoopbackServer> server_;
  std::string endpoint_;
  std::atomic<int> requests_{0};
};

// The system bundle is replaced by the test authority only inside a private mount namespace of
// the probe, and read-only there, so no write can reach the real bundle or the authority's file;
// SSL_CERT_FILE and SSL_CERT_DIR point at the
// authority too, to show the built-in roots never fall back to OpenSSL's default paths.
TEST_F(HttpsBlobEndpoint, BuiltInRootsCommandsRefuseWhatTheSystemBundleTrusts) {
  // Needs CAP_SYS_ADMIN, as the tests have (they run as root).
  ASSERT_EQ(std::system("unshare -m --propagation private true"), 0);
  const std::string probe = std::string(CORVANEL_BINARY_DIR) + "/tests/net/storage_probe";
  const std::string out = (folder_ / "probe.txt").string();
  auto run = [&](const std::string& command) {
    const std::string line =
        "unshare -m --propagation private sh -c 'mount --bind -o ro \"" + ca_.ca_file.string() +
        "\" /etc/ssl/certs/ca-certificates.crt && SSL_CERT_FILE=\"" + ca_.ca_file.string() +
        "\" SSL_CERT_DIR=\"" + folder_.string() + "\" \"" + probe + "\" " + command + " \"" +
        endpoint_ + "\" " + kSuffix + " \"" + kToken + "\"' > \"" + out + "\" 2>&1";
    const int rc = std::system(line.c_str());
    return std::make_pair(rc, test_support::read_text_file(out));
  };
  for (const char* command : {"fetch_azure_blob_bytes", "fetch_azure_blob_content",
                              "fetch_azure_container_files", "list_azure_containers"}) {
    const int before = requests_;
    const auto [rc, text] = run(command);
    EXPECT_NE(rc, 0) << command << ": " << text;
    EXPECT_TRUE(text.starts_with("HTTP request failed: ")) << command << ": " << text;
    EXPECT_NE(text.find("certificate"), std::string::npos) << command << ": " << text;
    EXPECT_EQ(requests_, before) << command << " reached the server";
  }
  for (const char* command :
       {"download_blob_bytes", "fetch_blob", "list_blobs_detailed", "get_blob_metadata"}) {
    const int before = requests_;
    const auto [rc, text] = run(command);
    EXPECT_EQ(rc, 0) << command << ": " << text;
    EXPECT_EQ(text, "ok\n") << command;
    EXPECT_EQ(requests_, before + 1) << command;
  }
}

// Every way a signed request can fail below the service's own answers: the token stays out of
// the text.
TEST_F(HttpsBlobEndpoint, FailuresCarryNoPartOfTheToken) {
  const storage::Services trusting{
      http::make_client({ca_.ca_file.string(), ""}), {kSuffix, "", "", "", ""}, endpoint_};
  const std::string loop_url = "https://" + std::string(kHost) + ":" +
                               std::to_string(server_->port()) + "/box/loop.bin?" + kToken;
  auto error_of = [](const auto& result) {
    return result ? std::string("<succeeded>") : result.error();
  };
  struct Case {
    const char* name;
    std::function<std::string()> run;
    const char* starts_with;
  };
  const std::vector<Case> cases = {
      {"certificate refused (built-in roots)",
       [&] {
         return error_of(
             storage::fetch_azure_blob_bytes(trusting, {"acct1", "box", "a.txt", kToken}));
       },
       "HTTP request failed: "},
      {"body cut off",
       [&] {
         return error_of(
             storage::download_blob_bytes(trusting, {"acct1", "box", "cut.bin", kToken}));
       },
       "Failed to read blob data: "},
      {"redirected for ever, token in every target",
       [&] { return error_of(storage::fetch_blob(trusting, loop_url)); }, "Network error: "},
      {"listing redirected for ever",
       [&] {
         return error_of(storage::list_blobs_detailed(
             trusting, {"acct1", "box", kToken, std::nullopt, loop_url}));
       },
       "Network error: "},
  };
  for (const Case& c : cases) {
    const std::string text = c.run();
    EXPECT_TRUE(text.starts_with(c.starts_with)) << c.name << ": " << text;
    for (const auto& part : kTokenParts) {
      EXPECT_EQ(text.find(part), std::string::npos) << c.name << " shows " << part << ": " << text;
    }
  }
}

}  // namespace
}  // namespace corvanel
