// Opening links through a fake desktop handler placed first on PATH. The fake records its
// arguments and then blocks until the test releases it, so a call that waited for the handler
// would be seen to have waited without measuring any time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "plugins/plugins.h"
#include "shell/shell.h"
#include "support/temp_dir.h"

namespace corvanel::shell {
namespace {

namespace fs = std::filesystem;

class ShellOpen : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = test_support::make_temp_dir("corvanel-open");
    ASSERT_FALSE(dir_.empty());
    fs::create_directory(dir_ / "bin");
    ASSERT_EQ(::mkfifo((dir_ / "release").c_str(), 0600), 0);
    const char* path = std::getenv("PATH");
    old_path_ = path != nullptr ? path : "";
    ::setenv("PATH", (dir_ / "bin").c_str(), 1);
  }

  void TearDown() override {
    ::setenv("PATH", old_path_.c_str(), 1);
    if (fs::exists(dir_ / "args")) release_handler();
    fs::remove_all(dir_);
  }

  // A handler that writes its arguments NUL-separated, then waits (at most a minute) for the
  // test to open the release pipe, then marks itself done.
  void install_fake(const std::string& name) {
    const fs::path script = dir_ / "bin" / name;
    std::ofstream(script) << "#!/bin/sh\n"
                          << "PATH=/usr/bin:/bin\n"
                          << "d='" << dir_.string() << "'\n"
                          << "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$d/args.tmp\"\n"
                          << "mv \"$d/args.tmp\" \"$d/args\"\n"
                          << "timeout 60 sh -c \"read x < '$d/release'\"\n"
                          << "touch \"$d/done\"\n";
    fs::permissions(script, fs::perms::owner_all);
  }

  // Opening the pipe succeeds only once the handler is reading it; closing it ends its wait.
  void release_handler() const {
    for (int i = 0; i < 600 && !fs::exists(dir_ / "done"); ++i) {
      const int fd = ::open((dir_ / "release").c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        ::close(fd);
        wait_for(dir_ / "done");
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  // Polls for a file that the handler writes; gives up after a generous minute.
  static bool wait_for(const fs::path& path) {
    for (int i = 0; i < 600; ++i) {
      if (fs::exists(path)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  std::vector<std::string> recorded_args() const {
    std::ifstream in(dir_ / "args", std::ios::binary);
    std::vector<std::string> args;
    for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
    return args;
  }

  fs::path dir_;
  std::string old_path_;
};

TEST_F(ShellOpen, HandsTheUrlOverUnchangedAndDoesNotWait) {
  install_fake("xdg-open");
  const std::string url =
      "https://example.test/a b?q=$(touch " + dir_.string() + "/pwned);x&y=`id`|z#frag";

  const auto result = shell_open(url);

  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_FALSE(fs::exists(dir_ / "done")) << "returned only after the handler finished";
  ASSERT_TRUE(wait_for(dir_ / "args"));
  EXPECT_EQ(recorded_args(), std::vector<std::string>{url});
  EXPECT_FALSE(fs::exists(dir_ / "pwned"));
}

TEST_F(ShellOpen, FallsBackToGioOpen) {
  install_fake("gio");
  ASSERT_TRUE(shell_open("http://example.test/").has_value());
  ASSERT_TRUE(wait_for(dir_ / "args"));
  EXPECT_EQ(recorded_args(), (std::vector<std::string>{"open", "http://example.test/"}));
}

TEST_F(ShellOpen, WithoutAnyHandlerFailsWithTheSystemText) {
  const auto result = shell_open("https://example.test/");
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().find("gio"), std::string::npos) << result.error();
}

TEST_F(ShellOpen, RefusesEverythingButWebLinks) {
  install_fake("xdg-open");
  install_fake("gio");
  for (const char* target :
       {"file:///etc/passwd", "javascript:alert(1)", "/etc/passwd", "", "not a url",
        "mailto:someone@example.test", " https://example.test/", "https://example.test/\n",
        "https://exa\tmple.test/", "dovirovaziv://auth/callback"}) {
    const auto result = shell_open(target);
    ASSERT_FALSE(result.has_value()) << target;
    EXPECT_EQ(result.error(), "Only http and https links can be opened") << target;
  }
  EXPECT_FALSE(fs::exists(dir_ / "args"));
}

// The plug-in's default launcher goes through the same handler; only its target rule and its
// failure text are its own.
TEST_F(ShellOpen, ThePlugInLauncherUsesTheSameHandler) {
  const auto missing = plugins::launch_default_handler("tel:123");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().starts_with("failed to open tel:123: ")) << missing.error();

  install_fake("xdg-open");
  ASSERT_TRUE(plugins::launch_default_handler("mailto:someone@example.test").has_value());
  ASSERT_TRUE(wait_for(dir_ / "args"));
  EXPECT_EQ(recorded_args(), std::vector<std::string>{"mailto:someone@example.test"});
}

}  // namespace
}  // namespace corvanel::shell
