#include "base/app_dirs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;

EnvLookup fake_env(std::map<std::string, std::string> values) {
  return [values](const char* name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = test_support::make_temp_dir("corvanel-dirs");
    ASSERT_FALSE(root_.empty());
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST(AppDirs, DefaultsFollowHome) {
  const AppDirs d =
      resolve_app_dirs("com.example.app", "/opt/app", fake_env({{"HOME", "/home/u"}}));
  EXPECT_EQ(d.local_data, "/home/u/.local/share/com.example.app");
  EXPECT_EQ(d.cache, "/home/u/.cache/com.example.app");
  EXPECT_EQ(d.log, "/home/u/.local/state/com.example.app/logs");
  EXPECT_EQ(d.webview_data, "/home/u/.local/share/com.example.app/webview");
  EXPECT_EQ(d.chrome_user_data, "/home/u/.config/google-chrome");
  EXPECT_EQ(d.resources, "/opt/app");
  EXPECT_EQ(d.capture, "/tmp/corvanel_snapshots");
}

TEST(AppDirs, XdgVariablesWinAndRelativeOnesAreIgnored) {
  const AppDirs d = resolve_app_dirs("id", "/x",
                                     fake_env({{"HOME", "/h"},
                                               {"XDG_DATA_HOME", "/d"},
                                               {"XDG_CACHE_HOME", "rel"},
                                               {"XDG_STATE_HOME", "/s"},
                                               {"XDG_CONFIG_HOME", "/c"},
                                               {"TMPDIR", "/t"}}));
  EXPECT_EQ(d.local_data, "/d/id");
  EXPECT_EQ(d.cache, "/h/.cache/id");
  EXPECT_EQ(d.log, "/s/id/logs");
  EXPECT_EQ(d.chrome_user_data, "/c/google-chrome");
  EXPECT_EQ(d.capture, "/t/corvanel_snapshots");
}

TEST(AppDirs, ARelativeProgramFolderIsUnknown) {
  const AppDirs d = resolve_app_dirs("id", "build/src", fake_env({{"HOME", "/h"}}));
  EXPECT_TRUE(d.resources.empty());
  EXPECT_EQ(check_app_dirs(d).error(),
            "cannot determine the application's folder for resources (the program's own folder)");
}

// Start-up refuses when a folder it needs is empty or relative; each case names the folder.
TEST(AppDirs, CheckNamesTheFirstFolderThatIsUnknown) {
  const AppDirs good = resolve_app_dirs("id", "/x", fake_env({{"HOME", "/h"}}));
  ASSERT_TRUE(check_app_dirs(good).has_value());
  struct Case {
    fs::path AppDirs::*folder;
    fs::path value;
    const char* names;
  };
  const Case cases[] = {
      {&AppDirs::local_data, "", "local data"},
      {&AppDirs::local_data, "rel", "local data"},
      {&AppDirs::cache, "", "cache"},
      {&AppDirs::cache, "./c", "cache"},
      {&AppDirs::log, "", "logs"},
      {&AppDirs::resources, "", "resources"},
      {&AppDirs::capture, "snapshots", "captures"},
  };
  for (const Case& c : cases) {
    AppDirs d = good;
    d.*c.folder = c.value;
    const auto checked = check_app_dirs(d);
    ASSERT_FALSE(checked.has_value()) << c.names << " = " << c.value;
    EXPECT_NE(checked.error().find(c.names), std::string::npos) << checked.error();
  }
}

TEST_F(TempDir, CaptureFolderPrefersAnExistingRuntimeDir) {
  const AppDirs d =
      resolve_app_dirs("id", "/x", fake_env({{"HOME", "/h"}, {"XDG_RUNTIME_DIR", root_}}));
  EXPECT_EQ(d.capture, root_ / "corvanel_snapshots");
  const AppDirs missing =
      resolve_app_dirs("id", "/x", fake_env({{"HOME", "/h"}, {"XDG_RUNTIME_DIR", root_ / "gone"}}));
  EXPECT_EQ(missing.capture, "/tmp/corvanel_snapshots");
}

TEST_F(TempDir, EnsureCaptureFolderCreatesPrivateDirectory) {
  AppDirs d;
  d.capture = root_ / "corvanel_snapshots";
  auto made = ensure_capture_folder(d);
  ASSERT_TRUE(made.has_value()) << made.error();
  struct stat st {};
  ASSERT_EQ(::stat(d.capture.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(ensure_capture_folder(d).has_value());  // idempotent
}

// A TMPDIR that does not exist yet: the folders above the capture folder are made too, and a
// failure gives the system's text as its cause beside the whole sentence.
TEST_F(TempDir, CaptureFolderIsMadeWithItsMissingParents) {
  AppDirs d;
  d.capture = root_ / "new" / "tmp" / "corvanel_snapshots";
  const auto made = prepare_capture_folder(d);
  ASSERT_TRUE(made.has_value()) << made.error().text;
  EXPECT_EQ(*made, fs::canonical(d.capture));
  struct stat st {};
  ASSERT_EQ(::stat((root_ / "new" / "tmp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  { std::ofstream(root_ / "plain") << "x"; }
  d.capture = root_ / "plain" / "corvanel_snapshots";
  const auto refused = prepare_capture_folder(d);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().cause, "Not a directory");
  EXPECT_EQ(refused.error().text,
            "Failed to create capture folder " + d.capture.string() + ": Not a directory");
}

TEST_F(TempDir, EnsureCaptureFolderRefusesSymbolicLinkAndFile) {
  fs::create_directory(root_ / "elsewhere");
  fs::create_directory_symlink(root_ / "elsewhere", root_ / "link");
  AppDirs d;
  d.capture = root_ / "link";
  EXPECT_EQ(ensure_capture_folder(d).error(),
            "Capture folder is a symbolic link: " + (root_ / "link").string());
  {
    std::FILE* f = std::fopen((root_ / "file").c_str(), "w");
    std::fclose(f);
  }
  d.capture = root_ / "file";
  EXPECT_EQ(ensure_capture_folder(d).error(),
            "Failed to create capture folder " + (root_ / "file").string() + ": Not a directory");
}

}  // namespace
}  // namespace corvanel
