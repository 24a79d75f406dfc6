// Renders the generated page pairs the way production reads them: the built page is captured by
// the application's capture component (PNG) and read by its own extraction script (properties
// file); the design page is captured too and drawn as the design tool's node tree by
// design_export.js. Each case folder becomes a labelled fixture (design.json, page.json,
// sizes.json, truth.json) that compare_bench and the fixture tests load.
//
//   render_pairs --cases DIR --out DIR [--jobs N] [--width PX] [--keep-images] [--plain-design]
//
// --plain-design draws every design one way, without the designers' habits of design_export.js.
//
// Run it under a display (scripts/with-display); it serves the cases on 127.0.0.2.
#include <gtk/gtk.h>
#include <httplib.h>
#include <stdlib.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture.h"
#include "compare/io/compare_io.h"
#include "page_pairs.h"
#include "private_home.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Reads in binary mode, so PNG bytes and JSON text both arrive unchanged. A file that cannot be
// opened gives an empty string rather than an error.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Replaces any existing file, so a second attempt at a case overwrites what the first one left
// behind.
void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Outcome of one web view run. The error text stays empty on success, and also when a failed run
// supplied no message.
struct Call {
  bool ok = false;
  std::string error;
};

// Creates and destroys its own handle, so worker threads share no web view state through it. The
// error is copied into the result before the handle is destroyed, so the returned text does not
// depend on the handle's lifetime.
Call capture_png(const std::string& url, const fs::path& out, int width) {
  WebViewCaptureHandle* handle = webview_capture_create();
  Call call;
  const char* error = nullptr;
  webview_capture_url(handle, url.c_str(), out.c_str(), width, 800, false, &call.ok, &error);
  if (!call.ok) call.error = error ? error : "";
  webview_capture_destroy(handle);
  return call;
}

// Same handle and error handling as capture_png, but runs the given script in the page and has its
// result written to the out path.
Call run_script(const std::string& url, const std::string& script, const fs::path& out, int width) {
  WebViewCaptureHandle* handle = webview_capture_create();
  Call call;
  const char* error = nullptr;
  webview_extract_properties(handle, url.c_str(), script.c_str(), out.c_str(), width, 800, false,
                             &call.ok, &error);
  if (!call.ok) call.error = error ? error : "";
  webview_capture_destroy(handle);
  return call;
}

// Width and height in pixels, or 0 by 0 when png_size finds no size in the file's contents.
std::pair<int, int> image_size(const fs::path& png) {
  const auto size = corvanel::compare::io::png_size(read_file(png));
  return size ? *size : std::pair{0, 0};
}

// The generator's labels are about truth marks; the fixture's truth names design layer ids.
std::string truth_text(const json& labels, const json& marks) {
  // The export maps each layer to one mark, while several layers may share a mark, so the map is
  // inverted: {"7": "a", "8": "a"} becomes a -> {7, 8}.
  std::map<std::string, std::set<std::string>> ids_of_mark;
  for (const auto& [layer, mark] : marks.items())
    ids_of_mark[mark.get<std::string>()].insert(layer);
  const auto set_of = [](const json& list) {
    std::set<std::string> out;
    for (const auto& v : list) out.insert(v.get<std::string>());
    return out;
  };
  const std::set<std::string> missing = set_of(labels.at("missing"));
  const std::set<std::string> extra = set_of(labels.at("extra"));
  corvanel::compare::bench::Truth truth;
  for (const auto& [mark, ids] : ids_of_mark) {
    // A missing mark contributes its layer ids and nothing else. Skipping the rest keeps it out of
    // the elements, which must be present on both sides.
    if (missing.contains(mark)) {
      truth.missing_design_ids.insert(ids.begin(), ids.end());
      continue;
    }
    corvanel::compare::bench::PlantedElement element;
    element.design_ids = ids;
    element.page_marks = {mark};
    if (labels["planted"].contains(mark)) element.planted = set_of(labels["planted"][mark]);
    if (labels["tolerated"].contains(mark)) element.tolerated = set_of(labels["tolerated"][mark]);
    truth.elements.push_back(std::move(element));
  }
  truth.extra_page_marks = extra;
  truth.planted_kinds = labels.at("kinds").get<std::map<std::string, int>>();
  // Each construct is stored under the mark and again under every layer drawn for it, so it can be
  // looked up from either side. A mark without design layers gets an empty set from the lookup
  // here, which adds no ids; the element loop has already finished, so the new entry creates no
  // element.
  for (const auto& [mark, construct] : labels.at("constructs").items()) {
    truth.constructs[mark] = construct.get<std::string>();
    for (const auto& id : ids_of_mark[mark]) truth.constructs[id] = construct.get<std::string>();
  }
  return corvanel::compare::bench::truth_to_json(truth);
}

