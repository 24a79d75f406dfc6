// The updater library: versions, minisign signatures made by Debian's `minisign` at test time,
// manifests, and installs over a copied stand-in executable in the test's own folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <thread>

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

class TempDir {
 public:
  // A constructor can't use a fatal assertion, so SigningFixture::SetUp checks that the path isn't
  // empty.
  TempDir() : path_(test_support::make_temp_dir("updater-test")) {}
  ~TempDir() {
    // The error-code overload keeps a failed cleanup from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// ---- Versions -----------------------------------------------------------------------------------

struct VersionCase {
  const char* a;
  const char* b;
  int expected;  // sign; 2 = error
};

class VersionTest : public testing::TestWithParam<VersionCase> {};

TEST_P(VersionTest, ComparesByPrecedence) {
  const auto& c = GetParam();
  auto result = compare_versions(c.a, c.b);
  // The error cases leave early because they have no comparison value to read.
  if (c.expected == 2) {
    EXPECT_FALSE(result.has_value());
    return;
  }
  ASSERT_TRUE(result.has_value()) << result.error();
  // Reduces the result to -1, 0 or 1, so compare_versions may return any magnitude. A result of 7,
  // for example, gives 1 - 0 = 1.
  EXPECT_EQ((*result > 0) - (*result < 0), c.expected);
}

// The cases follow semantic version precedence: a pre-release ranks below its release, numeric
// parts compare as numbers (alpha.10 is above alpha.9), a numeric part ranks below a word (2 is
// below alpha), a longer list beats its own prefix, and build data is ignored. A leading v is
// accepted, while two-part versions and leading zeros are errors.
INSTANTIATE_TEST_SUITE_P(
    Table, VersionTest,
    testing::Values(VersionCase{"0.1.4", "0.1.3", 1}, VersionCase{"0.2.0", "0.1.3", 1},
                    VersionCase{"0.1.3", "0.1.3", 0}, VersionCase{"0.1.2", "0.1.3", -1},
                    VersionCase{"v0.1.4", "0.1.3", 1}, VersionCase{"0.1.4-beta", "0.1.3", 1},
                    VersionCase{"0.1.4-beta", "0.1.4", -1},
                    VersionCase{"1.0.0-alpha.1", "1.0.0-alpha", 1},
                    VersionCase{"1.0.0-alpha.10", "1.0.0-alpha.9", 1},
                    VersionCase{"1.0.0-beta", "1.0.0-alpha.9", 1},
                    VersionCase{"1.0.0-2", "1.0.0-alpha", -1}, VersionCase{"0.10.0", "0.9.9", 1},
                    VersionCase{"1.0.0+build.7", "1.0.0", 0}, VersionCase{"garbage", "0.1.3", 2},
                    VersionCase{"0.1", "0.1.3", 2}, VersionCase{"01.1.3", "0.1.3", 2},
                    VersionCase{"", "0.1.3", 2}),
    [](const auto& info) {
      // Test names may hold just letters, digits and underscores, so the dots, dashes and plus
      // signs of the versions can't be used as they are.
      return test_support::case_name(std::string(info.param.a) + "_vs_" + info.param.b);
    });

// ---- Signatures ---------------------------------------------------------------------------------

class SigningFixture : public testing::Test {
 protected:
  // The keys were already generated while the members were constructed; this reports a failure
  // there before a test depends on them.
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    ASSERT_TRUE(key_.ok()) << "minisign -G failed (is Debian's minisign installed?)";
    ASSERT_TRUE(other_.ok());
    package_ = dir_.path() / "package";
    // A two-line script of 21 bytes plus padding gives 200,021 bytes. FakeTransport hands that out
    // in 21 chunks, enough to test progress and interruptions.
    content_ = "#!/bin/sh\necho 9.9.9\n" + std::string(200000, 'x');
    write_file(package_, content_);
  }
  // Must stay declared before the keys. Members are built in this order and both keys write into
  // the folder; destruction runs in reverse, so the folder goes last.
  TempDir dir_;
  test_support::SigningKey key_{dir_.path(), "good"};
  test_support::SigningKey other_{dir_.path(), "other"};
  fs::path package_;
  std::string content_;
};

// Lines count from zero. In a .minisig file 0 is the untrusted comment, 1 the file signature, 2
// the trusted comment and 3 the global signature. An index past the end changes no line, and a
// final line without a newline gains one.
std::string replace_line(const std::string& text, int index, const std::string& line) {
  std::string out;
  std::size_t pos = 0;
  for (int i = 0; pos < text.size(); ++i) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    out += (i == index ? line : text.substr(pos, nl - pos)) + "\n";
    pos = nl + 1;
  }
  return out;
}

// The text must hold at least `index` newlines, since the search for each one continues just past
// the last. A final line without a newline is returned up to the end of the text.
std::string line_of(const std::string& text, int index) {
  std::size_t pos = 0;
  for (int i = 0; i < index; ++i) pos = text.find('\n', pos) + 1;
  return text.substr(pos, text.find('\n', pos) - pos);
}

