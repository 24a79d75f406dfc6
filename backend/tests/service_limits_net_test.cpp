// The service as its own process under hostile requests: bodies that are endless, oversized or
// expand when decompressed are refused before they reach memory (the process's peak resident
// memory is measured through the attempts); clients that never finish their headers neither
// delay others nor keep their connections; stored JSON nested a hundred thousand levels deep is
// refused and the process lives on; a token must name a well-formed e-mail address.
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

#include "server/blob_store.h"
#include "server/private_records.h"
#include "support/azurite.h"
#include "support/backend_process.h"
#include "support/case_name.h"
#include "support/png_header.h"
#include "support/raw_connection.h"
#include "support/service_harness.h"
#include "support/text_file.h"

namespace corvanel::backend {
namespace {

using test_support::RawConnection;
using namespace std::chrono_literals;

// A backend running as a separate process is put under load over real sockets, with a storage
// emulator behind it, and its answers, memory and survival are checked. Stack keeps the emulator,
// the token issuer and that one process for all tests here, so peak memory adds up across them and
// a process that died in one test would fail the later ones. Raw connections serve where exact
// bytes or timing matter, the HTTP client where a complete request is enough. Files the service
// should stumble over are written straight to storage, past the service.
constexpr char kAda[] = "ada@example.com";
// Given to the process as its read bound, and the base of the closing times that SlowClients
// expects: from 2.8 to 5 seconds.
constexpr int kReadSeconds = 3;
// 100 MiB, well under the 256 MiB that one fully expanded body would need.
constexpr std::size_t kMemoryCeiling = 100u << 20;

// The order of the members matters: the service is built from the emulator and the identity, so
// both must come before it. Destruction runs the other way, and the process ends while its storage
// is still there.
struct Stack {
  test_support::Azurite azurite;
  test_support::TestIdentity identity;
  test_support::BackendProcess service{azurite, identity, kReadSeconds};
  BlobStore blobs{azurite.endpoint(), *make_sas_key(azurite.account(), azurite.key())};

  std::unique_ptr<httplib::Client> client(const std::string& token) const {
    auto client = std::make_unique<httplib::Client>("127.0.0.1", service.port());
    // A request that is never answered ends as an empty result after this time instead of hanging
    // the test.
    client->set_read_timeout(30s);
    client->set_default_headers({{"Authorization", "Bearer " + token}});
    return client;
  }
  std::unique_ptr<httplib::Client> client() const { return client(identity.token_for(kAda)); }
};

Stack& stack() {
  static Stack instance;
  return instance;
}

// The service still serves a plain request.
void expect_serving() {
  // Checked first, so that a process that has died is reported with its own output and not just as
  // a failed connection.
  ASSERT_TRUE(stack().service.running()) << stack().service.output();
  auto reply = stack().client()->Get("/sas-issuer-backend/generate_sas?email=ada%40example.com");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200) << reply->body;
}

// The type checks come before get, which would throw on a detail that is not a string. A failed
// ASSERT leaves only this helper; the calling test goes on to its next check.
void expect_detail(const httplib::Result& reply, int status, std::string_view part) {
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, status) << reply->body;
  const Json body = test_support::body_of(reply);
  ASSERT_TRUE(body.is_object() && body.contains("detail") && body["detail"].is_string())
      << reply->body;
  EXPECT_NE(body["detail"].get<std::string>().find(part), std::string::npos) << reply->body;
}

// Compresses `size` zero bytes a mebibyte at a time with `step(input, last)`, which appends
// what it makes.
void feed_zeros(std::size_t size, const std::function<void(std::string_view, bool)>& step) {
  // One block is reused for every step, so the test never holds the expanded size. `last` is true
  // for the block that reaches `size`: 256 MiB makes 256 calls, the final one with true. A size
  // that is no multiple of a mebibyte is rounded up, and a size of 0 makes no call, which would
  // leave the stream unfinished.
  const std::string zeros(1u << 20, '\0');
  for (std::size_t fed = 0; fed < size; fed += zeros.size()) {
    step(zeros, fed + zeros.size() >= size);
  }
}