// Builds one fixture folder from a case folder. Returns false after printing the first failed
// step; files already written stay in the target, and calling it again for the same case reuses
// that folder.
bool render_case(const fs::path& dir, const fs::path& out, const std::string& base, int width,
                 const std::string& design_script, bool keep_images) {
  const std::string name = dir.filename().string();
  const fs::path target = out / name;
  fs::create_directories(target);
  const std::string page_url = base + name + "/page.html";
  const std::string design_url = base + name + "/design.html";
  const std::string extraction(corvanel::capture::extract_properties_script());
  const fs::path design_export = target / "design-export.json";
  // All four runs happen in the listed order while the list is being built, before the loop body
  // checks any result. A failed page capture therefore does not stop the later runs, but only the
  // first failure is reported.
  for (const auto& [what, call] :
       {std::pair{"page image", capture_png(page_url, target / "page.png", width)},
        std::pair{"page properties", run_script(page_url, extraction, target / "page.json", width)},
        std::pair{"design image", capture_png(design_url, target / "design.png", width)},
        std::pair{"design tree", run_script(design_url, design_script, design_export, width)}}) {
    if (!call.ok) {
      std::fprintf(stderr, "%s: %s failed: %s\n", name.c_str(), what, call.error.c_str());
      return false;
    }
  }
  // One export carries two things: the node tree under "reply" and the layer-to-mark map under
  // "marks". Both come from the same run, so the ids in truth.json match those in design.json.
  const json exported = json::parse(read_file(design_export));
  write_file(target / "design.json", exported.at("reply").dump());
  // Sizes are measured from the captured images, so this must come before the images are deleted
  // below.
  const auto [dw, dh] = image_size(target / "design.png");
  const auto [pw, ph] = image_size(target / "page.png");
  write_file(
      target / "sizes.json",
      json{{"design_width", dw}, {"design_height", dh}, {"page_width", pw}, {"page_height", ph}}
          .dump(1));
  write_file(target / "truth.json",
             truth_text(json::parse(read_file(dir / "labels.json")), exported.at("marks")));
  fs::remove(design_export);
  if (!keep_images) {
    fs::remove(target / "page.png");
    fs::remove(target / "design.png");
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path cases;
  fs::path out;
  int jobs = 6;
  int width = 1280;
  bool keep_images = false;
  bool plain_design = false;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    // Consumes the next argument by advancing the loop index. A flag at the end of the line yields
    // an empty string, which makes --jobs 1 and --width 320 through the lower limits below.
    const auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (flag == "--cases") {
      cases = value();
    } else if (flag == "--out") {
      out = value();
    } else if (flag == "--jobs") {
      jobs = std::max(1, std::atoi(value().c_str()));
    } else if (flag == "--width") {
      width = std::max(320, std::atoi(value().c_str()));
    } else if (flag == "--keep-images") {
      keep_images = true;
    } else if (flag == "--plain-design") {
      plain_design = true;
    } else {
      // An unknown flag clears the cases path so that the check after the loop prints the usage
      // text and exits with 2.
      cases.clear();
      break;
    }
  }
  if (cases.empty() || out.empty()) {
    std::fprintf(stderr,
                 "usage: render_pairs --cases DIR --out DIR [--jobs N] [--width PX] "
                 "[--keep-images] [--plain-design]\n");
    return 2;
  }
  // The switch is placed ahead of the script text so that it is already set when the script starts
  // running.
  const std::string design_script =
      (plain_design ? "window.corvanelPlainDesign = true;\n" : "") +
      read_file(CORVANEL_DESIGN_EXPORT_SCRIPT);
  // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
  // string literal.
  char pattern[] = "/tmp/render-pairs-XXXXXX";
  const fs::path root = ::mkdtemp(pattern);
  corvanel::bench::use_private_home(root);
  gtk_init(&argc, &argv);

  httplib::Server server;
  // Binding happens before the serving thread starts because the chosen port is needed for the
  // base address.
  const int port = server.bind_to_any_port("127.0.0.2");
  server.set_mount_point("/", fs::absolute(cases).string());
  std::thread serving([&server] { server.listen_after_bind(); });
  const std::string base = "http://127.0.0.2:" + std::to_string(port) + "/";

  std::vector<fs::path> dirs;
  for (const auto& entry : fs::directory_iterator(cases)) {
    if (entry.is_directory() && fs::exists(entry.path() / "labels.json")) dirs.push_back(entry);
  }
  // Directory iteration has no defined order; sorting gives the cases a stable starting order.
  std::sort(dirs.begin(), dirs.end());
  std::atomic<std::size_t> next{0};
  std::atomic<int> failed{0};
  // Set to the full worker count before any thread starts, so an early finisher cannot bring it to
  // zero while others are still to be launched.
  std::atomic<int> running{jobs};
  std::vector<std::thread> workers;
  for (int j = 0; j < jobs; ++j) {
    workers.emplace_back([&] {
      // The shared counter hands each index to exactly one worker. With 3 cases and 2 workers,
      // indexes 0 to 2 are rendered, and each worker stops on drawing an index of 3 or more.
      for (std::size_t i = next++; i < dirs.size(); i = next++) {
        // A web process may end under load (the software renderer), failing only that call:
        // the case is rendered once more before it counts as failed.
        if (!render_case(dirs[i], out, base, width, design_script, keep_images) &&
            !render_case(dirs[i], out, base, width, design_script, keep_images)) {
          ++failed;
        }
      }
      // The last worker to finish ends the main loop. The quit call is queued as an idle callback
      // so that it runs inside the loop on the main thread; if the workers finish before gtk_main
      // starts, the callback waits and fires once it does.
      if (--running == 0) {
        g_idle_add(
            [](gpointer) -> gboolean {
              gtk_main_quit();
              return G_SOURCE_REMOVE;
            },
            nullptr);
      }
    });
  }
  gtk_main();
  for (auto& worker : workers) worker.join();
  // The server is stopped only after the workers are joined, since their pages load from it.
  // Stopping it lets the serving thread return, so the join can complete.
  server.stop();
  serving.join();
  // The error code overload keeps a failed clean-up from throwing or changing the exit status.
  std::error_code ignored;
  fs::remove_all(root, ignored);
  // Failures count cases, not attempts: a case that succeeds on its second try is reported as
  // rendered.
  std::printf("rendered %zu cases into %s (%d failed)\n", dirs.size() - failed, out.c_str(),
              failed.load());
  return failed == 0 ? 0 : 1;
}
