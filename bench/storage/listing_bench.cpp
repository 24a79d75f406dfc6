// list_blobs_detailed over a few thousand blobs, beside the raw listing requests alone.
#include <curl/curl.h>

#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_parts.h"
#include "framework/framework.h"

namespace corvanel::bench {
namespace {

// The number of listed items is compared with the number uploaded, so nothing else may be stored
// in this container.
constexpr const char* kContainer = "listing";

// Eight threads upload until the shared counter reaches count. Returns false if one of the uploads
// failed.
bool upload_blobs(const StorageSetup& setup, int count) {
  std::atomic<int> next{0};
  std::atomic<bool> failed{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      const storage::Bytes body{'{', '}'};
      // The atomic increment gives each index to exactly one thread. A thread stops when its index
      // reaches count or when another thread has failed.
      for (int i = next++; i < count && !failed; i = next++) {
        char name[96];
        // Eight captures share a project folder: i = 17 gives project-002/capture-00017.json.
        std::snprintf(name, sizeof name, "bench@example.com/project-%03d/capture-%05d.json", i / 8,
                      i);
        auto uploaded = storage::upload_blob_rest(*setup.services,
                                                  {setup.account, kContainer, name, setup.token},
                                                  body, std::string("application/json"));
        if (!uploaded) {
          std::fprintf(stderr, "upload of %s failed: %s\n", name, uploaded.error().c_str());
          // The other threads see this before their next upload; uploads already under way still
          // finish.
          failed = true;
        }
      }
    });
  }
  // The threads use the counter, the flag and the setup by reference, so they must all end before
  // this function returns.
  for (auto& thread : threads) thread.join();
  return !failed;
}

// libcurl may deliver a body in several pieces, hence the append. Returning anything but the size
// received would make it abort the transfer.
size_t append_body(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// One GET with a handle of its own, as the command makes it; the body, unparsed.
std::optional<std::string> raw_get(const std::string& url) {
  // A new handle has no open connection to reuse, so each GET also pays for its connect.
  CURL* handle = curl_easy_init();
  if (handle == nullptr) return std::nullopt;
  std::string body;
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
  const CURLcode code = curl_easy_perform(handle);
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(handle);
  // A transfer that ends in an HTTP error page still gives CURLE_OK, so the status is checked as
  // well.
  if (code != CURLE_OK || status != 200) return std::nullopt;
  return body;
}

// Returns the text between the tags, or an empty string when the opening tag is absent, as with
// <NextMarker/>. The 12 is the length of the opening tag: for <NextMarker>abc</NextMarker> at 0
// the end is 15, leaving 3 characters.
std::string marker_of(const std::string& xml) {
  const auto start = xml.find("<NextMarker>");
  if (start == std::string::npos) return {};
  const auto end = xml.find("</NextMarker>", start);
  return xml.substr(start + 12, end - start - 12);
}

// The GETs the command makes: the first page, then one per continuation marker. Worked out once,
// outside the timing, so that the timed requests parse nothing.
std::vector<std::string> listing_urls(const std::string& first) {
  std::vector<std::string> urls{first};
  for (;;) {
    auto body = raw_get(urls.back());
    // An empty list stands for failure, since a successful one holds at least the first URL.
    if (!body) return {};
    const std::string marker = marker_of(*body);
    if (marker.empty()) return urls;
    // A marker can hold characters with a meaning in a query, so a=b must go out as a%3Db. The
    // escaped copy belongs to libcurl's allocator and is released with curl_free.
    char* escaped = curl_easy_escape(nullptr, marker.c_str(), static_cast<int>(marker.size()));
    urls.push_back(first + "&marker=" + escaped);
    curl_free(escaped);
  }
}

struct Listed {
  double ms = 0;
  std::size_t items = 0;
  std::size_t bytes = 0;
};

// One call the way the page bridge hands it over, answered on this thread.
std::optional<Listed> list_through_the_command(const framework::Router& router,
                                               const std::string& payload) {
  // The responder writes to this local by reference, which works because the router's inline queue
  // answers before on_page_call returns. If it is still empty afterwards, the call counts as
  // failed.
  std::optional<framework::Reply> reply;
  const double started = now_ms();
  router.on_page_call(
      framework::Invocation{
          .command = "list_blobs_detailed", .payload_text = payload, .window_label = "main"},
      framework::Responder([&](framework::Reply r) { reply = std::move(r); }));
  // The time is taken before the items are counted, so the search below is not part of the figure.
  const double ms = now_ms() - started;
  if (!reply || !reply->ok) {
    std::fprintf(stderr, "list_blobs_detailed failed: %s\n", reply ? reply->text.c_str() : "");
    return std::nullopt;
  }
  // Counts occurrences of the "name" key instead of parsing the answer. The count equals the items
  // only while each item has that key once and nothing else in the answer has it.
  std::size_t items = 0;
  for (auto at = reply->text.find("\"name\":"); at != std::string::npos;
       at = reply->text.find("\"name\":", at + 1)) {
    ++items;
  }
  return Listed{ms, items, reply->text.size()};
}

// Runs the GETs one after another and returns their total time; one failure discards the whole
// measurement.
std::optional<double> time_raw_gets(const std::vector<std::string>& urls) {
  const double started = now_ms();
  for (const auto& url : urls) {
    if (!raw_get(url)) return std::nullopt;
  }
  return now_ms() - started;
}

}  // namespace

