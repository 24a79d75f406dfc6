// The updater over the application's HTTP client against an update server on loopback (an
// in-process cpp-httplib server on a free port): the good package installs and the installed
// executable reports the new version; a foreign key, modified bytes, a cut-short body and a
// manifest whose version differs from the signed one leave the installed executable untouched.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <map>
#include <thread>

#include "app/updater_bodies.h"
#include "corvanel/access_data.h"
#include "support/case_name.h"
#include "support/temp_dir.h"
#include "support/text_file.h"
#include "unit/updater_signing.h"
#include "updater/updater.h"

namespace corvanel::updater {
namespace {

namespace fs = std::filesystem;
using test_support::base64;
using test_support::read_text_file;
using test_support::write_file;

// Serves the routes given to it; "/cut" announces more bytes than it sends, "/chunked" sends no
// Content-Length.
class LoopbackServer {
 public:
  // The handler runs on the server's threads while the test changes the routes, so it holds the
  // mutex as it reads files_. The port is bound before the listening thread starts, which makes
  // base() valid as soon as the constructor returns.
  LoopbackServer() {
    server_.Get(R"(/updates/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      auto it = files_.find(req.matches[1]);
      if (it == files_.end()) {
        res.status = 404;
        return;
      }
      res.status = it->second.status;
      // The content providers below run after this handler has returned and released the lock.
      // They therefore share ownership of a copy of the body instead of pointing into files_,
      // where a later put could replace it.
      auto body = std::make_shared<std::string>(it->second.body);
      // Any status other than 200 is answered without a body, whatever the File holds.
      if (it->second.status != 200) return;
      if (it->second.mode == "cut") {
        // Announces the full size but delivers half. For the 300023-byte package the first call
        // writes 150011 bytes, and the second starts at offset 150011 and returns false, which
        // breaks off the response.
        res.set_content_provider(body->size(), "application/octet-stream",
                                 [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                   if (offset >= body->size() / 2) return false;
                                   sink.write(body->data(), body->size() / 2);
                                   return true;
                                 });
      } else if (it->second.mode == "chunked") {
        // Writes at most 50000 bytes per call, so the 300023-byte package goes out in six full
        // pieces and one of 23 bytes. The next call finds the offset at the end and finishes the
        // stream.
        res.set_chunked_content_provider(
            "application/octet-stream", [body](std::size_t offset, httplib::DataSink& sink) {
              if (offset >= body->size()) {
                sink.done();
                return true;
              }
              sink.write(body->data() + offset,
                         std::min<std::size_t>(50000, body->size() - offset));
              return true;
            });
      } else {
        res.set_content(*body, "application/octet-stream");
      }
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  // Stopping makes listen_after_bind return, so it has to come before the join. Both happen in the
  // destructor's body because mutex_ and files_, which the handler uses, are declared after
  // thread_ and would otherwise be destroyed first.
  ~LoopbackServer() {
    server_.stop();
    thread_.join();
  }
  // An empty mode means a plain answer with Content-Length; "cut" and "chunked" select the other
  // two ways of sending.
  struct File {
    int status = 200;
    std::string body;
    std::string mode;
  };
  // Replaces an existing entry of the same name. Tests rely on this to publish a complete update
  // first and then swap one part for an error.
  void put(const std::string& name, File file) {
    std::lock_guard lock(mutex_);
    files_[name] = std::move(file);
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/updates"; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::map<std::string, File> files_;
};

class UpdaterNet : public testing::Test {
 protected:
  // The installed program and the package are both small shell scripts that print their version,
  // so running the target shows which one is in place. The package's long filler sits behind a
  // "#", so the shell ignores it, and it makes the download large enough to take several pieces.
  void SetUp() override {
    ASSERT_FALSE(dir_.empty());
    ASSERT_TRUE(key_.ok());
    ASSERT_TRUE(other_.ok());
    target_ = dir_ / "app" / "corvanel";
    fs::create_directories(target_.parent_path());
    write_file(target_, kOld);
    fs::permissions(target_, fs::perms(0755));
    package_ = "#!/bin/sh\necho 9.9.9\n#" + std::string(300000, 'p') + "\n";
    write_file(dir_ / "package", package_);
  }
  void TearDown() override {
    // The error_code overload keeps a failed removal from throwing out of the teardown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Publishes `served` under the manifest of `version`, signed by `key` with `comment`.
  void publish(const std::string& version, const std::string& comment,
               const test_support::SigningKey& key, const std::string& served,
               const std::string& mode = "") {
    // The signature is made over the package file on disk, not over `served`. A test can therefore
    // serve other bytes under a signature that is valid for the original package.
    const std::string sig = key.sign((dir_ / "package").string(), comment);
    ASSERT_FALSE(sig.empty());
    // The manifest carries the signature base64-encoded and points at the "pkg" route of the same
    // server. Its version is set independently of the signed comment, so the two can be made to
    // disagree.
    Json manifest = {
        {"version", version},
        {"notes", "n"},
        {"pub_date", "2026-12-01"},
        {"platforms",
         {{"linux-x86_64", {{"url", server_.base() + "/pkg"}, {"signature", base64(sig)}}}}}};
    server_.put("latest.json", {200, manifest.dump(), ""});
    server_.put("pkg", {200, served, mode});
  }

  // The updater is always given key_ as its public key, whichever key signed the update. The
  // loopback setting is needed because the test server speaks plain HTTP.
  Updater make() {
    Settings s;
    s.endpoint = server_.base() + "/latest.json";
    s.pubkey = key_.setting();
    s.current_version = "0.1.3";
    s.executable = target_.string();
    s.allow_loopback_http = true;
    return Updater(s, app::make_update_transport());
  }

  // Looks only into the target's own folder, where a staged download or backup left behind would
  // show. The package and the key files lie one level up and do not count.
  bool only_target_left() const {
    for (const auto& e : fs::directory_iterator(target_.parent_path())) {
      if (e.path() != target_) return false;
    }
    return true;
  }

  static constexpr const char* kOld = "#!/bin/sh\necho 0.1.3\n";
  // Must stay ahead of the two keys, which are constructed with this folder; members are
  // initialised in the order of their declaration.
  fs::path dir_ = test_support::make_temp_dir("updater-net");
  test_support::SigningKey key_{dir_, "good"};
  test_support::SigningKey other_{dir_, "other"};
  fs::path target_;
  std::string package_;
  LoopbackServer server_;
};

// Returns the first line of output only, up to 63 characters, or an empty string if nothing could
// be started or read. The quotes keep a path with spaces in one piece for the shell.
std::string run_and_read(const fs::path& program) {
  FILE* out = ::popen(("'" + program.string() + "'").c_str(), "r");
  if (out == nullptr) return {};
  char line[64] = {};
  std::string text = std::fgets(line, sizeof line, out) != nullptr ? line : "";
  ::pclose(out);
  return text;
}

TEST_F(UpdaterNet, GoodPackageInstallsAndReportsTheNewVersion) {
  for (const std::string mode : {"", "chunked"}) {
    SCOPED_TRACE(mode.empty() ? "with Content-Length" : "chunked");
    // Puts the old program back, because the first round has already replaced it with the package.
    write_file(target_, kOld);
    publish("9.9.9", "version:9.9.9", key_, package_, mode);
    Updater updater = make();
    auto offer = updater.check();
    ASSERT_TRUE(offer.has_value()) << offer.error();
    ASSERT_TRUE(offer->is_object());
    // Checking alone must not change the installed file. This runs between the offer and the
    // install to show that the replacement happens in the second step.
    EXPECT_EQ(run_and_read(target_), "0.1.3\n");
    std::vector<Json> events;
    // The rid from the offer is what links this call to the update found by check().
    auto done = updater.download_and_install((*offer)["rid"].get<std::uint64_t>(),
                                             [&](const Json& m) { events.push_back(m); });
    ASSERT_TRUE(done.has_value()) << done.error();
    EXPECT_EQ(run_and_read(target_), "9.9.9\n");
    EXPECT_EQ(read_text_file(target_.string()), package_);
    EXPECT_TRUE(only_target_left());
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front()["event"], "Started");
    // The announced size can be known only when the server sends Content-Length. For the chunked
    // answer the field must be absent rather than zero.
    if (mode.empty()) {
      EXPECT_EQ(events.front()["data"]["contentLength"], package_.size());
    } else {
      EXPECT_FALSE(events.front()["data"].contains("contentLength")) << events.front().dump();
    }
    EXPECT_EQ(events.back(), (Json{{"event", "Finished"}}));
    // The first and last events are Started and Finished, so the loop covers index 1 up to the one
    // before last. The chunk lengths are increments, not running totals, and must add up to the
    // package's 300023 bytes.
    std::uint64_t sum = 0;
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
      EXPECT_EQ(events[i]["event"], "Progress");
      sum += events[i]["data"]["chunkLength"].get<std::uint64_t>();
    }
    EXPECT_EQ(sum, package_.size());
  }
}

// One row of the refusal table. `arrange` takes the base fixture because the derived one is
// declared further down and is itself parameterised by this type; the lambdas cast back, which
// holds since the test passes its own UpdaterNetRefusal object.
struct Refusal {
  const char* name;
  std::function<void(UpdaterNet&)> arrange;
  const char* at;  // "check" or "install"
  const char* error_start;
};

// The table's lambdas are not members of the fixture and cannot reach its protected parts, so this
// class offers them public ways in. `other` selects the signing key that the updater does not
// know.
class UpdaterNetRefusal : public UpdaterNet, public testing::WithParamInterface<Refusal> {
 public:
  void publish_as(const std::string& v, const std::string& c, bool other, const std::string& s,
                  const std::string& mode = "") {
    publish(v, c, other ? other_ : key_, s, mode);
  }
  const std::string& package() const { return package_; }
  LoopbackServer& server() { return server_; }
};

TEST_P(UpdaterNetRefusal, LeavesTheInstalledExecutableUntouched) {
  GetParam().arrange(*this);
  Updater updater = make();
  auto offer = updater.check();
  std::string error;
  // For "check" rows no offer may come out at all. For "install" rows the offer has to succeed
  // first, which pins the refusal to the download step and not to an earlier one.
  if (std::string(GetParam().at) == "check") {
    ASSERT_FALSE(offer.has_value()) << offer->dump();
    error = offer.error();
  } else {
    ASSERT_TRUE(offer.has_value()) << offer.error();
    ASSERT_TRUE(offer->is_object());
    auto done = updater.download_and_install((*offer)["rid"].get<std::uint64_t>(), nullptr);
    ASSERT_FALSE(done.has_value());
    error = done.error();
  }
  EXPECT_TRUE(error.starts_with(GetParam().error_start)) << error;
  // Applies to every row: whatever the reason for the refusal, the old bytes are still there and
  // no extra file remains beside them.
  EXPECT_EQ(read_text_file(target_.string()), kOld);
  EXPECT_TRUE(only_target_left());
}

INSTANTIATE_TEST_SUITE_P(
    Table, UpdaterNetRefusal,
    testing::Values(Refusal{"another_key",
                            [](UpdaterNet& t) {
                              // The package and its comment are consistent here and only the key
                              // differs. The refusal is expected from check(), before any package
                              // is downloaded.
                              static_cast<UpdaterNetRefusal&>(t).publish_as(
                                  "9.9.9", "version:9.9.9", true,
                                  static_cast<UpdaterNetRefusal&>(t).package());
                            },
                            "check", "The update is signed with another key"},
                    Refusal{"modified_package",
                            [](UpdaterNet& t) {
                              auto& r = static_cast<UpdaterNetRefusal&>(t);
                              std::string bytes = r.package();
                              // Byte 100 lies in the filler, so flipping its lowest bit turns a
                              // "p" into a "q". The length stays the same and the script would
                              // still run, which leaves the signature as the thing that tells the
                              // two apart.
                              bytes[100] ^= 1;
                              r.publish_as("9.9.9", "version:9.9.9", false, bytes);
                            },
                            "install", "The update's signature does not verify"},
                    Refusal{"truncated_download",
                            [](UpdaterNet& t) {
                              auto& r = static_cast<UpdaterNetRefusal&>(t);
                              // The row's empty error start matches any text, so it asserts only
                              // that the install fails and leaves the target alone, without fixing
                              // the wording of the transport error.
                              r.publish_as("9.9.9", "version:9.9.9", false, r.package(), "cut");
                            },
                            "install", ""},
                    Refusal{"version_differs_from_trusted_comment",
                            [](UpdaterNet& t) {
                              auto& r = static_cast<UpdaterNetRefusal&>(t);
                              // The manifest claims 10.0.0 while the signed comment says 9.9.9.
                              // This covers a manifest that relabels a correctly signed package.
                              r.publish_as("10.0.0", "version:9.9.9", false, r.package());
                            },
                            "check", "The update's signed version (9.9.9) does not match"},
                    Refusal{"manifest_missing",
                            [](UpdaterNet& t) {
                              auto& r = static_cast<UpdaterNetRefusal&>(t);
                              r.publish_as("9.9.9", "version:9.9.9", false, r.package());
                              // Overwrites the manifest that was just published; the package route
                              // stays in place, so the 404 can only concern the manifest.
                              r.server().put("latest.json", {404, "", ""});
                            },
                            "check", "The update server answered with HTTP status 404"},
                    Refusal{"package_missing",
                            [](UpdaterNet& t) {
                              auto& r = static_cast<UpdaterNetRefusal&>(t);
                              r.publish_as("9.9.9", "version:9.9.9", false, r.package());
                              // The manifest remains valid, so check() still makes an offer and
                              // the 404 appears only when the package is fetched.
                              r.server().put("pkg", {404, "", ""});
                            },
                            "install", "The update download failed with HTTP status 404"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdaterNet, NoContentMeansNoUpdate) {
  publish("9.9.9", "version:9.9.9", key_, package_);
  // Status 204 is a successful answer with nothing to offer, so check() must yield a null value
  // and not an error.
  server_.put("latest.json", {204, "", ""});
  Updater updater = make();
  auto offer = updater.check();
  ASSERT_TRUE(offer.has_value()) << offer.error();
  EXPECT_TRUE(offer->is_null());
}

// The plug-in bodies behind the access check: the page's channel id and web view receive the
// progress messages, in order.
TEST_F(UpdaterNet, PluginBodiesCarryProgressToThePageChannel) {
  publish("9.9.9", "version:9.9.9", key_, package_);
  // Resolved from the application's own capability and permission data, so the calls below meet
  // the same access rules as the real page.
  auto authority = std::make_shared<const access::Authority>(
      *access::Authority::resolve(access::data::kCapabilityJson, access::data::kPermissionsJson));
  struct Delivered {
    std::string webview;
    std::uint64_t callback;
    Json message;
  };
  std::vector<Delivered> delivered;
  // The web view's name arrives as a view and is copied into a string, since the records are
  // examined only after the calls have ended.
  plugins::DeliverFn deliver = [&](std::string_view w, std::uint64_t cb, const Json& m) {
    delivered.push_back({std::string(w), cb, m});
  };
  plugins::Plugins bodies(plugins::Dependencies{authority, AppDirs{}, plugins::AppInfo{}, deliver});
  Settings s;
  s.endpoint = server_.base() + "/latest.json";
  s.pubkey = key_.setting();
  s.current_version = "0.1.3";
  s.executable = target_.string();
  s.allow_loopback_http = true;
  // Adds the updater's commands to the existing plug-in bodies. The updater gets the same
  // `deliver` function, which is how its progress ends up in `delivered`.
  app::add_updater_bodies(
      bodies, app::UpdaterWiring{std::make_shared<Updater>(s, app::make_update_transport()),
                                 RestartTarget{target_.string(), "corvanel"}, deliver});
  const plugins::Caller main{"main", "main", true};

  auto offer = bodies.invoke("plugin:updater|check", main, Json::object());
  ASSERT_TRUE(offer.has_value()) << offer.error();
  ASSERT_TRUE(offer->is_object());
  EXPECT_EQ((*offer)["version"], "9.9.9");

  // The channel is given but the rid is left out. The call must fail before anything is installed,
  // and the offer made above must stay usable for the install further down.
  auto missing = bodies.invoke("plugin:updater|download_and_install", main, {{"onEvent", 7}});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "missing or invalid rid");
  EXPECT_EQ(read_text_file(target_.string()), kOld);

  // The same command from a caller named "x" is turned away by the access check, so the error is
  // the ACL's and not one from the updater.
  auto other = bodies.invoke("plugin:updater|check", plugins::Caller{"x", "x", true}, {});
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error(), "Command plugin:updater|check not allowed by ACL");

  auto done = bodies.invoke("plugin:updater|download_and_install", main,
                            {{"onEvent", 7}, {"rid", (*offer)["rid"]}});
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_TRUE(done->is_null());
  EXPECT_EQ(read_text_file(target_.string()), package_);
  ASSERT_GE(delivered.size(), 3u);
  // The 7 passed as onEvent comes back as the callback id of each message, together with the
  // calling web view's name.
  for (const auto& d : delivered) {
    EXPECT_EQ(d.webview, "main");
    EXPECT_EQ(d.callback, 7u);
  }
  EXPECT_EQ(delivered.front().message["event"], "Started");
  EXPECT_EQ(delivered.back().message, (Json{{"event", "Finished"}}));
}

}  // namespace
}  // namespace corvanel::updater
