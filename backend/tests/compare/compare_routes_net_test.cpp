// The comparison and fix-suggestion routes end to end on loopback: inputs uploaded to a private
// blob emulator as the import and capture steps leave them, the service comparing them, the
// stored folder checked against the shared contract, and fix suggestions found again after the
// folder was renamed the way the desktop application renames it (copy, then delete).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "server/private_records.h"
#include "support/azurite.h"
#include "support/contract.h"
#include "support/png_header.h"
#include "support/service_harness.h"
#include "support/temp_dir.h"

namespace corvanel::backend {
namespace {

using test_support::body_of;
using test_support::contract_problems;

// The user's address is also the first folder of every blob path, and the paths below repeat it as
// literal text. Changing it here alone would make the tests ask for files outside the caller's
// folder.
constexpr char kAda[] = "ada@example.com";
constexpr char kBob[] = "bob@example.com";
// Held without the container, because the blob store takes the container as a separate argument.
// Requests need both in one string, which frame_path() and capture_path() build.
constexpr char kFrame[] = "ada@example.com/Landing_1-2.png";
// The name has to end in a four-character extension, since upload_inputs() cuts exactly that many
// characters to form the name of the properties file.
constexpr char kCapture[] = "ada@example.com/snapshot_20260101_120000_example.test.png";

// Member order matters: the service and the blob client are both initialised from the emulator's
// account, key and endpoint, so the emulator comes first. Destruction runs in reverse, so it also
// outlives them.
struct Stack {
  test_support::Azurite azurite;
  test_support::ServiceHarness service{{.account = azurite.account(),
                                        .account_key = azurite.key(),
                                        .blob_endpoint = azurite.endpoint(),
                                        .prepare_storage = true}};
  // A second way into the same storage account, which lets the tests place inputs and read results
  // without going through the service's routes.
  BlobStore blobs{azurite.endpoint(), *make_sas_key(azurite.account(), azurite.key())};
};

// Built on the first call and then shared by every test in the process, so blobs left by one test
// are still there for the next.
Stack& stack() {
  static Stack instance;
  return instance;
}

// Binary mode keeps the bytes as they are on disk. A file that can't be opened gives an empty
// string instead of an error, so a wrong fixture path shows up later, where the text is parsed or
// compared.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Uploads the first labelled fixture as ada's imported frame and capture.
void upload_inputs() {
  // Set only after the last upload has succeeded. A failed ASSERT returns early and leaves it
  // false, so the next caller tries the uploads again.
  static bool done = false;
  if (done) return;
  const std::filesystem::path dir =
      std::filesystem::path(CORVANEL_SOURCE_DIR) / "backend/bench/fixtures/pair-4242";
  const Json sizes = Json::parse(read_file(dir / "sizes.json"));
  const auto& blobs = stack().blobs;
  // The design nodes go to the private container, not beside the frame image. Their name comes
  // from the server's own function, so the test can't drift from the place the service looks in.
  const std::string nodes_name = design_nodes_blob_name(kFrame);
  ASSERT_TRUE(blobs.put(stack().service.settings().private_container, nodes_name,
                        read_file(dir / "design.json"), "application/json"));
  // The image is generated, with its width and height taken from the sizes.json that belongs to
  // the same fixture as the design nodes.
  ASSERT_TRUE(blobs.put("figma-extracts", kFrame,
                        test_support::png_header(sizes["design_width"].get<std::uint32_t>(),
                                                 sizes["design_height"].get<std::uint32_t>()),
                        "image/png"));
  ASSERT_TRUE(blobs.put("web-extracts", kCapture,
                        test_support::png_header(sizes["page_width"].get<std::uint32_t>(),
                                                 sizes["page_height"].get<std::uint32_t>()),
                        "image/png"));
  // Only the last four characters change, so the earlier dots in the capture's name survive:
  // "..._example.test.png" becomes "..._example.test.json".
  std::string properties = kCapture;
  properties.replace(properties.size() - 4, 4, ".json");
  ASSERT_TRUE(
      blobs.put("web-extracts", properties, read_file(dir / "page.json"), "application/json"));
  // A capture whose properties file was never written.
  ASSERT_TRUE(blobs.put("web-extracts", "ada@example.com/snapshot_nojson.png",
                        test_support::png_header(100, 100), "image/png"));
  // The name and content type both claim a PNG while the bytes start like a GIF, so the refusal
  // has to come from looking at the content.
  ASSERT_TRUE(
      blobs.put("web-extracts", "ada@example.com/not_an_image.png", "GIF89a....", "image/png"));
  // With a valid properties file in place, the missing-file refusal can't hide the one about the
  // image format.
  ASSERT_TRUE(blobs.put("web-extracts", "ada@example.com/not_an_image.json",
                        read_file(dir / "page.json"), "application/json"));
  done = true;
}

// application/x-www-form-urlencoded, as the interface sends the query.
std::string form(const std::string& text) {
  // For example, "Landing & co #1 (final)" becomes "Landing+%26+co+%231+%28final%29". Without
  // this, the "&" would end the parameter and the "#" would start a fragment.
  std::string out;
  // Unsigned, because std::isalnum is undefined for negative values, and a sign-extended byte
  // would print as more than two hex digits.
  for (const unsigned char c : text) {
    if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      // Room for the percent sign, two hex digits and the terminating null.
      char buffer[4];
      std::snprintf(buffer, sizeof buffer, "%%%02X", c);
      out += buffer;
    }
  }
  return out;
}

// The signed-in user and the appUser parameter are separate arguments so that a test can make them
// disagree. An empty user sends the request without signing in, and an empty name leaves
// comparison_name out, but an empty app_user is still sent as "appUser=".
httplib::Result compare(const std::string& user, const std::string& expected,
                        const std::string& delivered, const std::string& app_user,
                        const std::string& name = "") {
  std::string path = "/corvanel-backend-v1/v1/compare_items?expected_blob_path=" + form(expected) +
                     "&delivered_blob_path=" + form(delivered) + "&appUser=" + form(app_user) +
                     "&platform_os=linux";
  if (!name.empty()) path += "&comparison_name=" + form(name);
  auto client = user.empty() ? stack().service.client() : stack().service.client(user);
  return client->Post(path, "", "");
}

std::string frame_path() {
  return std::string("figma-extracts/") + kFrame;
}
std::string capture_path() {
  return std::string("web-extracts/") + kCapture;
}

// Paths are relative to the comparison's blob prefix, so the same entry serves as the end of a
// blob name and as a path in the local copy.
const char* const kResultFiles[] = {"expected.png",
                                    "delivered.png",
                                    "graphs/match_summary.json",
                                    "graphs/cluster_formation.json",
                                    "expected_items.json",
                                    "delivered_items.json",
                                    "graphs/property_comparisons.json",
                                    "graphs/sections_association.json"};

// Runs one comparison and returns its reply body.
Json compared(const std::string& name) {
  upload_inputs();
  auto reply = compare(kAda, frame_path(), capture_path(), kAda, name);
  // EXPECT is used because ASSERT needs a function returning void. The explicit check below then
  // keeps a failed connection from being dereferenced.
  EXPECT_TRUE(reply);
  if (!reply) return Json();
  EXPECT_EQ(reply->status, 200) << reply->body;
  return body_of(reply);
}

TEST(CompareRoutes, StoresAFolderThatKeepsTheContract) {
  const Json body = compared("Landing & co #1 (final)");
  EXPECT_EQ(contract_problems("compare-items-response", body), "");
  const std::string id = body.value("comparison_id", "");
  // Each run of spaces and punctuation collapses to one hyphen and letters become lower case. The
  // trailing hyphen shows that a further part follows, whose value isn't fixed here.
  EXPECT_TRUE(id.starts_with("landing-co-1-final-")) << id;
  EXPECT_EQ(body.value("blob_prefix", ""), std::string(kAda) + "/" + id + "/");
  EXPECT_EQ(body.value("status", ""), "success");

  // The folder check works on local files, so the stored blobs are first copied down under the
  // same relative names.
  const auto folder = corvanel::test_support::make_temp_dir("corvanel-compare-route");
  ASSERT_FALSE(folder.empty());
  for (const char* name : kResultFiles) {
    auto bytes =
        stack().blobs.get("comparisons-done", body["blob_prefix"].get<std::string>() + name);
    ASSERT_TRUE(bytes) << name;
    // Needed for the entries under "graphs/", as opening an output file doesn't create its
    // directory.
    std::filesystem::create_directories((folder / name).parent_path());
    std::ofstream(folder / name, std::ios::binary) << *bytes;
  }
  EXPECT_EQ(test_support::result_folder_problems(folder), "");
  const Json matches = Json::parse(read_file(folder / "graphs/match_summary.json"));
  // Guards against a result that has the right shape but hardly any matches.
  EXPECT_GT(matches["matches"].size(), 20u);
  std::filesystem::remove_all(folder);

  // The same name again gets a folder of its own.
  const Json again = compared("Landing & co #1 (final)");
  EXPECT_NE(again.value("comparison_id", ""), id);
}

struct Refusal {
  const char* name;
  const char* user;
  std::string expected;
  std::string delivered;
  const char* app_user;
  int status;
  // An empty string accepts any detail, because find("") returns 0 and not npos.
  const char* detail;  // a part of the string detail
};

TEST(CompareRoutes, RefusesRequestsOutsideTheCallersFolders) {
  upload_inputs();
  // Each case changes one thing in a request that would otherwise succeed, so the status has a
  // single cause: 403 for reaching into another user's folder, 422 for input that can't be used.
  // The "a step up" path begins with the caller's own folder, so a plain prefix comparison would
  // let it through.
  const Refusal cases[] = {
      {"another user's folder named", kAda, frame_path(), capture_path(), kBob, 403, ""},
      {"frame in another user's folder", kAda, "figma-extracts/bob@example.com/Landing_1-2.png",
       capture_path(), kAda, 403, "not in your folder"},
      {"a step up", kAda, "figma-extracts/ada@example.com/../bob@example.com/Landing_1-2.png",
       capture_path(), kAda, 403, "not in your folder"},
      {"wrong container", kAda, "comparisons-done/ada@example.com/Landing_1-2.png", capture_path(),
       kAda, 422, "figma-extracts"},
      {"capture from the design container", kAda, frame_path(), frame_path(), kAda, 422,
       "web-extracts"},
      {"no properties file", kAda, frame_path(), "web-extracts/ada@example.com/snapshot_nojson.png",
       kAda, 422, "Page properties file not found"},
      {"not a png", kAda, frame_path(), "web-extracts/ada@example.com/not_an_image.png", kAda, 422,
       "PNG"},
      {"missing frame", kAda, "figma-extracts/ada@example.com/Nope.png", capture_path(), kAda, 422,
       "not found"},
      {"missing appUser", kAda, frame_path(), capture_path(), "", 422, "appUser"},
  };
  for (const auto& c : cases) {
    auto reply = compare(c.user, c.expected, c.delivered, c.app_user);
    ASSERT_TRUE(reply) << c.name;
    EXPECT_EQ(reply->status, c.status) << c.name << ": " << reply->body;
    const Json body = body_of(reply);
    // Must stop the test on failure, since the next check reads detail as a string.
    ASSERT_TRUE(body.contains("detail") && body["detail"].is_string())
        << c.name << ": " << reply->body;
    EXPECT_NE(body["detail"].get<std::string>().find(c.detail), std::string::npos)
        << c.name << ": " << reply->body;
  }
  // The paths and appUser are valid here, so the missing sign-in alone accounts for the 401.
  auto anonymous = compare("", frame_path(), capture_path(), kAda);
  ASSERT_TRUE(anonymous);
  EXPECT_EQ(anonymous->status, 401);
}

httplib::Result post(const std::string& user, const std::string& route, const Json& body) {
  return stack().service.client(user)->Post("/corvanel-backend-v1/v1/" + route, body.dump(),
                                            "application/json");
}

// Moves a result folder as the desktop application's rename does: copy every blob, then delete.
void rename_folder(const std::string& from, const std::string& to) {
  // Both arguments must end in a slash. That keeps the prefix from also matching a folder whose
  // name merely starts the same, and makes the substr below yield the relative name:
  // "u/old/graphs/a.json" with from "u/old/" gives "graphs/a.json".
  auto entries = stack().blobs.list("comparisons-done", from);
  ASSERT_TRUE(entries);
  for (const auto& entry : *entries) {
    auto bytes = stack().blobs.get("comparisons-done", entry.name);
    ASSERT_TRUE(bytes);
    ASSERT_TRUE(stack().blobs.put("comparisons-done", to + entry.name.substr(from.size()), *bytes,
                                  "application/octet-stream"));
    // Reached only once the copy has been stored, because a failed ASSERT returns first and leaves
    // the source blob in place.
    ASSERT_TRUE(stack().blobs.remove("comparisons-done", entry.name));
  }
}

TEST(CompareRoutes, FixSuggestionsFollowARenamedFolder) {
  const Json body = compared("Before rename");
  const std::string id = body.value("comparison_id", "");
  // A name the interface's rename leaves as typed: spaces and brackets stay.
  const std::string renamed = "Landing (v2)";
  rename_folder(std::string(kAda) + "/" + id + "/", std::string(kAda) + "/" + renamed + "/");

  // Reading from the new name confirms that the copy arrived and supplies real ids for the
  // requests below.
  auto matches = stack().blobs.get(
      "comparisons-done", std::string(kAda) + "/" + renamed + "/graphs/match_summary.json");
  ASSERT_TRUE(matches);
  const Json match = Json::parse(*matches)["matches"][0];
  auto formation = stack().blobs.get(
      "comparisons-done", std::string(kAda) + "/" + renamed + "/graphs/cluster_formation.json");
  ASSERT_TRUE(formation);
  const std::string cluster = Json::parse(*formation)["clusters"][0]["cluster_id"];

  // The body is a whole Json value, not a set of fields, so that a case can also send something
  // other than an object.
  struct Case {
    const char* name;
    const char* route;
    Json body;
    int status;
  };
  // Stands for a side with no element. One such side is accepted as long as the other names a
  // known element, while two leave nothing to look up and give 422.
  const Json empty = Json::object();
  // The renamed folder has to answer and the original comparison id has to give 404, which shows
  // that lookup follows the folder's present name. In the "another user" case the sign-in stays
  // the same and only appUser differs.
  const Case cases[] = {
      {"element by both ids",
       "fix_prompt_element",
       {{"comparison_id", renamed},
        {"exp_item_id", match["expected_node_id"]},
        {"del_item_id", match["delivered_node_id"]},
        {"appUser", kAda},
        {"local_write", false}},
       200},
      {"expected id as {}",
       "fix_prompt_element",
       {{"comparison_id", renamed},
        {"exp_item_id", empty},
        {"del_item_id", match["delivered_node_id"]},
        {"appUser", kAda},
        {"local_write", false}},
       200},
      {"both ids as {}",
       "fix_prompt_element",
       {{"comparison_id", renamed},
        {"exp_item_id", empty},
        {"del_item_id", empty},
        {"appUser", kAda},
        {"local_write", false}},
       422},
      {"unknown element",
       "fix_prompt_element",
       {{"comparison_id", renamed},
        {"exp_item_id", "e999999"},
        {"del_item_id", empty},
        {"appUser", kAda},
        {"local_write", false}},
       404},
      {"old folder name",
       "fix_prompt_element",
       {{"comparison_id", id},
        {"exp_item_id", match["expected_node_id"]},
        {"del_item_id", empty},
        {"appUser", kAda},
        {"local_write", false}},
       404},
      {"section",
       "fix_prompt_section",
       {{"comparison_id", renamed},
        {"cluster_id", cluster},
        {"appUser", kAda},
        {"local_write", false}},
       200},
      {"unknown section",
       "fix_prompt_section",
       {{"comparison_id", renamed},
        {"cluster_id", "section-999"},
        {"appUser", kAda},
        {"local_write", false}},
       404},
      {"a step up",
       "fix_prompt_section",
       {{"comparison_id", "../bob@example.com"},
        {"cluster_id", cluster},
        {"appUser", kAda},
        {"local_write", false}},
       422},
      {"another user",
       "fix_prompt_section",
       {{"comparison_id", renamed},
        {"cluster_id", cluster},
        {"appUser", kBob},
        {"local_write", false}},
       403},
      {"not an object", "fix_prompt_section", Json::array({1, 2}), 422},
  };
  for (const auto& c : cases) {
    auto reply = post(kAda, c.route, c.body);
    ASSERT_TRUE(reply) << c.name;
    EXPECT_EQ(reply->status, c.status) << c.name << ": " << reply->body;
    const Json answer = body_of(reply);
    if (c.status == 200) {
      EXPECT_EQ(contract_problems("fix-prompt-response", answer), "") << c.name;
      // Looks for one word only, so the suggestion's wording can change without breaking the test.
      EXPECT_NE(answer.value("prompt_fix", "").find("design"), std::string::npos)
          << c.name << ": " << reply->body;
    } else {
      EXPECT_TRUE(answer.contains("detail") && answer["detail"].is_string())
          << c.name << ": " << reply->body;
    }
  }
}

}  // namespace
}  // namespace corvanel::backend
