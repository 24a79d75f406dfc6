/*
 * Hands a JSON value or a result folder to the Node contract checker through a shell command and
 * returns what it prints as the problems. Both public functions prepare the arguments, and one
 * shared helper runs the command and judges its exit status.
 */
#include "support/contract.h"

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "support/temp_dir.h"

namespace corvanel::backend::test_support {
namespace {

// Paths here come from the test itself (its temp folder and the source tree), quoted for the
// shell with single quotes.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      // A single quote cannot be escaped inside single quotes, so this closes the string, adds \'
      // and opens it again: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string run_checker(const std::string& arguments) {
  const std::string command =
      quoted(CORVANEL_NODE_EXECUTABLE) + " " +
      quoted(std::string(CORVANEL_SOURCE_DIR) + "/backend/contract/check.mjs") + " " + arguments +
      " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run the contract checker");
  std::string output;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  const int status = ::pclose(pipe);
  // Only a normal exit with status 0 is a pass, and its output is dropped; death by a signal
  // counts as a failure.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  return output.empty() ? "the contract checker failed without output" : output;
}

}  // namespace

std::string contract_problems(const std::string& schema, const Json& value) {
  const auto folder = corvanel::test_support::make_temp_dir("corvanel-contract");
  if (folder.empty()) throw std::runtime_error("cannot make a temp folder");
  const auto file = folder / "value.json";
  // The unnamed stream is destroyed at the end of this statement, so the value is on disk before
  // the checker opens it.
  std::ofstream(file) << value.dump();
  std::string problems = run_checker("schema " + quoted(schema) + " " + quoted(file.string()));
  std::filesystem::remove_all(folder);
  return problems;
}

std::string result_folder_problems(const std::filesystem::path& folder) {
  return run_checker("results " + quoted(folder.string()));
}

}  // namespace corvanel::backend::test_support
