// delete_local_file and shell_open as the page calls them: Router -> command table -> bodies
// bound over a temporary capture folder, run inline.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "app/app.h"
#include "support/temp_dir.h"

namespace corvanel::app {
namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary root and one set of command bodies, bound over a capture path
// that does not exist yet. The calls within a test share both, so what one call leaves on disk is
// what the next one meets.
class LocalFileCommands : public testing::Test {
 protected:
  void SetUp() override {
    root_ = test_support::make_temp_dir("corvanel-commands");
    ASSERT_FALSE(root_.empty());
    dirs_.capture = root_ / kCaptureFolderName;
    auto bodies = std::make_shared<CommandBodies>();
    bind_local_file_bodies(*bodies, dirs_);
    // Binding needs a mutable table. From here on the fixture holds it as const, so a test cannot
    // rebind a command by accident.
    bodies_ = std::move(bodies);
  }
  void TearDown() override { fs::remove_all(root_); }

  // The inline queue runs the body within on_page_call, so the answer is already set when that
  // call returns and no waiting is needed. If no reply comes, the result is a failed reply with
  // its own text, which shows up as a mismatch instead of an access to an empty optional.
  framework::Reply call(const std::string& name, const Json& payload) const {
    std::optional<framework::Reply> answer;
    framework::Router router(
        make_invoke_handler(bodies_, std::make_shared<framework::InlineWorkQueue>()));
    framework::Invocation invocation{
        .command = name, .payload_text = dump_json(payload), .window_label = "main"};
    router.on_page_call(std::move(invocation),
                        framework::Responder([&](framework::Reply reply) { answer = reply; }));
    return answer.value_or(framework::Reply{false, "<no answer>"});
  }

  fs::path root_;
  AppDirs dirs_;
  std::shared_ptr<const CommandBodies> bodies_;
};

TEST_F(LocalFileCommands, DeletesACaptureFileInTheFolderItCreated) {
  // The first call creates the private capture folder; nothing is there yet.
  const fs::path file = dirs_.capture / "snapshot_20260101_120000_example_com.png";
  const framework::Reply missing = call("delete_local_file", {{"filePath", file.string()}});
  EXPECT_TRUE(missing.ok);
  // A success text arrives as JSON, so the quotes belong to it, while the refusal texts in the
  // next test are bare.
  EXPECT_EQ(missing.text,
            R"("File already deleted or doesn't exist: )" + file.filename().string() + "\"");
  struct stat st {};
  ASSERT_EQ(::stat(dirs_.capture.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  std::ofstream(file) << "png";
  const framework::Reply deleted = call("delete_local_file", {{"filePath", file.string()}});
  EXPECT_TRUE(deleted.ok);
  EXPECT_EQ(deleted.text,
            R"("Successfully deleted local file: snapshot_20260101_120000_example_com.png")");
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(LocalFileCommands, RefusesFilesElsewhereAndLinksOtherThanWeb) {
  fs::create_directories(root_ / "Screenshots");
  // The file lies beside the capture folder under the same root, so only its folder can be the
  // ground for refusal.
  std::ofstream(root_ / "Screenshots" / "a.png") << "png";
  const framework::Reply outside =
      call("delete_local_file", {{"filePath", (root_ / "Screenshots" / "a.png").string()}});
  EXPECT_FALSE(outside.ok);
  EXPECT_EQ(outside.text, "Can only delete files from screenshots or snapshots directory");
  EXPECT_TRUE(fs::exists(root_ / "Screenshots" / "a.png"));

  const framework::Reply file_url = call("shell_open", {{"path", "file:///etc/passwd"}});
  EXPECT_FALSE(file_url.ok);
  EXPECT_EQ(file_url.text, "Only http and https links can be opened");
}

}  // namespace
}  // namespace corvanel::app
