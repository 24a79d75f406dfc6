// A large blob read from a page of a real main window through the command bridge, until the page
// holds the array of numbers; beside the naive JSON round trip of the same bytes.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_parts.h"
#include "framework/framework.h"
#include "framework/linux/main_window.h"
#include "gui/page_script.h"

namespace corvanel::bench {
namespace {

// The listing half fills a container of its own, named "listing", so the blob here never enters
// its item count.
constexpr const char* kContainer = "bytes";
constexpr const char* kBlob = "bench@example.com/report/screenshot.png";
// The reference: the same read answered as a JSON array of numbers that the page parses, which
// is how a byte answer travelled before it went as bytes.
constexpr const char* kNaiveCommand = "bench_naive_fetch_azure_blob_bytes";

// Serves one empty document and answers 404 for every other path. The document has no script of
// its own; the benchmark's calls are run in it from outside.
framework::PageResponse bench_page(std::string_view path) {
  if (path == "/index.html") {
    return {200, "text/html; charset=utf-8", "<!doctype html><title>bench</title>", std::nullopt};
  }
  return {404, "text/plain", "Not found", std::nullopt};
}

// The application's handler, plus the reference command.
framework::CommandHandler bench_handler(const StorageSetup& setup,
                                        std::shared_ptr<framework::WorkerPool> pool) {
  // The real handler and the reference command share one pool, so both reads compete for the same
  // worker threads.
  auto real = app::make_invoke_handler(setup.bodies, pool);
  auto services = setup.services;
  // Every command but the reference goes straight to the real handler, whose return value is
  // passed on. The reference is posted to the pool and reported as taken with true before its
  // answer exists.
  return [real, services, pool](framework::Invocation& call, framework::Responder& responder) {
    if (call.command != kNaiveCommand) return real(call, responder);
    // The call and the responder move into the job because the handler returns before the job has
    // to answer. The copied shared_ptr keeps the services alive until then.
    pool->post([services, call = std::move(call), responder = std::move(responder)]() mutable {
      framework::parse_payload(call);
      const Json& args = call.payload["args"];
      auto bytes = storage::fetch_azure_blob_bytes(
          *services,
          {args["storage_account"], args["container_name"], args["blob_name"], args["sas_token"]});
      // Returning here keeps the job to a single answer: either the rejection or the array below.
      if (!bytes) return responder.reject(bytes.error());
      // Each byte becomes a decimal number in text, so the bytes 0 and 255 travel as [0,255], up
      // to four characters a byte with the comma.
      responder.resolve_json_text(dump_json(OrderedJson(*bytes)));
    });
    return true;
  };
}

// What the page reports about one read: the time until the array arrived, and what is needed to
// compare it with the uploaded bytes.
struct PageRead {
  double ms = 0;
  std::size_t length = 0;
  bool plain = false;
  std::uint32_t sum = 0;
};

std::optional<PageRead> read_in_page(WebKitWebView* view, const std::string& command,
                                     const Json& args) {
  // The command and arguments are dumped as JSON, which makes them valid script literals with
  // their quotes escaped. The clock stops before the checksum loop. In that loop sum * 31 + 255
  // stays far below 2^53, so the number is exact and >>> 0 reduces it modulo 2^32 like the native
  // checksum; the bytes 1, 2 give 1, then 33.
  const std::string script =
      "const CMD = " + Json(command).dump() + "; const ARGS = " + args.dump() + ";" + R"(
    const started = performance.now();
    const bytes = await window.__corvanelIpc.invoke(CMD, {args: ARGS});
    const ms = performance.now() - started;
    let sum = 0;
    for (let i = 0; i < bytes.length; i++) sum = (sum * 31 + bytes[i]) >>> 0;
    return {ms, length: bytes.length, plain: Array.isArray(bytes), sum};)";
  // There are two layers to check: the outer one carries an error text, the inner one can be empty
  // when the function gave no value.
  const auto result = gui_test::call_page_function(view, script);
  if (!result || !*result) {
    std::fprintf(stderr, "%s failed in the page: %s\n", command.c_str(),
                 result ? "no value" : result.error().c_str());
    return std::nullopt;
  }
  const Json got = Json::parse(**result);
  return PageRead{got["ms"], got["length"], got["plain"], got["sum"]};
}

}  // namespace

