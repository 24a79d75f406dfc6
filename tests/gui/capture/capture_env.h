// What every capture test process shares: a private home with its own XDG folders, set before
// GTK starts, and the capture web context pointed at a data folder inside it.
#pragma once

#include <filesystem>
#include <string>

namespace corvanel::capture_test {

// The process's private root; HOME and XDG_*_HOME are folders inside it.
const std::filesystem::path& test_root();
// Where the capture web context keeps its data (shared with a child process when asked).
const std::filesystem::path& web_data_folder();
// Path of this test executable, for tests that start a second process.
const std::filesystem::path& self_executable();

}  // namespace corvanel::capture_test
