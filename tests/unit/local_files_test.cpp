// Deleting capture outputs, on real temporary folders.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shell/shell.h"
#include "support/case_name.h"
#include "support/temp_dir.h"

namespace corvanel::shell {
namespace {

namespace fs = std::filesystem;

// What exists before the call, as paths with {tmp} and {cap} (the capture folder) placeholders.
enum class Make { kFile, kDir, kLink, kFifo, kSocket };
// One thing that make() puts on disk before the call. link_target counts only for kLink and may
// hold the same placeholders as path. Entries are made in list order.
struct Entry {
  Make make;
  std::string path;
  std::string link_target = {};
};

// One row of the table. text is compared whole, with the success value when ok is true and with
// the error otherwise. Rows leave out kept and gone when nothing needs looking at afterwards.
struct DeleteCase {
  const char* name;
  std::vector<Entry> entries;
  std::string path;
  bool ok;
  std::string text;
  std::vector<std::string> kept;  // still there afterwards (symbolic links not followed)
  std::vector<std::string> gone;
};

// Deleting something that is already missing is a success, so a repeated delete does no harm. The
// two traversal texts differ: "not allowed" answers to two dots in the path as written, even
// within a file name such as a..b.png, while "detected" answers to a link that resolves to a place
// outside the capture folder. The rows for links, FIFOs and sockets also list what must survive
// the refusal.
const DeleteCase kCases[] = {
    {"empty path", {}, "", false, "Invalid file path"},
    {"root", {}, "/", false, "Invalid file path"},
    {"lone dot", {}, ".", false, "Invalid file path"},
    {"trailing slash names the folder",
     {},
     "{cap}/",
     false,
     "Only PNG and JSON files can be deleted"},
    {"suffix is case-sensitive",
     {{Make::kFile, "{cap}/shot.PNG"}},
     "{cap}/shot.PNG",
     false,
     "Only PNG and JSON files can be deleted",
     {"{cap}/shot.PNG"}},
    {"double dot", {}, "{cap}/a..b.png", false, "Path traversal not allowed"},
    {"hidden file", {}, "{cap}/.x.png", false, "Hidden files not allowed"},
    {"no marker",
     {{Make::kFile, "{tmp}/Desktop/a.png"}},
     "{tmp}/Desktop/a.png",
     false,
     "Can only delete files from screenshots or snapshots directory",
     {"{tmp}/Desktop/a.png"}},
    {"a Screenshots folder is not the capture folder",
     {{Make::kFile, "{tmp}/Screenshots/a.png"}},
     "{tmp}/Screenshots/a.png",
     false,
     "Can only delete files from screenshots or snapshots directory",
     {"{tmp}/Screenshots/a.png"}},
    {"a functional file elsewhere",
     {{Make::kFile, "{tmp}/x/functional-check.png"}},
     "{tmp}/x/functional-check.png",
     false,
     "Can only delete files from screenshots or snapshots directory",
     {"{tmp}/x/functional-check.png"}},
    {"a sub-folder of the capture folder",
     {{Make::kFile, "{cap}/sub/snapshot_a.png"}},
     "{cap}/sub/snapshot_a.png",
     false,
     "Can only delete files from screenshots or snapshots directory",
     {"{cap}/sub/snapshot_a.png"}},
    {"missing file",
     {},
     "{cap}/snapshot_a.json",
     true,
     "File already deleted or doesn't exist: snapshot_a.json"},
    {"dangling link counts as missing",
     {{Make::kLink, "{cap}/x.png", "{tmp}/nowhere.png"}},
     "{cap}/x.png",
     true,
     "File already deleted or doesn't exist: x.png",
     {"{cap}/x.png"}},
    {"link leading out of the folder",
     {{Make::kFile, "{tmp}/other/t.png"}, {Make::kLink, "{cap}/link.png", "{tmp}/other/t.png"}},
     "{cap}/link.png",
     false,
     "Path traversal detected",
     {"{cap}/link.png", "{tmp}/other/t.png"}},
    {"link leading to a marker folder outside",
     {{Make::kFile, "{tmp}/Screenshots/t.png"},
      {Make::kLink, "{cap}/link.png", "{tmp}/Screenshots/t.png"}},
     "{cap}/link.png",
     false,
     "Path traversal detected",
     {"{cap}/link.png", "{tmp}/Screenshots/t.png"}},
    {"directory named like an image",
     {{Make::kDir, "{cap}/old.png"}},
     "{cap}/old.png",
     false,
     "Failed to delete file: Is a directory",
     {"{cap}/old.png"}},
    {"a file behind a trailing slash is not deleted and not reported as gone",
     {{Make::kFile, "{cap}/snapshot_b.png"}},
     "{cap}/snapshot_b.png/",
     false,
     "Failed to delete file: Not a directory",
     {"{cap}/snapshot_b.png"}},
    {"a missing file behind a trailing slash is gone",
     {},
     "{cap}/snapshot_b.png/",
     true,
     "File already deleted or doesn't exist: snapshot_b.png"},
    {"a FIFO is refused and kept",
     {{Make::kFifo, "{cap}/pipe.png"}},
     "{cap}/pipe.png",
     false,
     "Failed to delete file: not a regular file",
     {"{cap}/pipe.png"}},
    {"a socket is refused and kept",
     {{Make::kSocket, "{cap}/s.json"}},
     "{cap}/s.json",
     false,
     "Failed to delete file: not a regular file",
     {"{cap}/s.json"}},
    {"a link to a FIFO in the folder is refused and both are kept",
     {{Make::kFifo, "{cap}/pipe.png"}, {Make::kLink, "{cap}/l.png", "{cap}/pipe.png"}},
     "{cap}/l.png",
     false,
     "Failed to delete file: not a regular file",
     {"{cap}/l.png", "{cap}/pipe.png"}},
    {"capture output",
     {{Make::kFile, "{cap}/snapshot_20260101_120000_example_com.json"},
      {Make::kFile, "{cap}/other.png"}},
     "{cap}/snapshot_20260101_120000_example_com.json",
     true,
     "Successfully deleted local file: snapshot_20260101_120000_example_com.json",
     {"{cap}/other.png"},
     {"{cap}/snapshot_20260101_120000_example_com.json"}},
    {"capture output through a dot component",
     {{Make::kFile, "{cap}/snapshot_e.png"}},
     "{cap}/./snapshot_e.png",
     true,
     "Successfully deleted local file: snapshot_e.png",
     {},
     {"{cap}/snapshot_e.png"}},
};

// Unlike the command tests, the capture folder exists before the call here. The working directory
// is saved because one test moves it into the temporary tree.
class LocalFiles : public testing::Test {
 protected:
  void SetUp() override {
    tmp_ = test_support::make_temp_dir("corvanel-delete");
    ASSERT_FALSE(tmp_.empty());
    // The relative path test spells this folder name out again, so the two must change together.
    capture_ = tmp_ / "corvanel_snapshots";
    fs::create_directory(capture_);
    old_cwd_ = fs::current_path();
  }
  void TearDown() override {
    // Leave the tree before removing it. Otherwise the process would stay in a deleted folder, and
    // reading the current path in the next SetUp would fail.
    fs::current_path(old_cwd_);
    fs::remove_all(tmp_);
  }