// Flips one bit of the byte that base64 character `at` of `line` encodes part of.
std::string flip_base64(std::string line, std::size_t at) {
  // The new character differs from the old one in either case and is itself valid base64, so the
  // line keeps its length and still decodes. The damage therefore reaches the signature check
  // instead of stopping at the parser.
  line[at] = line[at] == 'A' ? 'B' : 'A';
  return line;
}

struct SignatureCase {
  // Used directly as the test's name, so it has to be unique in the table and made of letters,
  // digits and underscores.
  const char* name;
  // Makes the signature text and the content to check from a good prehashed signature, a good
  // legacy one, another key's one, and the content.
  std::function<std::pair<std::string, std::string>(
      const std::string& ed, const std::string& legacy, const std::string& other,
      const std::string& content)>
      make;
  const char* error;  // empty: verifies
};

class SignatureTest : public SigningFixture, public testing::WithParamInterface<SignatureCase> {};

TEST_P(SignatureTest, VerifiesOnlyIntactPackagesOfTheKey) {
  // The three calls write the same .minisig path one after another. Each text is read back before
  // the next call removes the file.
  const std::string ed = key_.sign(package_.string(), "version:9.9.9");
  const std::string legacy = key_.sign(package_.string(), "version:9.9.9", true);
  const std::string other = other_.sign(package_.string(), "version:9.9.9");
  ASSERT_FALSE(ed.empty());
  ASSERT_FALSE(legacy.empty());
  // Makes sure the legacy option really gave another signature; otherwise the legacy cases would
  // just repeat the prehashed ones.
  ASSERT_NE(ed, legacy);
  auto [sig_text, content] = GetParam().make(ed, legacy, other, content_);
  auto key = parse_public_key(key_.setting());
  ASSERT_TRUE(key.has_value()) << key.error();
  std::expected<void, std::string> result;
  // Parse and verify errors end up in one result, because the table states the message and not the
  // stage it came from.
  if (auto sig = parse_signature(sig_text)) {
    result = verify_bytes(*key, *sig, content);
  } else {
    result = std::unexpected(sig.error());
  }
  const std::string expected = GetParam().error;
  if (expected.empty()) {
    EXPECT_TRUE(result.has_value()) << result.error();
  } else {
    ASSERT_FALSE(result.has_value());
    // Compared in full, so a case fails if the package is refused for a different reason than the
    // intended one.
    EXPECT_EQ(result.error(), expected);
  }
}

