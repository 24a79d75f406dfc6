// Every engine output on the labelled fixtures, laid out as a result folder, passes the shared
// contract's own checker (backend/contract, run under Node) — the same one the interface's tests
// use, so the engine and its readers cannot drift apart.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "compare/compare.h"
#include "compare/io/compare_io.h"
#include "support/contract.h"
#include "support/png_header.h"
#include "support/temp_dir.h"

namespace corvanel::compare {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(CompareContract, FixtureResultsPassTheSharedChecker) {
  const std::filesystem::path root =
      std::filesystem::path(CORVANEL_SOURCE_DIR) / "backend/bench/fixtures";
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(root)) {
    if (!entry.is_directory()) continue;
    const auto sizes = nlohmann::json::parse(read_file(entry.path() / "sizes.json"));
    const auto w = sizes["design_width"].get<std::uint32_t>();
    const auto h = sizes["design_height"].get<std::uint32_t>();
    const auto pw = sizes["page_width"].get<std::uint32_t>();
    const auto ph = sizes["page_height"].get<std::uint32_t>();
    auto expected = io::read_design_tree(read_file(entry.path() / "design.json"), w, h);
    auto delivered = io::read_page_properties(read_file(entry.path() / "page.json"), pw, ph);
    ASSERT_TRUE(expected && delivered) << entry.path();
    const auto folder = corvanel::test_support::make_temp_dir("corvanel-compare-contract");
    ASSERT_FALSE(folder.empty());
    for (const auto& file :
         io::result_files(*expected, *delivered, compare_sides(*expected, *delivered))) {
      write(folder / file.name, file.text);
    }
    write(folder / "expected.png", backend::test_support::png_header(w, h));
    write(folder / "delivered.png", backend::test_support::png_header(pw, ph));
    EXPECT_EQ(backend::test_support::result_folder_problems(folder), "") << entry.path();
    // The checker must be able to fail: a delivered image smaller than the boxes is refused.
    // Once is proof enough; each run of the checker starts Node, and the fixtures are many.
    if (checked == 0) {
      write(folder / "delivered.png", backend::test_support::png_header(pw / 4, ph / 4));
      EXPECT_NE(backend::test_support::result_folder_problems(folder), "") << entry.path();
    }
    std::filesystem::remove_all(folder);
    ++checked;
  }
  EXPECT_GE(checked, 3);
}

}  // namespace
}  // namespace corvanel::compare
