// Capture benchmark: the capture component's time per page, split into its steps, beside the
// engine floor program run on the same pages in the same run, as a ratio.
//
//   capture_bench --floor <capture-floor executable> --pages <folder of generated pages>
//                 [--rounds N] [--out <folder>]
//
// The component's time is counted without the waits its chain prescribes (2.0 s after the load,
// 1.0 s after readiness, the height script's own 1.5 + 0.5 s, 0.5 s after the resize), so it
// compares the work done with the least work a full-page capture can do. Run it under a display
// (scripts/with-display). Figures are medians over the rounds.
#include <gtk/gtk.h>
#include <httplib.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture.h"
#include "private_home.h"
#include "timing.h"

namespace {

namespace fs = std::filesystem;
using corvanel::bench::median;
using corvanel::bench::now_ms;
using corvanel::capture::Phase;

// These names are used three times: as file names (name.html) in the pages folder, as image names,
// and as keys that match the floor's figures to the component's.
const std::vector<std::string> kPages = {"landing", "article", "grid", "images", "form"};

// Waits the chain prescribes, in ms, taken out of the component's figures.
constexpr double kAfterLoadWait = 2000;
constexpr double kAfterReadinessWait = 1000;
// The height script's 1.5 s and 0.5 s together. They pass inside the height step, so they are
// subtracted from it.
constexpr double kHeightScriptWaits = 2000;
constexpr double kAfterResizeWait = 500;

// One capture's time by step, in ms; total() leaves out the waits.
struct Steps {
  double load = 0, readiness = 0, height = 0, resize = 0, snapshot = 0, png = 0, finish = 0;
  double total() const { return load + readiness + height + resize + snapshot + png + finish; }
  double waits = 0;  // the prescribed waits, for the record
};

// Captures one page with a fresh handle and turns the times of its phases into steps. Gives
// nothing when the capture fails.
std::optional<Steps> component_capture(const std::string& url, const fs::path& out) {
  std::map<Phase, double> at;
  corvanel::capture::CaptureOptions options;
  // The callback writes to a local map, so the handle must be destroyed before this function
  // returns; both ways out do so.
  options.on_phase = [&at](Phase phase) { at[phase] = now_ms(); };
  WebViewCaptureHandle* handle = corvanel::capture::create_capture(options);
  bool ok = false;
  const char* error = nullptr;
  const double started = now_ms();
  // The call returns when the capture is over, so the clock readings around it span the whole job.
  webview_capture_url(handle, url.c_str(), out.c_str(), 1512, 982, false, &ok, &error);
  const double returned = now_ms();
  if (!ok) {
    // The error is printed while the handle still exists, in case the text belongs to it.
    std::fprintf(stderr, "capture of %s failed: %s\n", url.c_str(), error ? error : "");
    webview_capture_destroy(handle);
    return std::nullopt;
  }
  webview_capture_destroy(handle);
  Steps s;
  // Reading a phase that was not reported would give 0 and a senseless difference, so the steps
  // are worked out only after a successful capture.
  s.load = at[Phase::kLoaded] - started;
  s.readiness = at[Phase::kReadinessDone] - at[Phase::kReadinessStarted];
  s.height = at[Phase::kHeightDone] - at[Phase::kHeightStarted] - kHeightScriptWaits;
  // The resize itself plus the settling time beyond the fixed wait: started at 0, applied at 40
  // and settled at 560 gives 40 + (520 - 500) = 60 ms.
  s.resize = (at[Phase::kResizeApplied] - at[Phase::kResizeStarted]) +
             (at[Phase::kViewportSettled] - at[Phase::kResizeApplied] - kAfterResizeWait);
  s.snapshot = at[Phase::kSnapshotDone] - at[Phase::kSnapshotStarted];
  s.png = at[Phase::kWritten] - at[Phase::kSnapshotDone];
  s.finish = returned - at[Phase::kWritten];
  // The first two waits are measured between phases; the other two are the fixed amounts
  // subtracted above.
  s.waits = (at[Phase::kReadinessStarted] - at[Phase::kLoaded]) +
            (at[Phase::kHeightStarted] - at[Phase::kReadinessDone]) + kHeightScriptWaits +
            kAfterResizeWait;
  return s;
}

// The floor program's own figures. It has no readiness or finish step, and its total is the one it
// reports, not a sum made here.
struct FloorSteps {
  double load = 0, height = 0, resize = 0, snapshot = 0, png = 0, total = 0;
};

double field(const std::string& line, const std::string& key) {
  // The space in front keeps a key from matching the end of a longer one. A missing key counts as
  // 0.
  const auto at = line.find(" " + key + "=");
  if (at == std::string::npos) return 0;
  // Skips the space, the key and the equals sign: for " snap_ms=12.5" that is 7 + 2 = 9
  // characters. Parsing stops at the next space.
  return std::stod(line.substr(at + key.size() + 2));
}

// Runs the floor program once over all pages; its figures per page, by page name.
std::map<std::string, FloorSteps> floor_run(const fs::path& floor,
                                            const std::vector<std::string>& urls,
                                            const fs::path& out) {
  // Paths and addresses stand in single quotes for the shell, so they must not contain one
  // themselves.
  std::string command = "'" + floor.string() + "' --out '" + out.string() + "'";
  for (const auto& url : urls) command += " '" + url + "'";
  std::map<std::string, FloorSteps> steps;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return steps;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
    const std::string line = buffer;
    // Only this event carries the figures of a finished page; other output is passed over.
    if (line.rfind("EV png_written ", 0) != 0) continue;
    const auto url_at = line.find(" url=");
    const auto url_end = line.find(' ', url_at + 5);
    const std::string url = line.substr(url_at + 5, url_end - url_at - 5);
    const std::string page = fs::path(url).stem().string();
    steps[page] = {field(line, "load_ms"), field(line, "height_ms"), field(line, "resize_ms"),
                   field(line, "snap_ms"), field(line, "png_ms"),    field(line, "total_ms")};
  }
  ::pclose(pipe);
  return steps;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path floor, pages, out;
  int rounds = 3;
  // Flags come in pairs with their value. An unknown flag is skipped together with its value, and
  // a last flag without one is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--floor")
      floor = argv[i + 1];
    else if (flag == "--pages")
      pages = argv[i + 1];
    else if (flag == "--rounds")
      rounds = std::max(1, std::atoi(argv[i + 1]));
    else if (flag == "--out")
      out = argv[i + 1];
  }
  if (floor.empty() || pages.empty()) {
    std::fprintf(stderr,
                 "usage: capture_bench --floor <capture-floor> --pages <pages folder> "
                 "[--rounds N] [--out <folder>]\n");
    return 2;
  }
  // mkdtemp writes the final name into this array, so it cannot be a string literal.
  char pattern[] = "/tmp/capture-bench-XXXXXX";
  const fs::path root = ::mkdtemp(pattern);
  if (out.empty()) out = root / "shots";
  fs::create_directories(out / "floor");
  fs::create_directories(out / "component");
  // Must come before gtk_init, since GLib looks up the user's folders once and then keeps them.
  corvanel::bench::use_private_home(root);
  gtk_init(&argc, &argv);
  if (auto used = corvanel::capture::use_web_data_folders(
          {root / "home/.local/share/capture-web", root / "home/.cache/capture-web"});
      !used) {
    std::fprintf(stderr, "%s\n", used.error().c_str());
    return 2;
  }

  httplib::Server server;
  // Binding gives the port that the page addresses need; the thread then only has to serve.
  const int port = server.bind_to_any_port("127.0.0.2");
  server.set_mount_point("/", pages.string());
  std::thread serving([&server] { server.listen_after_bind(); });
  const std::string base = "http://127.0.0.2:" + std::to_string(port) + "/";

  std::vector<std::string> urls;
  for (const auto& page : kPages) urls.push_back(base + page + ".html");

  std::map<std::string, std::vector<Steps>> ours;
  std::map<std::string, std::vector<FloorSteps>> floors;
  // Floor and component take turns within each round, so a slow spell of the machine tends to
  // touch both sides of the ratio.
  for (int round = 0; round < rounds; ++round) {
    for (const auto& [page, steps] : floor_run(floor, urls, out / "floor")) {
      floors[page].push_back(steps);
    }
    for (std::size_t i = 0; i < kPages.size(); ++i) {
      // A failed capture adds no figures; the medians then rest on fewer rounds.
      if (auto steps = component_capture(urls[i], out / "component" / (kPages[i] + ".png"))) {
        ours[kPages[i]].push_back(*steps);
      }
    }
  }
  // Stopping the server lets the serving thread return; without it the join would wait for ever.
  server.stop();
  serving.join();

  std::printf("Capture benchmark: %d round(s), width 1512, medians in ms\n", rounds);
  std::printf("component steps exclude the prescribed waits (median %.0f ms per page)\n\n",
              median([&] {
                std::vector<double> w;
                // Waits of all pages and rounds go into one median.
                for (const auto& [page, list] : ours)
                  for (const auto& s : list) w.push_back(s.waits);
                return w;
              }()));
  std::printf("%-8s | %7s %7s %7s %7s %7s %7s %7s %8s | %7s %7s %7s %7s %7s %8s | %6s\n", "page",
              "load", "ready", "height", "resize", "snap", "png", "finish", "total", "load",
              "height", "resize", "snap", "png", "total", "ratio");
  std::vector<double> ratios;
  double sum_ours = 0, sum_floor = 0;
  for (const auto& page : kPages) {
    const auto& list = ours[page];
    const auto& flist = floors[page];
    // A page needs figures from both sides for a ratio; without them it is left out of the sums
    // too.
    if (list.empty() || flist.empty()) {
      std::printf("%-8s | no figures\n", page.c_str());
      continue;
    }
    // Takes the median of one step over the rounds; the member pointer says which step.
    auto m = [&list](double Steps::*member) {
      std::vector<double> v;
      for (const auto& s : list) v.push_back(s.*member);
      return median(v);
    };
    auto f = [&flist](double FloorSteps::*member) {
      std::vector<double> v;
      for (const auto& s : flist) v.push_back(s.*member);
      return median(v);
    };
    std::vector<double> totals;
    // The total is the median of whole rounds, so the step columns need not add up to it. Loads of
    // 10, 20, 60 with png times of 50, 20, 10 have medians 20 and 20, but totals of 60, 40, 70
    // with median 60.
    for (const auto& s : list) totals.push_back(s.total());
    const double total = median(totals);
    const double floor_total = f(&FloorSteps::total);
    const double ratio = total / floor_total;
    ratios.push_back(ratio);
    // The overall ratio comes from these sums, so slow pages weigh more: 300 against 200 and 1000
    // against 1000 give 1300 / 1200 = 1.08, not the mean 1.25.
    sum_ours += total;
    sum_floor += floor_total;
    std::printf(
        "%-8s | %7.0f %7.0f %7.0f %7.0f %7.0f %7.0f %7.0f %8.0f | %7.0f %7.0f %7.0f %7.0f %7.0f "
        "%8.0f | %6.2f\n",
        page.c_str(), m(&Steps::load), m(&Steps::readiness), m(&Steps::height), m(&Steps::resize),
        m(&Steps::snapshot), m(&Steps::png), m(&Steps::finish), total, f(&FloorSteps::load),
        f(&FloorSteps::height), f(&FloorSteps::resize), f(&FloorSteps::snapshot),
        f(&FloorSteps::png), floor_total, ratio);
  }
  // The target is only printed; the exit status does not depend on it.
  std::printf("\nall pages: component %.0f ms, floor %.0f ms, ratio %.2f (target <= 1.30)\n",
              sum_ours, sum_floor, sum_floor > 0 ? sum_ours / sum_floor : 0.0);
  std::printf("images kept in %s\n", out.c_str());
  // The private home goes; the images stay only when they were written inside the root.
  std::error_code ignored;
  fs::remove_all(root / "home", ignored);
  // A relative path that begins with .. means the images lie outside the root, which can then go
  // as a whole. The default folder gives just "shots", so the root stays.
  if (fs::relative(out, root).native().starts_with("..")) fs::remove_all(root, ignored);
  return 0;
}