std::string gzip_of_zeros(std::size_t size) {
  z_stream stream{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
  // format, to match the Content-Encoding sent later.
  deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  std::string out;
  feed_zeros(size, [&](std::string_view input, bool last) {
    // The cast only satisfies the type of next_in; deflate reads the input and does not write to
    // it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(input.size());
    char buffer[65536];
    // A completely filled buffer may mean that more output is waiting, so deflate is called again
    // until it leaves room. By then the block has been consumed, or with Z_FINISH the stream has
    // been closed.
    do {
      stream.next_out = reinterpret_cast<Bytef*>(buffer);
      stream.avail_out = sizeof buffer;
      deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
      out.append(buffer, sizeof buffer - stream.avail_out);
    } while (stream.avail_out == 0);
  });
  deflateEnd(&stream);
  return out;
}

std::string brotli_of_zeros(std::size_t size) {
  BrotliEncoderState* state = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
  // Quality 5 is much faster than the encoder's default of 11, and zeros still shrink to very
  // little.
  BrotliEncoderSetParameter(state, BROTLI_PARAM_QUALITY, 5);
  std::string out;
  feed_zeros(size, [&](std::string_view input, bool last) {
    std::size_t in_left = input.size();
    const auto* in = reinterpret_cast<const std::uint8_t*>(input.data());
    const auto operation = last ? BROTLI_OPERATION_FINISH : BROTLI_OPERATION_PROCESS;
    // Input may be used up while the encoder still holds output, and after the last block the
    // stream must also be closed. Ending on in_left alone could cut the result short.
    while (in_left > 0 || BrotliEncoderHasMoreOutput(state) ||
           (last && !BrotliEncoderIsFinished(state))) {
      std::uint8_t buffer[65536];
      std::size_t out_left = sizeof buffer;
      std::uint8_t* next = buffer;
      // The call moves `in` and `next` forward and lowers both counters, so 65536 minus out_left
      // is what this round produced.
      BrotliEncoderCompressStream(state, operation, &in_left, &in, &out_left, &next, nullptr);
      out.append(reinterpret_cast<char*>(buffer), sizeof buffer - out_left);
    }
  });
  BrotliEncoderDestroyInstance(state);
  return out;
}

// Sends `count` chunks of 64 KiB, then the last chunk, until the service stops taking them.
void send_chunks(RawConnection& connection, std::size_t count) {
  // Chunk sizes are written in hexadecimal: 10000 is 65536 bytes, so 1024 chunks carry 64 MiB.
  const std::string chunk = "10000\r\n" + std::string(0x10000, 'a') + "\r\n";
  for (std::size_t i = 0; i < count; ++i) {
    // A failed send is an expected end, since the service may answer and close before the body is
    // complete. It is therefore not reported as a test failure.
    if (!connection.send_all(chunk)) return;
  }
  connection.send_all("0\r\n\r\n");
}

// Sends `size` bytes of a plain body until the service stops taking them.
void send_plain(RawConnection& connection, std::size_t size) {
  // Whole blocks are sent, so `size` should be a multiple of 64 KiB to agree with an announced
  // Content-Length; 64 MiB is exactly 1024 blocks.
  const std::string block(0x10000, '{');
  for (std::size_t sent = 0; sent < size; sent += block.size()) {
    if (!connection.send_all(block)) return;
  }
}

// One refused request: its head, the way its body is sent and the start of the expected answer.
// send_body runs on a second thread and may hold the compressed bodies by reference, so those must
// outlive the attempt.
struct BodyAttempt {
  const char* label;
  bool signed_in;
  std::string headers;  // after the Authorization line, each ending in CRLF
  std::function<void(RawConnection&)> send_body;
  const char* status_line;
};

TEST(RequestBodies, AreRefusedBeforeTheyReachMemory) {
  const std::size_t before = stack().service.peak_resident_bytes();
  // A reading of zero would let the ceiling check below pass without measuring anything.
  ASSERT_GT(before, 0u);
  constexpr std::size_t kExpanded = 256u << 20;
  // Compression happens in the test's process, whose memory is not the one measured.
  const std::string gzip = gzip_of_zeros(kExpanded);
  const std::string brotli = brotli_of_zeros(kExpanded);
  const std::size_t k64MiB = 64u << 20;
  // The expected statuses also fix the order of the checks: without a token the answer is 401 even
  // for a gzip body, which with a token gets 415. Plain bodies that are too large get 413, whether
  // chunked or announced by length.
  const BodyAttempt attempts[] = {
      {"64 MiB chunked without a token", false, "Transfer-Encoding: chunked\r\n",
       [](RawConnection& c) { send_chunks(c, 1024); }, "HTTP/1.1 401"},
      {"64 MiB chunked with a token", true, "Transfer-Encoding: chunked\r\n",
       [](RawConnection& c) { send_chunks(c, 1024); }, "HTTP/1.1 413"},
      {"64 MiB announced by its length", true, "Content-Length: " + std::to_string(k64MiB) + "\r\n",
       [&](RawConnection& c) { send_plain(c, k64MiB); }, "HTTP/1.1 413"},
      {"gzip growing to 256 MiB", true,
       "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(gzip.size()) + "\r\n",
       [&](RawConnection& c) { c.send_all(gzip); }, "HTTP/1.1 415"},
      {"brotli growing to 256 MiB", true,
       "Content-Encoding: br\r\nContent-Length: " + std::to_string(brotli.size()) + "\r\n",
       [&](RawConnection& c) { c.send_all(brotli); }, "HTTP/1.1 415"},
      {"gzip growing to 256 MiB without a token", false,
       "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(gzip.size()) + "\r\n",
       [&](RawConnection& c) { c.send_all(gzip); }, "HTTP/1.1 401"},
  };
  for (const BodyAttempt& attempt : attempts) {
    SCOPED_TRACE(attempt.label);
    RawConnection connection(stack().service.port());
    std::string head =
        "POST /corvanel-backend-v1/v1/fix_prompt_element HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        "Content-Type: application/json\r\n";
    if (attempt.signed_in) {
      head += "Authorization: Bearer " + stack().identity.token_for(kAda) + "\r\n";
    }
    // Each entry of `headers` ends its own line, so the extra CRLF is the blank line that closes
    // the head.
    ASSERT_TRUE(connection.send_all(head + attempt.headers + "\r\n"));
    // The body goes on from another thread while the answer is awaited, as a client that does
    // not wait for one would send it.
    std::thread sender([&] { attempt.send_body(connection); });
    const std::string reply = connection.read_response(20s);
    // Joined before the connection goes out of scope, as the sender still uses it. No ASSERT
    // stands between start and join, because leaving the scope with a joinable thread would
    // terminate the test program.
    sender.join();
    EXPECT_TRUE(reply.starts_with(attempt.status_line)) << reply.substr(0, 300);
    EXPECT_NE(reply.find("\"detail\":\""), std::string::npos) << reply.substr(0, 300);
    const std::size_t peak = stack().service.peak_resident_bytes();
    // A peak never falls again, so it is compared after each attempt; the first one to exceed the
    // ceiling is then named by the trace.
    EXPECT_LT(peak, kMemoryCeiling);
    std::printf("[ memory   ] %-40s peak resident %.1f MB (before the attempts %.1f MB)\n",
                attempt.label, peak / 1048576.0, before / 1048576.0);
  }
  expect_serving();
}

TEST(RequestBodies, AJsonBodyWithinTheLimitStillArrivesChunked) {
  RawConnection connection(stack().service.port());
  const std::string body =
      R"({"appUser":"ada@example.com","comparison_id":"none","cluster_id":"c"})";
  char size[16];
  // The chunk header needs the length in hexadecimal: the 69 bytes of this body are announced as
  // 45.
  std::snprintf(size, sizeof size, "%zx", body.size());
  ASSERT_TRUE(connection.send_all(
      "POST /corvanel-backend-v1/v1/fix_prompt_section HTTP/1.1\r\nHost: 127.0.0.1\r\n"
      "Authorization: Bearer " +
      stack().identity.token_for(kAda) +
      "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n" + size + "\r\n" +
      body + "\r\n0\r\n\r\n"));
  // Read whole, the body names a comparison that does not exist.
  const std::string reply = connection.read_response(10s);
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 404")) << reply;
  EXPECT_NE(reply.find("The comparison was not found"), std::string::npos) << reply;
}

TEST(SlowClients, NeitherDelayOthersNorKeepTheirConnections) {
  constexpr int kSlow = 16;
  // Also makes sure that the shared process is up before the clock starts, so its start-up is not
  // counted in the closing time.
  expect_serving();
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < kSlow; ++i) {
    slow.push_back(std::make_unique<RawConnection>(stack().service.port()));
    // Half send a start of headers and then a byte now and then, half send nothing at all.
    if (i % 2 == 0) {
      ASSERT_TRUE(slow.back()->send_all(
          "GET /sas-issuer-backend/generate_sas?email=ada%40example.com HTTP/1.1\r\nHost: x\r\n"));
    }
  }
  std::atomic<bool> stop{false};
  // Starts only once `slow` is full, since growing the vector while this thread reads it would be
  // a data race.
  std::thread trickle([&] {
    while (!stop) {
      // Each "x" lengthens a header line that never ends. With a byte about every 300 ms the
      // connection is never silent for 3 seconds, so only a bound on the whole header can close
      // it. Send failures are ignored because the service is meant to close these connections
      // while the loop runs.
      for (int i = 0; i < kSlow; i += 2) slow[static_cast<std::size_t>(i)]->send_all("x");
      std::this_thread::sleep_for(300ms);
    }
  });

  // Gives the service time to take up the slow connections, yet is short enough that they are all
  // still within their 3 seconds when the normal request is sent.
  std::this_thread::sleep_for(500ms);
  const auto asked = std::chrono::steady_clock::now();
  auto reply = stack().client()->Get("/sas-issuer-backend/generate_sas?email=ada%40example.com");
  const auto answered = std::chrono::steady_clock::now() - asked;
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  // One second is well below the read bound, so a request that had to wait for a slow client to be
  // dropped would fail here.
  EXPECT_LT(answered, 1s) << "a normal request waited behind the slow ones";

  for (auto& connection : slow) {
    // The wait is generous and applies to each connection in turn; the strict limit is the total
    // checked after the loop, which reflects the last one to close.
    const auto closed = connection->wait_closed(std::chrono::seconds(kReadSeconds + 5));
    ASSERT_TRUE(closed.has_value()) << "a slow connection stayed open";
  }
  const auto all_closed = std::chrono::steady_clock::now() - start;
  stop = true;
  trickle.join();
  // The lower limit shows that slow clients were given their time and not cut off at once, with
  // 200 ms of slack for timing.
  EXPECT_GE(all_closed, std::chrono::seconds(kReadSeconds) - 200ms);
  EXPECT_LT(all_closed, std::chrono::seconds(kReadSeconds + 2));
  std::printf(
      "[ timing   ] normal request answered in %lld ms beside %d slow clients, "
      "all slow connections closed after %lld ms (bound %d s)\n",
      static_cast<long long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(answered).count()),
      kSlow,
      static_cast<long long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(all_closed).count()),
      kReadSeconds);
  expect_serving();
}

