// The browser-profile helpers over a fake user-data tree in a private folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "capture/internal/quoted.h"
#include "support/temp_dir.h"

namespace corvanel::capture {
namespace {

namespace fs = std::filesystem;

// Gives each test its own root and a default folder path inside it. The path is only set, not
// created, so a test that wants a browser folder calls make_user_data first, and one that changes
// default_dir must do so before that call.
class ChromeProfiles : public testing::Test {
 protected:
  void SetUp() override {
    root_ = test_support::make_temp_dir("corvanel-chrome");
    ASSERT_FALSE(root_.empty());
    chrome_.default_dir = root_ / ".config/google-chrome";
  }
  void TearDown() override { fs::remove_all(root_); }

  // A user-data folder with "Local State" and the given profile folders, each with Preferences.
  void make_user_data(const std::vector<std::string>& profiles) {
    fs::create_directories(chrome_.default_dir);
    touch(chrome_.default_dir / "Local State");
    for (const std::string& name : profiles) {
      // The folder must come first: an ofstream does not create folders and would fail without a
      // word.
      fs::create_directories(chrome_.default_dir / name);
      touch(chrome_.default_dir / name / "Preferences");
    }
  }
  // The temporary stream closes at the end of the statement, so the file is complete when this
  // returns.
  static void touch(const fs::path& file) { std::ofstream(file) << "{}"; }

  // Reads default_dir at the time of the call, so it follows a test that changes the path.
  std::string quoted_dir() const { return quoted_form(chrome_.default_dir.string()); }