using S = std::string;
// The lambdas take their strings by value and may edit them freely; the package on disk and the
// fixture's content stay as they were. The expected messages separate four refusals: a malformed
// text, another key, a bad file signature and a bad trusted comment.
INSTANTIATE_TEST_SUITE_P(
    Table, SignatureTest,
    testing::Values(
        SignatureCase{"prehashed", [](S ed, S, S, S c) { return std::pair(ed, c); }, ""},
        SignatureCase{"legacy", [](S, S l, S, S c) { return std::pair(l, c); }, ""},
        SignatureCase{"crlf_line_ends",
                      [](S ed, S, S, S c) {
                        std::string crlf;
                        // Turns each newline into a carriage return and newline. The global
                        // signature covers the trusted comment without the carriage return, so the
                        // parser has to drop it before verifying.
                        for (char ch : ed) crlf += ch == '\n' ? std::string("\r\n") : S(1, ch);
                        return std::pair(crlf, c);
                      },
                      ""},
        SignatureCase{"another_key", [](S, S, S o, S c) { return std::pair(o, c); },
                      "The update is signed with another key"},
        SignatureCase{"flipped_byte_prehashed",
                      [](S ed, S, S, S c) {
                        // Changes one x in the padding to y and keeps the length, so the content's
                        // hash is the one thing that can reveal it.
                        c[c.size() / 2] ^= 1;
                        return std::pair(ed, c);
                      },
                      "The update's signature does not verify"},
        SignatureCase{"flipped_byte_legacy",
                      [](S, S l, S, S c) {
                        // The legacy form signs the content itself instead of its hash, so this
                        // takes the other path through verify_bytes.
                        c[0] ^= 1;
                        return std::pair(l, c);
                      },
                      "The update's signature does not verify"},
        SignatureCase{"truncated_content",
                      [](S ed, S, S, S c) { return std::pair(ed, c.substr(0, c.size() - 1)); },
                      "The update's signature does not verify"},
        SignatureCase{"edited_trusted_comment",
                      [](S ed, S, S, S c) {
                        // The package and its file signature still match here. Only the global
                        // signature covers the comment, and the comment carries the version that
                        // check() compares with the manifest.
                        return std::pair(replace_line(ed, 2, "trusted comment: version:9.9.10"), c);
                      },
                      "The update's trusted comment does not verify"},
        SignatureCase{"edited_global_signature",
                      [](S ed, S, S, S c) {
                        return std::pair(replace_line(ed, 3, flip_base64(line_of(ed, 3), 10)), c);
                      },
                      "The update's trusted comment does not verify"},
        SignatureCase{"edited_file_signature",
                      [](S ed, S, S, S c) {
                        // Character 40 starts at bit 240, which is byte 30 of the decoded line.
                        // The first 10 bytes are the algorithm and the key id, so the id still
                        // matches and the error isn't "another key". The global signature covers
                        // these bytes as well, so the expected message also shows that the file
                        // signature is reported first.
                        return std::pair(replace_line(ed, 1, flip_base64(line_of(ed, 1), 40)), c);
                      },
                      "The update's signature does not verify"},
        SignatureCase{"legacy_marked_prehashed",
                      [](S, S l, S, S c) {
                        // The second base64 character holds the low half of "d": 'W' for "d",
                        // 'U' for "D"; the key id that follows is unchanged.
                        std::string line = line_of(l, 1);
                        line[1] = 'U';
                        // The signature is now read as prehashed and checked against the content's
                        // hash, which the key never signed. The algorithm mark therefore can't be
                        // swapped without the check failing.
                        return std::pair(replace_line(l, 1, line), c);
                      },
                      "The update's signature does not verify"},
        SignatureCase{"truncated_base64",
                      [](S ed, S, S, S c) {
                        // The full line is 100 characters for 74 bytes: 2 of algorithm, 8 of key
                        // id and 64 of signature. Without the last four it is 96 characters, which
                        // still decode cleanly, but to 72 bytes. It is the length that must be
                        // refused.
                        const S line = line_of(ed, 1);
                        return std::pair(replace_line(ed, 1, line.substr(0, line.size() - 4)), c);
                      },
                      "The update signature is malformed"},
        SignatureCase{"missing_global_line",
                      [](S ed, S, S, S c) {
                        // Starting at size - 2 skips the final newline, so the search finds the
                        // one before the global signature. Adding 1 keeps that newline, which
                        // leaves three complete lines.
                        return std::pair(ed.substr(0, ed.rfind('\n', ed.size() - 2) + 1), c);
                      },
                      "The update signature is malformed"},
        SignatureCase{"unknown_algorithm",
                      [](S ed, S, S, S c) {
                        std::string line = line_of(ed, 1);
                        // V has the value 21, or 010101 in bits. Its last four bits set the high
                        // half of the second byte to 5, and the low half, 4, comes from the next
                        // character, which makes 0x54, the letter T.
                        line[1] = 'V';  // "ET"
                        return std::pair(replace_line(ed, 1, line), c);
                      },
                      "The update signature is malformed"},
        SignatureCase{"empty", [](S, S, S, S c) { return std::pair(S(), c); },
                      "The update signature is malformed"}),
    [](const auto& info) { return std::string(info.param.name); });

// The setting may be the base64 of the whole public-key file or just the key line copied out of
// it. Both must give the same key and key id.
TEST_F(SigningFixture, PublicKeySettingForms) {
  const std::string setting = key_.setting();
  const std::string file = read_text_file((dir_.path() / "good.pub").string());
  const std::string bare = line_of(file, 1);
  auto a = parse_public_key(setting);
  auto b = parse_public_key(bare);
  ASSERT_TRUE(a.has_value());
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(a->key, b->key);
  EXPECT_EQ(a->key_id, b->key_id);
  // "Ed" is the only key algorithm: a key file whose algorithm bytes read "ET" is refused.
  std::string wrong = bare;
  wrong[1] = 'V';
  EXPECT_FALSE(parse_public_key(wrong).has_value());
  // The same bad key wrapped as a whole file, so that both forms go through the algorithm check.
  EXPECT_FALSE(parse_public_key(base64(replace_line(file, 1, wrong))).has_value());
  // Cut inside the key line (the setting without its last bytes still holds the whole line).
  EXPECT_FALSE(parse_public_key(setting.substr(0, 100)).has_value());
  EXPECT_FALSE(parse_public_key("").has_value());
}

// The token has to begin the comment or follow a space or tab, and it ends at the next space or at
// the end of the text. That is why myversion:1.0.0 doesn't count as a version.
TEST(TrustedVersionTest, FindsTheVersionToken) {
  EXPECT_EQ(trusted_version("version:1.2.3"), "1.2.3");
  EXPECT_EQ(trusted_version("timestamp:17 file:corvanel\tversion:0.2.0 hashed"), "0.2.0");
  EXPECT_EQ(trusted_version("timestamp:17 file:corvanel"), std::nullopt);
  EXPECT_EQ(trusted_version("myversion:1.0.0"), std::nullopt);
  EXPECT_EQ(trusted_version(""), std::nullopt);
}

// ---- Manifest and install with an in-memory transport -------------------------------------------

struct Served {
  long status = 200;
  std::string body;
  bool cut_short = false;  // the connection ends halfway through the announced length
};

// Answers from a map keyed by the exact URL, without a network. The request counter is atomic
// because one test downloads on a second thread; routes and mid_download are plain members and
// must be set before that thread starts.
class FakeTransport final : public Transport {
 public:
  std::map<std::string, Served> routes;
  std::atomic<int> requests{0};
  std::function<void()> mid_download;  // runs once, after the first chunk of a body