bool run_listing_bench(const StorageSetup& setup, int count, int rounds) {
  auto created =
      storage::create_container(*setup.services, {setup.account, kContainer, setup.token});
  if (!created) {
    std::fprintf(stderr, "%s\n", created.error().c_str());
    return false;
  }
  const double upload_started = now_ms();
  if (!upload_blobs(setup, count)) return false;
  std::printf("uploaded %d blobs in %.1f s\n", count, (now_ms() - upload_started) / 1e3);

  // Keeps the part of the host pattern before {account} and puts the account and container behind
  // it as path segments. The token has no leading "?", so it can follow the last & directly.
  const std::string first = setup.services->blob_host_pattern.substr(
                                0, setup.services->blob_host_pattern.find("{account}")) +
                            setup.account + "/" + kContainer + "?restype=container&comp=list&" +
                            setup.token;
  const std::vector<std::string> urls = listing_urls(first);
  if (urls.empty()) {
    std::fprintf(stderr, "the raw listing failed\n");
    return false;
  }

  // The inline queue makes the command finish on the calling thread, so its time includes no
  // hand-over to a worker.
  framework::Router router(
      app::make_invoke_handler(setup.bodies, std::make_shared<framework::InlineWorkQueue>()));
  const std::string payload = dump_json(Json{{"args",
                                              {{"storage_account", setup.account},
                                               {"container_name", kContainer},
                                               {"sas_token", setup.token}}}});

  // One of each first, untimed: the emulator's first listing warms its own caches.
  if (!time_raw_gets(urls) || !list_through_the_command(router, payload)) return false;
  std::vector<double> ours, raw;
  Listed last;
  // The two measurements alternate within each round, so a slow spell of the machine or the
  // emulator tends to touch both.
  for (int round = 0; round < rounds; ++round) {
    auto reference = time_raw_gets(urls);
    auto listed = list_through_the_command(router, payload);
    if (!reference || !listed) return false;
    raw.push_back(*reference);
    ours.push_back(listed->ms);
    last = *listed;
  }
  // A listing with too few or too many items would make the times meaningless, so no figures are
  // printed for it. The count comes from the last round.
  if (last.items != static_cast<std::size_t>(count)) {
    std::fprintf(stderr, "list_blobs_detailed gave %zu items, expected %d\n", last.items, count);
    return false;
  }
  // Where the difference goes: the parse of the answers alone, in this process.
  std::vector<std::string> bodies;
  // The bodies are fetched before the clock starts, which leaves only parsing in the timed loop.
  for (const auto& url : urls) bodies.push_back(raw_get(url).value_or(""));
  std::vector<double> parse;
  for (int round = 0; round < rounds; ++round) {
    const double started = now_ms();
    for (const auto& body : bodies) {
      if (!storage::parse_blob_listing(body)) return false;
    }
    parse.push_back(now_ms() - started);
  }
  // Medians of 120 ms for the command and 100 ms for the raw GETs give 1.20, the limit of the
  // target.
  const double ratio = median(ours) / median(raw);
  std::printf("listing %d blobs (%zu GET%s, answer %.1f MB of JSON), medians of %d rounds:\n",
              count, urls.size(), urls.size() == 1 ? "" : "s", last.bytes / 1e6, rounds);
  std::printf("  list_blobs_detailed (command table, parse, items, JSON) %8.1f ms\n", median(ours));
  std::printf("  the same GETs with libcurl, no parsing                 %8.1f ms\n", median(raw));
  std::printf("  (the listing parse alone, for the record               %8.1f ms)\n",
              median(parse));
  std::printf("  ratio %.2f (target <= 1.20)\n", ratio);
  return true;
}

}  // namespace corvanel::bench