  // With a root of /t/a, "{cap}/x.png" becomes "/t/a/corvanel_snapshots/x.png". Each search starts
  // again at the front of the text, so a value must not contain its own placeholder, or the loop
  // would not end.
  std::string expand(std::string text) const {
    for (auto [key, value] : {std::pair{"{tmp}", tmp_.string()}, {"{cap}", capture_.string()}}) {
      for (auto at = text.find(key); at != std::string::npos; at = text.find(key)) {
        text.replace(at, std::string_view(key).size(), value);
      }
    }
    return text;
  }

  // Missing parent folders are created on the way, so a row need not list them. The ASSERT macros
  // require the void return type, and a failing one leaves this helper only, not the test that
  // called it.
  void make(const Entry& entry) const {
    const fs::path path = expand(entry.path);
    fs::create_directories(path.parent_path());
    switch (entry.make) {
      case Make::kFile:
        std::ofstream(path) << "x";
        break;
      case Make::kDir:
        fs::create_directory(path);
        break;
      case Make::kLink:
        // The target does not have to exist, which is how the dangling link row is built.
        fs::create_symlink(expand(entry.link_target), path);
        break;
      case Make::kFifo:
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
        break;
      case Make::kSocket: {
        // Binding a Unix socket to a path creates the socket file. Closing the descriptor does not
        // remove that file, so it is still there for the delete call to find.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // sun_path is a short fixed array. A size strictly below its length leaves room for the
        // ending zero byte, and a temporary folder with a very long path fails here instead of
        // being cut short.
        ASSERT_LT(path.string().size(), sizeof(address.sun_path)) << path;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0) << path;
        ::close(fd);
        break;
      }
    }
  }

