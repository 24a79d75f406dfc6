// Measures the comparison engine on labelled page pairs: precision and recall of the reported
// differences and of missing and extra elements, time per comparison, and one large page (about
// 5,000 page elements against 2,000 design layers). Times are wall-clock on this machine; the
// reference is the time to parse the same input files, measured in the same run.
// --result-folder writes the large page's comparison as the backend stores it (the six result
// files and both images) into DIR, for benchmarks of what reads a result folder.
// COMPARE_BENCH_SHOW_WRONG=1 lists every wrong and every missed finding on stderr;
// COMPARE_BENCH_DUMP=<pair name> prints that pair's nodes, pairs and differences.
//
//   compare_bench [--pairs N] [--seed S] [--fixtures DIR] [--write DIR] [--no-large] [--verbose]
//                 [--result-folder DIR]
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "compare/compare.h"
#include "compare/io/compare_io.h"
#include "page_pairs.h"
#include "result_images.h"
#include "scoring.h"

namespace {

using namespace corvanel::compare;
using Clock = std::chrono::steady_clock;

// steady_clock is never set back, so a span cannot turn negative when the system time changes; the
// result keeps fractions of a millisecond.
double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Creates the folders above the path first, since an output stream does not make them. Binary mode
// keeps the bytes as given, which the PNG files need. An existing file is replaced.
void write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Every node of both sides with its counterpart and differences, for finding why one pair is
// scored as it is (COMPARE_BENCH_DUMP=<pair name>).
void dump_pair(const Side& expected, const Side& delivered, const Result& result) {
  // -1 stands for no counterpart. The matches are turned into one lookup per side here, so both
  // loops below can walk the nodes in index order, unmatched ones included.
  std::vector<int> match_of_expected(expected.nodes.size(), -1);
  std::vector<int> expected_of_delivered(delivered.nodes.size(), -1);
  for (std::size_t m = 0; m < result.matches.size(); ++m) {
    match_of_expected[static_cast<std::size_t>(result.matches[m].expected)] = static_cast<int>(m);
    expected_of_delivered[static_cast<std::size_t>(result.matches[m].delivered)] =
        result.matches[m].expected;
  }
  // Prints one node without ending the line; the caller adds the counterpart and the newline. The
  // element name falls back to the HTML name, and the text is cut to 30 bytes.
  const auto line = [](const char* side, std::size_t i, const Node& n) {
    std::fprintf(stderr, "%s%zu %s kind=%d visual=%d parent=%d [%g,%g %gx%g] %s %s \"%s\"", side,
                 i, n.id.c_str(), static_cast<int>(n.kind), n.visual ? 1 : 0, n.parent, n.box.x,
                 n.box.y, n.box.width, n.box.height, n.type.c_str(),
                 (n.element_name.empty() ? n.html_name : n.element_name).c_str(),
                 n.text.substr(0, 30).c_str());
    for (const auto& source : n.sources) std::fprintf(stderr, " {%s}", source.c_str());
  };
  for (std::size_t i = 0; i < expected.nodes.size(); ++i) {
    line("E", i, expected.nodes[i]);
    const int m = match_of_expected[i];
    // A node without a match has no differences to list, and its -1 must not reach the index into
    // matches below.
    if (m < 0) {
      std::fprintf(stderr, "  -> none\n");
      continue;
    }
    const Match& match = result.matches[static_cast<std::size_t>(m)];
    std::fprintf(stderr, "  -> D%d (score %.2f, drift %.1f,%.1f)\n", match.delivered, match.score,
                 match.offset_x, match.offset_y);
    for (const PropertyDiff& diff : match.diffs) {
      std::fprintf(stderr, "    diff %s: %s -> %s\n", diff.css_property.c_str(),
                   diff.expected.c_str(), diff.delivered.c_str());
    }
  }
  for (std::size_t i = 0; i < delivered.nodes.size(); ++i) {
    line("D", i, delivered.nodes[i]);
    std::fprintf(stderr, "  -> E%d\n", expected_of_delivered[i]);
  }
}

// What one comparison yields: its score, the time of three phases in milliseconds and the node
// counts after reading. Scoring and dumping lie outside the three times.
struct Run {
  bench::Score score;
  double read_ms = 0;
  double engine_ms = 0;
  double write_ms = 0;
  std::size_t expected_nodes = 0;
  std::size_t delivered_nodes = 0;
};

// Reads both sides, compares them, builds the result files and scores the outcome, in that order.
// The clock is restarted before each timed phase, so the checks and the scoring do not leak into
// the numbers.
Run run_pair(const bench::PagePair& pair) {
  Run run;
  auto start = Clock::now();
  auto expected = io::read_design_tree(pair.design_json, pair.design_width, pair.design_height);
  auto delivered = io::read_page_properties(pair.page_json, pair.page_width, pair.page_height);
  run.read_ms = ms_since(start);
  // One unreadable input ends the whole benchmark with exit code 1; totals over fewer pairs would
  // not compare with those of other runs.
  if (!expected || !delivered) {
    std::fprintf(stderr, "%s: %s\n", pair.name.c_str(),
                 !expected ? expected.error().c_str() : delivered.error().c_str());
    std::exit(1);
  }
  start = Clock::now();
  const Result result = compare_sides(*expected, *delivered);
  run.engine_ms = ms_since(start);
  start = Clock::now();
  // The texts are built in memory and not saved, so write_ms holds the cost of producing the
  // files, not that of the disk.
  const auto files = io::result_files(*expected, *delivered, result);
  run.write_ms = ms_since(start);
  run.score = bench::score_result(pair, *expected, *delivered, result);
  // The variable must equal the whole pair name, such as pair-1003 for seed 1003. The dump comes
  // after the timed phases, so it does not distort them.
  if (const char* name = std::getenv("COMPARE_BENCH_DUMP"); name != nullptr && pair.name == name) {
    dump_pair(*expected, *delivered, result);
  }
  run.expected_nodes = expected->nodes.size();
  run.delivered_nodes = delivered->nodes.size();
  return run;
}

// Writes the four files load_fixture reads back, so file names and keys must change in both
// places. The sizes get their own file because the readers take width and height as arguments
// besides the JSON.
void save_fixture(const bench::PagePair& pair, const std::filesystem::path& dir) {
  write_file(dir / "design.json", pair.design_json);
  write_file(dir / "page.json", pair.page_json);
  write_file(dir / "sizes.json", nlohmann::json{{"design_width", pair.design_width},
                                                {"design_height", pair.design_height},
                                                {"page_width", pair.page_width},
                                                {"page_height", pair.page_height}}
                                     .dump(1));
  write_file(dir / "truth.json", bench::truth_to_json(pair.truth));
}

// The folder the compare route stores: the engine's result files, then the two images.
bool write_result_folder(const bench::PagePair& pair, const std::filesystem::path& dir) {
  // Reads and compares the pair afresh, because run_pair hands back the score and the times but
  // neither the sides nor the result.
  auto expected = io::read_design_tree(pair.design_json, pair.design_width, pair.design_height);
  auto delivered = io::read_page_properties(pair.page_json, pair.page_width, pair.page_height);
  if (!expected || !delivered) return false;
  const Result result = compare_sides(*expected, *delivered);
  for (const auto& file : io::result_files(*expected, *delivered, result)) {
    write_file(dir / file.name, file.text);
  }
  const std::string expected_png = bench::paint_side_png(*expected);
  const std::string delivered_png = bench::paint_side_png(*delivered);
  // An empty image counts as a failure. The engine's files are already in the folder by then, so a
  // false return can leave the folder partly filled.
  if (expected_png.empty() || delivered_png.empty()) return false;
  write_file(dir / "expected.png", expected_png);
  write_file(dir / "delivered.png", delivered_png);
  return true;
}

// Counts a DOM subtree by recursion. Text nodes give 0 and end their branch, so a paragraph
// holding one text and one strong element counts as 2: itself and the strong.
int count_elements(const nlohmann::json& node) {
  if (!node.is_object() || node.value("type", "") != "element") return 0;
  int count = 1;
  if (node.contains("children")) {
    for (const auto& child : node["children"]) count += count_elements(child);
  }
  return count;
}

// Unlike count_elements it checks no type: each JSON object in the tree is a layer, the given node
// included. An icon frame with its two vectors counts as 3.
int count_layers(const nlohmann::json& node) {
  if (!node.is_object()) return 0;
  int count = 1;
  if (node.contains("children")) {
    for (const auto& child : node["children"]) count += count_layers(child);
  }
  return count;
}

void print_tally(const char* what, const bench::Tally& t) {
  std::printf("  %-24s precision %.3f (%d right, %d wrong)  recall %.3f (%d of %d)\n", what,
              t.precision(), t.true_positive, t.false_positive, t.recall(), t.found, t.truth);
}

// Takes a copy, so sorting leaves the caller's list alone. With an even count it returns the upper
// of the two middle values: for 20 times that is index 10, the 11th smallest. An empty list gives
// 0, which main checks for before it divides.
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int pairs = 20;
  std::uint32_t seed = 1000;
  std::string fixtures;
  std::string write_dir;
  std::string result_folder;
  bool large = true;
  bool verbose = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Steps i past the value so that the loop does not take it for an option. An option standing
    // last gets an empty string, which for the folder options is the same as leaving them out.
    const auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (arg == "--pairs") {
      pairs = std::stoi(value());
    } else if (arg == "--seed") {
      seed = static_cast<std::uint32_t>(std::stoul(value()));
    } else if (arg == "--fixtures") {
      fixtures = value();
    } else if (arg == "--write") {
      write_dir = value();
    } else if (arg == "--result-folder") {
      result_folder = value();
    } else if (arg == "--no-large") {
      large = false;
    } else if (arg == "--verbose") {
      verbose = true;
    } else {
      std::fprintf(stderr,
                   "usage: compare_bench [--pairs N] [--seed S] [--fixtures DIR] "
                   "[--write DIR] [--no-large] [--verbose] [--result-folder DIR]\n");
      return 2;
    }
  }

  std::vector<bench::PagePair> set;
  // Fixtures are added to the generated pairs, not used in place of them; --pairs 0 leaves just
  // the fixtures in the set.
  if (!fixtures.empty()) {
    std::vector<std::filesystem::path> dirs;
    for (const auto& entry : std::filesystem::directory_iterator(fixtures)) {
      if (entry.is_directory()) dirs.push_back(entry.path());
    }
    // Directory iteration has no set order; sorting keeps the verbose lines in the same order from
    // run to run.
    std::sort(dirs.begin(), dirs.end());
    for (const auto& dir : dirs) set.push_back(bench::load_fixture(dir));
  }
  for (int i = 0; i < pairs; ++i) {
    bench::PairOptions options;
    // The seed alone fixes a pair's shape, so one pair can be made again with --seed and --pairs
    // 1. Sections run from 3 to 7 and plants from 9 to 15: seed 1000 gives 3 + 0 = 3 sections and
    // 9 + 6 = 15 plants.
    options.seed = seed + static_cast<std::uint32_t>(i);
    options.sections = 3 + static_cast<int>(options.seed % 5);
    options.plants = 9 + static_cast<int>(options.seed % 7);
    set.push_back(bench::make_page_pair(options));
  }
  if (!write_dir.empty()) {
    for (const auto& pair : set) save_fixture(pair, std::filesystem::path(write_dir) / pair.name);
    std::printf("wrote %zu fixtures to %s\n", set.size(), write_dir.c_str());
  }

  bench::Score total;
  std::vector<double> per_comparison;
  std::vector<double> read_times;
  std::map<std::string, int> kinds;
  for (const auto& pair : set) {
    const Run run = run_pair(pair);
    total.add(run.score);
    per_comparison.push_back(run.read_ms + run.engine_ms + run.write_ms);
    read_times.push_back(run.read_ms);
    for (const auto& [kind, count] : pair.truth.planted_kinds) kinds[kind] += count;
    if (verbose) {
      std::printf(
          "%s: %zu design / %zu page nodes, pairs %d/%d, diffs P %.2f R %.2f, "
          "missing P %.2f R %.2f, extra P %.2f R %.2f, %.1f ms\n",
          pair.name.c_str(), run.expected_nodes, run.delivered_nodes, run.score.right_pairs,
          run.score.pairs, run.score.diffs.precision(), run.score.diffs.recall(),
          run.score.missing.precision(), run.score.missing.recall(), run.score.extra.precision(),
          run.score.extra.recall(), run.read_ms + run.engine_ms + run.write_ms);
    }
  }
  std::printf("labelled pairs: %zu (planted:", set.size());
  for (const auto& [kind, count] : kinds) std::printf(" %s %d", kind.c_str(), count);
  std::printf(")\n");
  print_tally("property differences", total.diffs);
  print_tally("missing elements", total.missing);
  print_tally("extra elements", total.extra);
  bench::Tally elements = total.missing;
  elements.add(total.extra);
  print_tally("missing + extra", elements);
  std::printf("  identical pairs reported clean: %d of %d\n", total.identical_clean,
              total.identical);
  std::printf("  by kind:\n");
  for (const auto& [kind, tally] : total.by_kind) print_tally(("  " + kind).c_str(), tally);
  std::printf("  by construct:\n");
  for (const auto& [construct, tally] : total.by_construct) {
    print_tally(("  " + construct).c_str(), tally);
  }
  std::printf("  pairs right: %d of %d (%.3f)\n", total.right_pairs, total.pairs,
              total.pairs ? static_cast<double>(total.right_pairs) / total.pairs : 1.0);
  std::printf(
      "  time per comparison (read + compare + write): median %.2f ms; reading alone "
      "median %.2f ms (ratio %.2f)\n",
      median(per_comparison), median(read_times),
      median(read_times) > 0 ? median(per_comparison) / median(read_times) : 0.0);

  // The result folder is made from the large pair, so --result-folder runs this part even together
  // with --no-large.
  if (large || !result_folder.empty()) {
    // Sections are added until the design holds about 2,000 layers, then framework wrappers
    // around the page's leaves until the page holds at least 5,000 elements.
    bench::PairOptions options;
    options.seed = 77;
    options.plants = 40;
    bench::PagePair pair;
    int elements_count = 0;
    int layers = 0;
    // Each round generates the pair anew from the same seed with two more sections. Layers are
    // counted in the finished JSON because blocks and layers differ in number: a button is one
    // block but two layers.
    for (options.sections = 8;; options.sections += 2) {
      pair = bench::make_page_pair(options);
      layers = count_layers(nlohmann::json::parse(pair.design_json)["nodes"]["1:1"]["document"]);
      if (layers >= 2000) break;
    }
    // Wrappers touch the page alone and draw no random number, so the design and its layer count
    // stay as found above. The loop stops at seven wrappers per leaf, even if the page is still
    // below 5,000 elements.
    for (options.leaf_wrappers = 0; options.leaf_wrappers < 8; ++options.leaf_wrappers) {
      pair = bench::make_page_pair(options);
      elements_count = count_elements(nlohmann::json::parse(pair.page_json)["domTree"]);
      if (elements_count >= 5000) break;
    }
    // The reference time: a plain JSON parse of the same two texts, with no conversion into nodes.
    auto start = Clock::now();
    const auto parsed_design = nlohmann::json::parse(pair.design_json);
    const auto parsed_page = nlohmann::json::parse(pair.page_json);
    const double parse_ms = ms_since(start);
    if (parsed_design.is_discarded() || parsed_page.is_discarded()) return 1;
    std::vector<double> engine;
    Run run;
    for (int i = 0; i < 3; ++i) {
      // Three runs steady the engine time by its median. The read and write times and the score
      // printed below come from the last run.
      run = run_pair(pair);
      engine.push_back(run.engine_ms);
    }
    std::printf("large page: %d page elements, %d design layers (%zu / %zu after folding)\n",
                elements_count, layers, run.delivered_nodes, run.expected_nodes);
    std::printf(
        "  engine median %.1f ms; read %.1f ms; write %.1f ms; total %.1f ms; "
        "JSON parse alone %.1f ms (engine/parse ratio %.2f)\n",
        median(engine), run.read_ms, run.write_ms, run.read_ms + median(engine) + run.write_ms,
        parse_ms, parse_ms > 0 ? median(engine) / parse_ms : 0.0);
    print_tally("  property differences", run.score.diffs);
    print_tally("  missing + extra", [&] {
      bench::Tally t = run.score.missing;
      t.add(run.score.extra);
      return t;
    }());
    if (!result_folder.empty()) {
      if (!write_result_folder(pair, result_folder)) {
        std::fprintf(stderr, "the result folder could not be written to %s\n",
                     result_folder.c_str());
        return 1;
      }
      std::printf("  result folder: %s (%.0f x %.0f design, %.0f x %.0f page)\n",
                  result_folder.c_str(), pair.design_width, pair.design_height, pair.page_width,
                  pair.page_height);
    }
  }
  return 0;
}