bool run_bytes_bench(const StorageSetup& setup, const std::string& scratch, int megabytes,
                     int rounds) {
  auto created =
      storage::create_container(*setup.services, {setup.account, kContainer, setup.token});
  if (!created) {
    std::fprintf(stderr, "%s\n", created.error().c_str());
    return false;
  }
  std::vector<std::uint8_t> data(static_cast<std::size_t>(megabytes) * 1024 * 1024);
  // A fixed seed gives the same bytes on every run, so figures from different runs compare the
  // same content.
  std::mt19937 random(7);
  for (auto& byte : data) byte = static_cast<std::uint8_t>(random());
  // Both ends of the byte range are pinned in place. A leading 0 adds nothing to the checksum, so
  // only the length check would show its loss. Writing front and back needs at least one megabyte,
  // which main ensures.
  data.front() = 0;
  data.back() = 255;
  const storage::BlobRef blob{setup.account, kContainer, kBlob, setup.token};
  if (auto uploaded = storage::upload_blob_rest(*setup.services, blob, data, std::nullopt);
      !uploaded) {
    std::fprintf(stderr, "%s\n", uploaded.error().c_str());
    return false;
  }
  const std::uint32_t expected_sum = checksum(data);

  auto pool = std::make_shared<framework::WorkerPool>();
  framework::Router router(bench_handler(setup, pool));
  framework::gtk::MainWindowOptions options;
  options.window = {
      .label = "main", .url = "index.html", .title = "bench", .width = 800, .height = 600};
  options.origin = "corvanel://app";
  options.data_directory = scratch + "/webview";
  options.cache_directory = scratch + "/webview-cache";
  options.web_extensions_directory = CORVANEL_WEB_EXTENSIONS_DIR;
  options.page_source = bench_page;
  // The router is captured by reference, so it must outlive the page's calls.
  options.bridge_handler = [&router](framework::Invocation call, framework::Responder responder) {
    router.on_page_call(std::move(call), std::move(responder));
  };
  options.opener = [](const std::string&) {};
  const framework::gtk::MainWindow made = framework::gtk::create_main_window(nullptr, options);
  // A view that has not begun to load is also "not loading", so the URI must be set as well before
  // the page counts as ready.
  if (!gui_test::spin_until([&] {
        return !webkit_web_view_is_loading(made.view) && webkit_web_view_get_uri(made.view);
      })) {
    std::fprintf(stderr, "the bench page did not load\n");
    return false;
  }

  const Json args = {{"storage_account", setup.account},
                     {"container_name", kContainer},
                     {"blob_name", kBlob},
                     {"sas_token", setup.token}};
  std::vector<double> fast, naive, fetch_only;
  bool sound = true;
  // Round 0 warms the page's JIT and the emulator; it is not counted.
  for (int round = 0; round <= rounds && sound; ++round) {
    // The native read runs on this thread without router or page, which gives the share of the
    // time spent on the storage request itself.
    const double started = now_ms();
    auto alone = storage::fetch_azure_blob_bytes(*setup.services, blob);
    const double alone_ms = now_ms() - started;
    auto ours = read_in_page(made.view, "fetch_azure_blob_bytes", args);
    auto reference = read_in_page(made.view, kNaiveCommand, args);
    if (!alone || !ours || !reference) return false;
    for (const PageRead* read : {&*ours, &*reference}) {
      // Both answers must match the blob. One mismatch clears the flag for good and ends the loop
      // through its condition.
      sound = sound && read->plain && read->length == data.size() && read->sum == expected_sum;
    }
    // Round 0 is skipped only after its answers were checked. With rounds = 5 the loop runs six
    // times and keeps five samples.
    if (round == 0) continue;
    fetch_only.push_back(alone_ms);
    fast.push_back(ours->ms);
    naive.push_back(reference->ms);
  }
  gtk_widget_destroy(made.window);
  if (!sound) {
    std::fprintf(stderr, "the page's array differs from the blob\n");
    return false;
  }
  std::printf(
      "reading a %d MB blob into the page (checked: plain array, length, sum), medians "
      "of %d rounds:\n",
      megabytes, rounds);
  std::printf("  fetch_azure_blob_bytes through the bridge   %8.1f ms (target <= 350)\n",
              median(fast));
  std::printf("  naive JSON round trip, same read            %8.1f ms\n", median(naive));
  std::printf("  the read alone, native side, no bridge      %8.1f ms\n", median(fetch_only));
  // Below 1 the bridge beats the naive way: medians of 200 ms and 800 ms give 0.25.
  std::printf("  ratio to the naive round trip %.2f\n", median(fast) / median(naive));
  return true;
}

}  // namespace corvanel::bench