  std::expected<Response, std::string> get(const std::string& url, std::size_t limit,
                                           std::chrono::seconds,
                                           const TransferProgress& progress) override {
    // Counted before the lookup, so a request for an unknown address counts as well.
    ++requests;
    auto it = routes.find(url);
    if (it == routes.end()) return Response{404, "not found"};
    const Served& served = it->second;
    // A body over the limit fails before a single progress call, as if its announced length had
    // been refused.
    if (served.body.size() > limit) return std::unexpected(std::string("too large"));
    // Progress still announces the full length when the transfer is cut short. For 200,021 bytes
    // the loop ends at 100,010 and the call then returns an error.
    const std::size_t end = served.cut_short ? served.body.size() / 2 : served.body.size();
    for (std::size_t pos = 0; pos < end; pos += 10000) {
      // Reports the running total, not the size of the chunk: 10000, 20000 and so on up to 200021.
      // The updater has to work out the single chunk lengths itself. An empty body makes no call
      // at all.
      if (progress) progress(std::min<std::size_t>(pos + 10000, end), served.body.size());
      // The hook is emptied before it is called, so it runs once even if more downloads follow. It
      // may block, which holds the download open at this point.
      if (pos == 0 && mid_download) std::exchange(mid_download, nullptr)();
    }
    if (served.cut_short) return std::unexpected(std::string("transfer closed early"));
    return Response{served.status, served.body};
  }
};

// This and the package address serve as route keys in FakeTransport. They must match what the
// updater asks for character by character, and both need https to be accepted.
constexpr const char* kEndpoint = "https://updates.test/updates/latest.json";
constexpr const char* kPackageUrl = "https://updates.test/corvanel-9.9.9";

class InstallFixture : public SigningFixture {
 protected:
  // The base must run first, because it checks the folder that everything here is created in.
  void SetUp() override {
    SigningFixture::SetUp();
    // The executable gets a folder of its own, apart from the keys and the package, so that
    // folder_entries() shows just it and any staging file left beside it.
    target_ = dir_.path() / "app" / "corvanel";
    fs::create_directories(target_.parent_path());
    write_file(target_, kOld);
    // Set explicitly, so the mode doesn't depend on the umask and an install can be checked for
    // keeping it.
    fs::permissions(target_, fs::perms(0755));
    transport_ = std::make_shared<FakeTransport>();
  }

  // Serves `content` as version `version`, signed with `key` under the trusted comment.
  void offer(const std::string& version, const std::string& comment,
             const test_support::SigningKey& key, const std::string& served_content) {
    // Signs the package file on disk, while the served bytes are a separate argument. A test can
    // thus serve altered bytes under a genuine signature. To offer other content properly, rewrite
    // package_ first.
    const std::string sig = key.sign(package_.string(), comment);
    ASSERT_FALSE(sig.empty());
    // The signature field holds the base64 of the whole .minisig text, in the same way as the key
    // setting wraps its file.
    Json manifest = {
        {"version", version},
        {"notes", "Faster captures"},
        {"pub_date", "2026-12-01T00:00:00Z"},
        {"platforms", {{"linux-x86_64", {{"url", kPackageUrl}, {"signature", base64(sig)}}}}}};
    transport_->routes[kEndpoint] = Served{200, manifest.dump()};
    transport_->routes[kPackageUrl] = Served{200, served_content};
  }

  // The running version is 0.1.3, so the 9.9.9 offers count as newer. A test can replace single
  // file operations to force a failure. The transport is shared, so routes may still be changed
  // after the updater is made.
  Updater make(FileOps ops = system_file_ops()) {
    return Updater(Settings{kEndpoint, key_.setting(), "0.1.3", target_.string()}, transport_,
                   std::move(ops));
  }

  // Directory order is unspecified, so comparing the result with a list is sound just for a single
  // entry, as the tests do.
  std::vector<fs::path> folder_entries() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(target_.parent_path())) out.push_back(e.path());
    return out;
  }

  static constexpr const char* kOld = "#!/bin/sh\necho 0.1.3\n";
  fs::path target_;
  std::shared_ptr<FakeTransport> transport_;
};

// The offer is fully valid, so nothing but the missing setting can explain the null answer. A
// disabled updater reports no update rather than an error.
TEST_F(InstallFixture, DisabledWithoutEndpointOrKeyMakesNoRequest) {
  offer("9.9.9", "version:9.9.9", key_, content_);
  for (const auto& [endpoint, key] :
       {std::pair<std::string, std::string>{"", key_.setting()}, {kEndpoint, ""}}) {
    Updater updater(Settings{endpoint, key, "0.1.3", target_.string()}, transport_);
    EXPECT_FALSE(updater.enabled());
    auto result = updater.check();
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->is_null());
  }
  EXPECT_EQ(transport_->requests.load(), 0);
}

struct ManifestCase {
  const char* name;
  // Receives the valid manifest and returns the response to put in its place, so a case needs to
  // state just its difference.
  std::function<Served(const Json& good)> serve;
  const char* outcome;  // "offer", "none", or a substring of the error
};