// JSON text nested `levels` deep: 200 KB for a hundred thousand levels.
std::string nested(std::size_t levels) {
  // The brackets balance, as in "[[]]" for two levels, so the text is valid JSON and only its
  // depth can be the reason for a refusal.
  return std::string(levels, '[') + std::string(levels, ']');
}

TEST(StoredJson, DeeplyNestedFilesAreRefusedAndTheServiceLivesOn) {
  const std::string deep = nested(100000);
  auto& blobs = stack().blobs;
  // A real frame's layers and image sizes, so that only the page properties are at fault.
  const std::filesystem::path pair =
      std::filesystem::path(CORVANEL_SOURCE_DIR) / "backend/bench/fixtures/pair-4242";
  const Json sizes =
      Json::parse(corvanel::test_support::read_text_file((pair / "sizes.json").string()));
  const std::string frame = std::string(kAda) + "/frame.png";
  ASSERT_TRUE(blobs.put("figma-extracts", frame,
                        test_support::png_header(sizes["design_width"], sizes["design_height"]),
                        "image/png"));
  // The layers go to another container than the image, under a name derived from the image's own.
  ASSERT_TRUE(blobs.put("corvanel-service", design_nodes_blob_name(frame),
                        corvanel::test_support::read_text_file((pair / "design.json").string()),
                        "application/json"));
  ASSERT_TRUE(blobs.put("web-extracts", std::string(kAda) + "/deep.png",
                        test_support::png_header(sizes["page_width"], sizes["page_height"]),
                        "image/png"));
  // The request below names only deep.png; the expected message about depth shows that the JSON of
  // the same name beside it was read.
  ASSERT_TRUE(blobs.put("web-extracts", std::string(kAda) + "/deep.json", deep, "text/plain"));
  expect_detail(stack().client()->Post(
                    "/corvanel-backend-v1/v1/compare_items?expected_blob_path=figma-extracts%2F"
                    "ada%40example.com%2Fframe.png&delivered_blob_path=web-extracts%2F"
                    "ada%40example.com%2Fdeep.png&appUser=ada%40example.com&platform_os=linux",
                    "", ""),
                422, "nested too deeply");
  // If parsing had exhausted the stack, the process would be gone; this tells that apart from a
  // mere wrong answer and prints its output.
  ASSERT_TRUE(stack().service.running()) << stack().service.output();

  const std::string folder = std::string(kAda) + "/deep-result/";
  ASSERT_TRUE(blobs.put("comparisons-done", folder + "expected_items.json", deep, "text/plain"));
  // A valid empty list, so that the deep file is the only one of the pair at fault.
  ASSERT_TRUE(blobs.put("comparisons-done", folder + "delivered_items.json", "[]", "text/plain"));
  const Json ask = {{"comparison_id", "deep-result"},
                    {"exp_item_id", "e1"},
                    {"del_item_id", Json::object()},
                    {"appUser", kAda}};
  expect_detail(stack().client()->Post("/corvanel-backend-v1/v1/fix_prompt_element", ask.dump(),
                                       "application/json"),
                422, "nested too deeply");
  ASSERT_TRUE(stack().service.running()) << stack().service.output();

  // The same depth as a request body.
  expect_detail(stack().client()->Post("/corvanel-backend-v1/v1/fix_prompt_section", deep,
                                       "application/json"),
                422, "JSON object");
  expect_serving();
}