  // A dangling link counts as present because the link itself is examined. With the error code
  // overload a missing path gives not_found without throwing, and other failures count as present.
  static bool present(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
  }

  fs::path tmp_, capture_, old_cwd_;
};

// Joins the fixture with the row type, so SetUp and TearDown run for each row and no row sees the
// files of another.
class DeleteTable : public LocalFiles, public testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteTable, ChecksInOrderAndKeepsWhatItRefuses) {
  const DeleteCase& c = GetParam();
  for (const Entry& entry : c.entries) make(entry);

  const auto result = delete_local_file(expand(c.path), capture_);

  // A wrong outcome prints the text that came back, whichever side it is on. The assertion stops
  // the row here, because the disk checks mean little after the wrong outcome.
  ASSERT_EQ(result.has_value(), c.ok) << (result ? *result : result.error());
  EXPECT_EQ(result ? *result : result.error(), c.text);
  for (const std::string& path : c.kept) EXPECT_TRUE(present(expand(path))) << path;
  for (const std::string& path : c.gone) EXPECT_FALSE(present(expand(path))) << path;
}

// GoogleTest accepts only letters, digits and underscores in these names, so the free text of a
// row goes through case_name. The resulting names must also differ from each other within the
// suite.
INSTANTIATE_TEST_SUITE_P(Cases, DeleteTable, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<DeleteCase>& info) {
                           return test_support::case_name(info.param.name);
                         });

TEST_F(LocalFiles, RelativePathIsTakenFromTheWorkingDirectory) {
  make({Make::kFile, "{cap}/snapshot_c.png"});
  // From here "corvanel_snapshots/snapshot_c.png" names the file that was just made. Without the
  // move the second call would look in the folder the tests were started from.
  fs::current_path(tmp_);
  // The folder markers are looked for in the path as given, so a bare name does not qualify.
  EXPECT_EQ(delete_local_file("snapshot_c.png", capture_).error(),
            "Can only delete files from screenshots or snapshots directory");
  // value_or turns a refusal into a plain text mismatch instead of reading a value that is not
  // there.
  EXPECT_EQ(delete_local_file("corvanel_snapshots/snapshot_c.png", capture_).value_or("refused"),
            "Successfully deleted local file: snapshot_c.png");
  EXPECT_FALSE(present(capture_ / "snapshot_c.png"));
}

TEST_F(LocalFiles, CaptureFolderReachedThroughALinkedFolder) {
  make({Make::kFile, "{cap}/snapshot_d.png"});
  // The linked folder has a name of its own but resolves to the capture folder itself, so the
  // delete must go through and take the real file.
  make({Make::kLink, "{tmp}/corvanel_snapshots_link", "{cap}"});
  EXPECT_EQ(delete_local_file(expand("{tmp}/corvanel_snapshots_link/snapshot_d.png"), capture_)
                .value_or("refused"),
            "Successfully deleted local file: snapshot_d.png");
  EXPECT_FALSE(present(capture_ / "snapshot_d.png"));
}

}  // namespace
}  // namespace corvanel::shell