class ManifestTest : public InstallFixture, public testing::WithParamInterface<ManifestCase> {};

// The valid offer is built first because its signature must be real; the case then replaces the
// manifest response alone. The package route stays intact.
TEST_P(ManifestTest, CheckAnswers) {
  offer("9.9.9", "version:9.9.9", key_, content_);
  const Json good = Json::parse(transport_->routes[kEndpoint].body);
  transport_->routes[kEndpoint] = GetParam().serve(good);
  Updater updater = make();
  auto result = updater.check();
  const std::string outcome = GetParam().outcome;
  if (outcome == "offer") {
    ASSERT_TRUE(result.has_value()) << result.error();
    ASSERT_TRUE(result->is_object());
    EXPECT_EQ((*result)["version"], "9.9.9");
    EXPECT_EQ((*result)["currentVersion"], "0.1.3");
    EXPECT_EQ((*result)["date"], "2026-12-01T00:00:00Z");
    EXPECT_EQ((*result)["body"], "Faster captures");
    // The whole manifest is passed on unchanged beside the renamed fields: notes becomes body and
    // pub_date becomes date.
    EXPECT_EQ((*result)["rawJson"], good);
    // This number is the handle that download, install and download_and_install take later.
    EXPECT_TRUE((*result)["rid"].is_number_unsigned());
  } else if (outcome == "none") {
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_TRUE(result->is_null());
  } else {
    ASSERT_FALSE(result.has_value()) << result->dump();
    EXPECT_NE(result.error().find(outcome), std::string::npos) << result.error();
  }
}

// Works on its own copy, so the good manifest can be reused. A JSON pointer such as
// /platforms/linux-x86_64/url reaches a nested field directly.
Json with(Json j, const std::string& pointer, Json value) {
  j[Json::json_pointer(pointer)] = std::move(value);
  return j;
}

// Erasing needs the containing object, hence the parent pointer. For a top-level field such as
// /notes that parent is the whole document.
Json without(Json j, const std::string& pointer) {
  const Json::json_pointer p(pointer);
  j[p.parent_pointer()].erase(p.back());
  return j;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ManifestTest,
    testing::Values(
        ManifestCase{"ok",
                     [](const Json& g) {
                       return Served{200, g.dump()};
                     },
                     "offer"},
        ManifestCase{"no_content",
                     [](const Json&) {
                       // No content means no update. The status has to be looked at before the
                       // empty body is parsed, or this would end as a JSON error.
                       return Served{204, ""};
                     },
                     "none"},
        ManifestCase{"not_found",
                     [](const Json&) {
                       return Served{404, "x"};
                     },
                     "HTTP status 404"},
        ManifestCase{"server_error",
                     [](const Json&) {
                       return Served{500, "x"};
                     },
                     "HTTP status 500"},
        ManifestCase{"not_json",
                     [](const Json&) {
                       // A page served with status 200 must still be refused, so the status alone
                       // doesn't make a manifest.
                       return Served{200, "<html>"};
                     },
                     "not a JSON object"},
        ManifestCase{"same_version",
                     [](const Json& g) {
                       // An offer needs a strictly newer version. An equal one is a normal "none",
                       // not an error.
                       return Served{200, with(g, "/version", "0.1.3").dump()};
                     },
                     "none"},
        ManifestCase{"older_version",
                     [](const Json& g) {
                       return Served{200, with(g, "/version", "0.1.2").dump()};
                     },
                     "none"},
        ManifestCase{"bad_version",
                     [](const Json& g) {
                       // An unreadable version is an error and not "none", so a broken manifest
                       // doesn't pass for being up to date.
                       return Served{200, with(g, "/version", "nine").dump()};
                     },
                     "not a semantic version"},
        ManifestCase{"no_platform_entry",
                     [](const Json& g) {
                       return Served{200, without(g, "/platforms/linux-x86_64").dump()};
                     },
                     "no entry for linux-x86_64"},
        ManifestCase{"no_signature",
                     [](const Json& g) {
                       return Served{200, without(g, "/platforms/linux-x86_64/signature").dump()};
                     },
                     "no signature"},
        ManifestCase{"rollback_under_newer_version",
                     [](const Json& g) {
                       // The signature is genuine, but its trusted comment says 9.9.9. Without
                       // this comparison an old signed package could be offered under a higher
                       // version number.
                       return Served{200, with(g, "/version", "10.0.0").dump()};
                     },
                     "signed version (9.9.9) does not match the offered version 10.0.0"},
        ManifestCase{
            "plain_http_package",
            [](const Json& g) {
              // The manifest itself came over https, yet the package address inside it is checked
              // separately, already during check().
              return Served{
                  200,
                  with(g, "/platforms/linux-x86_64/url", "http://updates.test/corvanel").dump()};
            },
            "must be an https address"}),
    [](const auto& info) { return std::string(info.param.name); });