// `change` edits the claims before they are signed, so the signature stays good and the e-mail is
// the only thing wrong. That is why the refusals are 403 and not 401.
struct EmailClaim {
  const char* label;
  std::function<void(Json&)> change;
  int status;
};

TEST(TokenEmail, OnlyAWellFormedAddressNamesAUser) {
  const EmailClaim claims[] = {
      {"claim missing", [](Json& c) { c.erase("email"); }, 403},
      {"claim not a string", [](Json& c) { c["email"] = 42; }, 403},
      {"claim empty", [](Json& c) { c["email"] = ""; }, 403},
      {"no at sign", [](Json& c) { c["email"] = "ada.example.com"; }, 403},
      {"no top-level domain", [](Json& c) { c["email"] = "ada@example"; }, 403},
      {"a folder step", [](Json& c) { c["email"] = "../ada@example.com"; }, 403},
      {"a separator", [](Json& c) { c["email"] = "ada/x@example.com"; }, 403},
      {"well formed", [](Json&) {}, 200},
  };
  for (const EmailClaim& claim : claims) {
    SCOPED_TRACE(claim.label);
    // Fresh claims for every case, so that one change does not carry over into the next.
    Json c = stack().identity.claims_for(kAda);
    claim.change(c);
    auto reply = stack()
                     .client(stack().identity.sign(c))
                     ->Get("/sas-issuer-backend/generate_sas?email=ada%40example.com");
    if (claim.status == 200) {
      ASSERT_TRUE(reply);
      EXPECT_EQ(reply->status, 200) << reply->body;
    } else {
      expect_detail(reply, claim.status, "e-mail");
    }
  }
}

}  // namespace
}  // namespace corvanel::backend