  fs::path root_;
  ChromeUserData chrome_;
};

// An empty default path stands for the unknown home. Setting the override rescues the effective
// folder alone; the access check goes on looking at the default one.
TEST_F(ChromeProfiles, UnknownHomeFailsBothUnlessTheVariableIsSet) {
  chrome_.default_dir.clear();
  EXPECT_EQ(get_chrome_user_data_dir(chrome_), std::nullopt);
  EXPECT_EQ(check_chrome_profile_access(chrome_).error(),
            "Chrome User Data directory not found for this platform");
  EXPECT_EQ(get_effective_chrome_user_data_dir(chrome_).error(),
            "Chrome user-data-dir could not be determined");

  chrome_.override_dir = "/opt/chrome-data";
  EXPECT_EQ(get_effective_chrome_user_data_dir(chrome_).value(), "/opt/chrome-data");
  EXPECT_EQ(check_chrome_profile_access(chrome_).error(),
            "Chrome User Data directory not found for this platform");
}

// Here the path is known but nothing exists there, and the answers are the same as for an unknown
// home.
TEST_F(ChromeProfiles, MissingDefaultFolder) {
  EXPECT_EQ(get_chrome_user_data_dir(chrome_), std::nullopt);
  EXPECT_EQ(check_chrome_profile_access(chrome_).error(),
            "Chrome User Data directory not found for this platform");
  EXPECT_EQ(get_effective_chrome_user_data_dir(chrome_).error(),
            "Chrome user-data-dir could not be determined");
}

TEST_F(ChromeProfiles, TheVariableIsAnsweredUncheckedAndOnlyByTheEffectiveCommand) {
  make_user_data({"Default"});
  // Never created, so getting it back shows that the override is not looked up on disk.
  const std::string missing = (root_ / "no such folder").string();
  chrome_.override_dir = missing;
  EXPECT_EQ(get_effective_chrome_user_data_dir(chrome_).value(), missing);
  // The override is still set, yet the report names the default folder and its profile.
  EXPECT_EQ(check_chrome_profile_access(chrome_).value(),
            "✅ Chrome User Data accessible at: " + quoted_dir() +
                "\n\n📁 Found 1 profile(s): [\"Default\"]");

  // A value that is not valid UTF-8 counts as unset.
  chrome_.override_dir = "/opt/bad\xff";
  // The byte 0xff cannot occur in UTF-8, so the answer falls back to the default folder, just as
  // after the reset below.
  EXPECT_EQ(get_effective_chrome_user_data_dir(chrome_).value(), chrome_.default_dir.string());
  chrome_.override_dir.reset();
  EXPECT_EQ(get_effective_chrome_user_data_dir(chrome_).value(), chrome_.default_dir.string());
}

TEST_F(ChromeProfiles, NoLocalStateFailsEvenWithProfiles) {
  make_user_data({"Default", "Profile 1"});
  fs::remove(chrome_.default_dir / "Local State");
  EXPECT_EQ(check_chrome_profile_access(chrome_).error(),
            "Chrome Local State file not found at: " +
                quoted_form((chrome_.default_dir / "Local State").string()));
  // The effective folder does not need Local State.
  EXPECT_EQ(get_effective_chrome_user_data_dir(chrome_).value(), chrome_.default_dir.string());
}

TEST_F(ChromeProfiles, OnlyDefaultAndProfileFoldersWithPreferencesCount) {
  // The bare name "Profile", without a number, counts and is the one expected in the report. Each
  // entry added below misses one condition: the Preferences file, being a folder, or the name.
  make_user_data({"Profile"});
  fs::create_directories(chrome_.default_dir / "Profile 2");  // no Preferences
  touch(chrome_.default_dir / "Profile 3");                   // a file
  // The name contains "Profile" but does not begin with it, and the same goes for "Guest Profile";
  // their Preferences files leave the name as the sole reason to skip them.
  fs::create_directories(chrome_.default_dir / "System Profile");
  touch(chrome_.default_dir / "System Profile" / "Preferences");
  fs::create_directories(chrome_.default_dir / "default");  // letter case matters
  touch(chrome_.default_dir / "default" / "Preferences");
  fs::create_directories(chrome_.default_dir / "Guest Profile");
  touch(chrome_.default_dir / "Guest Profile" / "Preferences");
  EXPECT_EQ(check_chrome_profile_access(chrome_).value(),
            "✅ Chrome User Data accessible at: " + quoted_dir() +
                "\n\n📁 Found 1 profile(s): [\"Profile\"]");
}

TEST_F(ChromeProfiles, NoProfilesGiveAnEmptyList) {
  // Local State is still written, so the check gets as far as listing and succeeds with a count of
  // 0.
  make_user_data({});
  EXPECT_EQ(check_chrome_profile_access(chrome_).value(),
            "✅ Chrome User Data accessible at: " + quoted_dir() + "\n\n📁 Found 0 profile(s): []");
}

// The order of a directory listing is unspecified, so the expected one is read from the same
// unchanged folder instead of being written down.
TEST_F(ChromeProfiles, ProfilesAreListedInTheFileSystemsOrder) {
  make_user_data({"Profile 1", "Default", "Profile 10", "Profile 2"});
  std::vector<std::string> expected;
  for (const fs::directory_entry& e : fs::directory_iterator(chrome_.default_dir)) {
    // Skips the Local State file, which leaves the four profile folders.
    if (e.is_directory()) expected.push_back(e.path().filename().string());
  }
  ASSERT_EQ(expected.size(), 4u);
  std::string list = "[";
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Puts the separator before every name but the first, as in ["Default", "Profile 1"].
    list += (i > 0 ? ", \"" : "\"") + expected[i] + "\"";
  }
  list += "]";
  const std::string report = check_chrome_profile_access(chrome_).value();
  // Compares what follows the blank line. Without a blank line, npos + 2 wraps round to 1, and the
  // comparison fails instead of substr throwing on a huge offset.
  EXPECT_EQ(report.substr(report.find("\n\n") + 2), "📁 Found 4 profile(s): " + list);
}

TEST_F(ChromeProfiles, PathsAndNamesAreQuoted) {
  // Quotes and backslashes are ordinary characters in a Linux file name, so this folder can really
  // be created.
  chrome_.default_dir = root_ / "home \"q\" back\\slash/.config/google-chrome";
  make_user_data({"Profile \"x\""});
  const std::string dir_text = chrome_.default_dir.string();
  std::string escaped;
  // Escaped by hand, not with quoted_form, so the expected text does not depend on the function
  // being tested.
  for (char c : dir_text) {
    if (c == '"' || c == '\\') escaped += '\\';
    escaped += c;
  }
  EXPECT_EQ(check_chrome_profile_access(chrome_).value(),
            "✅ Chrome User Data accessible at: \"" + escaped +
                "\"\n\n📁 Found 1 profile(s): [\"Profile \\\"x\\\"\"]");
  // The effective command answers the path itself, not its quoted form.
  EXPECT_EQ(get_effective_chrome_user_data_dir(chrome_).value(), dir_text);
}

TEST(QuotedForm, EscapesQuotesBackslashesAndControls) {
  const struct {
    std::string text;
    std::string quoted;
  } cases[] = {
      {"", R"("")"},
      {"/home/ann/.config", R"("/home/ann/.config")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"l1\nl2\tt\rr", R"("l1\nl2\tt\rr")"},
      {std::string("nul\0x", 5), R"("nul\0x")"},
      {"\x1b[0m\x7f", R"("\u{1b}[0m\u{7f}")"},
      {"\xC2\x85", R"("\u{85}")"},
      {"Ünïcødé 日本", R"("Ünïcødé 日本")"},
      {"bad\xff", "\"bad\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quoted_form(c.text), c.quoted);
  EXPECT_EQ(quoted_form_list({}), "[]");
  EXPECT_EQ(quoted_form_list({"Default", "Profile 1"}), R"(["Default", "Profile 1"])");
}

}  // namespace
}  // namespace corvanel::capture