// The notes are optional: without them the offer still stands and its body reads as null.
TEST_F(InstallFixture, NotesAbsentGiveNullBody) {
  offer("9.9.9", "version:9.9.9", key_, content_);
  transport_->routes[kEndpoint].body =
      without(Json::parse(transport_->routes[kEndpoint].body), "/notes").dump();
  Updater updater = make();
  auto result = updater.check();
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_TRUE((*result)["body"].is_null());
}

// Goes through the normal path: check() gives the handle, the install uses it, and the messages
// must run from Started through Progress to Finished.
TEST_F(InstallFixture, GoodPackageInstallsWithProgressInOrder) {
  offer("9.9.9", "version:9.9.9", key_, content_);
  Updater updater = make();
  auto offered = updater.check();
  ASSERT_TRUE(offered.has_value() && offered->is_object());
  std::vector<Json> events;
  auto done = updater.download_and_install((*offered)["rid"].get<std::uint64_t>(),
                                           [&](const Json& m) { events.push_back(m); });
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_EQ(read_text_file(target_.string()), content_);
  struct stat st {};
  ASSERT_EQ(::stat(target_.c_str(), &st), 0);
  // The mask drops the file type and keeps the permission, set-id and sticky bits. The new file
  // must have the old one's 0755, or it could not be started.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(folder_entries(), std::vector<fs::path>{target_}) << "a staging file was left behind";
  // Guards the loop below, which would check nothing if there were no message between the first
  // and the last.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(),
            (Json{{"event", "Started"}, {"data", {{"contentLength", content_.size()}}}}));
  EXPECT_EQ(events.back(), (Json{{"event", "Finished"}}));
  std::uint64_t sum = 0;
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["event"], "Progress");
    // These are lengths of single chunks, though the transport reports running totals. Twenty
    // times 10,000 plus a last 21 gives 200,021; adding up the totals would give far more.
    sum += events[i]["data"]["chunkLength"].get<std::uint64_t>();
  }
  EXPECT_EQ(sum, content_.size());
  EXPECT_EQ(updater.installed_version(), "9.9.9");

  // The same version again (its restart never came): nothing is downloaded a second time.
  const int before = transport_->requests.load();
  // The updater still compares with the 0.1.3 it was made with, so the version it has just
  // installed is offered again.
  auto again = updater.check();
  ASSERT_TRUE(again.has_value() && again->is_object());
  events.clear();
  ASSERT_TRUE(updater.download_and_install((*again)["rid"].get<std::uint64_t>(),
                                           [&](const Json& m) { events.push_back(m); }));
  EXPECT_EQ(transport_->requests.load(), before + 1);  // the check only
  // There is no Progress message, because nothing is transferred, but the caller still sees a
  // start and an end.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["event"], "Started");
  EXPECT_EQ(events[1]["event"], "Finished");
}

TEST_F(InstallFixture, RunInstalledExecutableReportsNewVersion) {
  offer("9.9.9", "version:9.9.9", key_, "#!/bin/sh\necho 9.9.9\n");
  // offer() signs the file on disk, so package_ must hold the short script before the next call
  // for the signature to fit the served bytes.
  write_file(package_, "#!/bin/sh\necho 9.9.9\n");
  offer("9.9.9", "version:9.9.9", key_, "#!/bin/sh\necho 9.9.9\n");
  Updater updater = make();
  auto offered = updater.check();
  ASSERT_TRUE(offered.has_value() && offered->is_object());
  ASSERT_TRUE(updater.download_and_install((*offered)["rid"].get<std::uint64_t>(), nullptr));
  // Starts the installed file for real, which needs the execute bit as well as the right bytes.
  // The quotes keep the path in one piece for the shell.
  FILE* out = ::popen(("'" + target_.string() + "'").c_str(), "r");
  ASSERT_NE(out, nullptr);
  char line[64] = {};
  ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
  ::pclose(out);
  // fgets keeps the newline, so it belongs to the expected text.
  EXPECT_STREQ(line, "9.9.9\n");
}

// Declared ahead because the two types need each other: the case takes the fixture by reference,
// and the fixture is parameterized on the case.
class RefusalTest;
struct RefusalCase {
  const char* name;
  // Arranges the served package; returns the expected error's start.
  std::function<std::string(RefusalTest&)> arrange;
};

// The table's lambdas are not members, so they can't reach the protected parts of the fixtures;
// these public accessors open up what they need.
class RefusalTest : public InstallFixture, public testing::WithParamInterface<RefusalCase> {
 public:
  void offer_as(const std::string& version, const std::string& comment,
                const test_support::SigningKey& key, const std::string& served) {
    offer(version, comment, key, served);
  }
  const test_support::SigningKey& good() const { return key_; }
  const test_support::SigningKey& other() const { return other_; }
  const std::string& content() const { return content_; }
  FakeTransport& transport() { return *transport_; }
};

// The manifest and its signature are good, so check() succeeds and the failure comes only during
// the download. Afterwards the old executable must be unchanged and alone in its folder, and no
// version may be recorded as installed.
TEST_P(RefusalTest, LeavesTheInstalledExecutableAlone) {
  const std::string expected = GetParam().arrange(*this);
  Updater updater = make();
  auto offered = updater.check();
  ASSERT_TRUE(offered.has_value()) << offered.error();
  ASSERT_TRUE(offered->is_object());
  auto done = updater.download_and_install((*offered)["rid"].get<std::uint64_t>(), nullptr);
  ASSERT_FALSE(done.has_value());
  // Just the start is compared, so the message may carry further detail.
  EXPECT_TRUE(done.error().starts_with(expected)) << done.error();
  EXPECT_EQ(read_text_file(target_.string()), kOld);
  EXPECT_EQ(folder_entries(), std::vector<fs::path>{target_}) << "a staging file was left behind";
  EXPECT_EQ(updater.installed_version(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusalTest,
    testing::Values(RefusalCase{"modified_package",
                                [](RefusalTest& t) {
                                  std::string bytes = t.content();
                                  // Byte 1000 lies in the padding, so x (0x78) becomes X (0x58).
                                  // The length stays the same and only the signature can tell.
                                  bytes[1000] ^= 0x20;
                                  t.offer_as("9.9.9", "version:9.9.9", t.good(), bytes);
                                  return std::string("The update's signature does not verify");
                                }},
                    RefusalCase{"truncated_download",
                                [](RefusalTest& t) {
                                  t.offer_as("9.9.9", "version:9.9.9", t.good(), t.content());
                                  // Must follow offer_as, which replaces the whole route and would
                                  // reset the flag.
                                  t.transport().routes[kPackageUrl].cut_short = true;
                                  return std::string("transfer closed early");
                                }},
                    RefusalCase{"package_missing",
                                [](RefusalTest& t) {
                                  t.offer_as("9.9.9", "version:9.9.9", t.good(), t.content());
                                  t.transport().routes.erase(kPackageUrl);
                                  return std::string(
                                      "The update download failed with HTTP status 404");
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

// The manifest already carries the signature with its key id, so a foreign key is found without
// fetching the package.
TEST_F(InstallFixture, AnotherKeysSignatureIsRefusedBeforeAnyDownload) {
  offer("9.9.9", "version:9.9.9", other_, content_);
  Updater updater = make();
  auto offered = updater.check();
  ASSERT_FALSE(offered.has_value());
  EXPECT_EQ(offered.error(), "The update is signed with another key");
  EXPECT_EQ(transport_->requests.load(), 1);  // the manifest only
  EXPECT_EQ(read_text_file(target_.string()), kOld);
}

// The key is right and the signature genuine, but it was made for 9.9.8. The error names both
// versions.
TEST_F(InstallFixture, MismatchedTrustedCommentIsRefusedAtCheck) {
  offer("9.9.9", "version:9.9.8", key_, content_);
  Updater updater = make();
  auto offered = updater.check();
  ASSERT_FALSE(offered.has_value());
  EXPECT_EQ(offered.error(),
            "The update's signed version (9.9.8) does not match the offered version 9.9.9");
  EXPECT_EQ(read_text_file(target_.string()), kOld);
}

TEST_F(InstallFixture, SecondConcurrentInstallIsRefused) {
  offer("9.9.9", "version:9.9.9", key_, content_);
  Updater updater = make();
  auto offered = updater.check();
  ASSERT_TRUE(offered.has_value() && offered->is_object());
  const auto rid = (*offered)["rid"].get<std::uint64_t>();
  std::promise<void> entered;
  std::promise<void> release;
  auto released = release.get_future().share();
  // Runs on the first install's thread after its first chunk. It reports that the download is
  // under way and then holds it there until the test lets go.
  transport_->mid_download = [&] {
    entered.set_value();
    released.wait();
  };
  // The async policy is required. A deferred call would start only at get(), and the wait on the
  // next line would never end.
  auto first =
      std::async(std::launch::async, [&] { return updater.download_and_install(rid, nullptr); });
  entered.get_future().wait();
  auto second = updater.download_and_install(rid, nullptr);
  // Has to come before the fatal assertion. Returning early would destroy the future while its
  // thread is still blocked, and that destructor waits for the thread.
  release.set_value();
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), "An update is already being installed");
  // The refused second call must not disturb the first, which still completes and installs.
  auto first_result = first.get();
  EXPECT_TRUE(first_result.has_value()) << first_result.error();
  EXPECT_EQ(read_text_file(target_.string()), content_);
}

TEST_F(InstallFixture, UnwritableFolderIsNamed) {
  offer("9.9.9", "version:9.9.9", key_, content_);
  FileOps ops = system_file_ops();
  // Tests run as root, where a read-only mode would not stop a write.
  ops.make_staging = [](std::string&) {
    // Fails the way a system call does, with -1 and errno, since the error text is chosen from
    // errno.
    errno = EACCES;
    return -1;
  };
  Updater updater = make(ops);
  // Checking doesn't touch the folder, so the offer is still made and the problem appears only at
  // the install.
  auto offered = updater.check();
  ASSERT_TRUE(offered.has_value() && offered->is_object());
  auto done = updater.download_and_install((*offered)["rid"].get<std::uint64_t>(), nullptr);
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error(),
            "Update cannot be installed: " + target_.parent_path().string() + " is not writable");
  EXPECT_EQ(read_text_file(target_.string()), kOld);
}

TEST_F(InstallFixture, FailedRenameLeavesNoStagingFile) {
  offer("9.9.9", "version:9.9.9", key_, content_);
  FileOps ops = system_file_ops();
  ops.rename = [](const std::string&, const std::string&) {
    // EXDEV is the error for a rename across file systems. By then the staging file has been
    // written, so the updater has to remove it itself.
    errno = EXDEV;
    return -1;
  };
  Updater updater = make(ops);
  auto offered = updater.check();
  ASSERT_TRUE(offered.has_value() && offered->is_object());
  auto done = updater.download_and_install((*offered)["rid"].get<std::uint64_t>(), nullptr);
  ASSERT_FALSE(done.has_value());
  EXPECT_TRUE(done.error().starts_with("Update cannot be installed: ")) << done.error();
  EXPECT_EQ(read_text_file(target_.string()), kOld);
  EXPECT_EQ(folder_entries(), std::vector<fs::path>{target_});
}

// The two halves of download_and_install can be called separately, but in a fixed order:
// installing before the download is an error, and the download leaves the executable as it was.
TEST_F(InstallFixture, DownloadThenInstallSeparately) {
  offer("9.9.9", "version:9.9.9", key_, content_);
  Updater updater = make();
  auto offered = updater.check();
  ASSERT_TRUE(offered.has_value() && offered->is_object());
  const auto rid = (*offered)["rid"].get<std::uint64_t>();
  EXPECT_EQ(updater.install(rid).error(), "The update has not been downloaded");
  ASSERT_TRUE(updater.download(rid, nullptr));
  EXPECT_EQ(read_text_file(target_.string()), kOld) << "download alone must not install";
  ASSERT_TRUE(updater.install(rid));
  EXPECT_EQ(read_text_file(target_.string()), content_);
  // One download serves one install. Repeating it with the same handle is refused, although the
  // first one succeeded.
  EXPECT_FALSE(updater.install(rid).has_value());
  // A single check() was made, so this id was never handed out.
  EXPECT_EQ(updater.download_and_install(rid + 100, nullptr).error(),
            "No update with resource id " + std::to_string(rid + 100));
}

// The second argument opens plain http for loopback hosts alone; other hosts need https either
// way. The host must be compared as a whole, since 127.0.0.1.example merely begins like a loopback
// address.
TEST(AllowedUrlTest, HttpsOrLoopbackHttpWhenAllowed) {
  EXPECT_TRUE(allowed_url("https://updates.example/updates/latest.json", false));
  EXPECT_FALSE(allowed_url("http://updates.example/updates/latest.json", false));
  EXPECT_FALSE(allowed_url("http://127.0.0.1:47140/updates/latest.json", false));
  EXPECT_TRUE(allowed_url("http://127.0.0.1:47140/updates/latest.json", true));
  EXPECT_TRUE(allowed_url("http://localhost:1/x", true));
  EXPECT_FALSE(allowed_url("http://updates.example/x", true));
  EXPECT_FALSE(allowed_url("http://127.0.0.1.example/x", true));
  EXPECT_FALSE(allowed_url("file:///etc/passwd", true));
  EXPECT_FALSE(allowed_url("not a url", true));
}

// ---- Restart ------------------------------------------------------------------------------------

TEST(RestartTest, ReplacesTheProcessWithOnlyArgvZero) {
  TempDir dir;
  const fs::path script = dir.path() / "installed";
  const fs::path marker = dir.path() / "marker";
  // The script records its argument count and its own path, which shows what the restarted process
  // was given.
  write_file(script, "#!/bin/sh\necho \"$# $0\" > '" + marker.string() + "'\n");
  fs::permissions(script, fs::perms(0755));
  // A successful restart replaces the calling process, which would end the test run, so it happens
  // in a child.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto result = restart_process(RestartTarget{script.string(), script.string()});
    (void)result;
    ::_exit(42);  // only reached when the exec failed
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // Zero is the script's own exit status. 42 would mean that restart_process returned instead of
  // replacing the child.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // A count of 0 means that no arguments were passed on beyond the program name.
  EXPECT_EQ(read_text_file(marker.string()), "0 " + script.string() + "\n");
}

// This can run without a fork, because a failed restart returns to the caller. An unknown path
// gets a message of its own, separate from the one for a file that is gone.
TEST(RestartTest, MissingExecutableIsReportedAndTheProcessRunsOn) {
  TempDir dir;
  auto result = restart_process(RestartTarget{(dir.path() / "gone").string(), "corvanel"});
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().starts_with("The application cannot restart: ")) << result.error();
  auto empty = restart_process(RestartTarget{"", "corvanel"});
  EXPECT_EQ(empty.error(), "The application cannot restart: its executable is not known");
}

}  // namespace
}  // namespace corvanel::updater
