// The worker pool under the real dispatcher: many calls at once, bodies that block, and what
// happens to calls that never get to run. Waits are bounded only to turn a hang into a failure;
// no test depends on how fast the machine is.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"

namespace corvanel::app {
namespace {

using framework::Invocation;
using framework::Reply;
using framework::Responder;
using framework::Router;
using framework::WorkerPool;
using framework::WorkerPoolOptions;

// Upper bound on the waits in Answers and Gate and on the retirement poll. A passing run never
// waits this long, so raising it only delays a failure report.
constexpr auto kHangGuard = std::chrono::seconds(60);

// Collects answers in arrival order, from any thread.
class Answers {
 public:
  // The returned sink keeps its own copy of the tag but only a raw pointer to this object, so an
  // Answers must outlive each call that may still reply.
  framework::ReplySink sink(std::string tag) {
    return [this, tag](Reply reply) {
      std::lock_guard lock(mutex_);
      arrived_.push_back(tag + ":" + reply.text);
      // Notifying under the lock keeps a waiter from returning, and perhaps destroying this
      // object, before notify_all is done.
      changed_.notify_all();
    };
  }

  // The count is the total since construction, not the number of new answers. Returns false if the
  // guard time runs out first.
  bool wait_for_count(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kHangGuard, [&] { return arrived_.size() >= count; });
  }

  // Returns a copy taken under the lock, so a test can sort or index it while replies still
  // arrive.
  std::vector<std::string> arrived() {
    std::lock_guard lock(mutex_);
    return arrived_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> arrived_;
};

// A gate that bodies wait at until the test opens it.
class Gate {
 public:
  // Has no time limit: a body stays here, holding its thread, until open() is called. The gate
  // never closes again, so later bodies pass straight through.
  void wait() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    // Bodies and the test share one condition variable with different predicates, so notify_one
    // could wake a body and leave the test asleep.
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Counts arrivals, since waiting_ is never decremented. True means that many bodies have
  // started, which tests use instead of sleeping.
  bool wait_for_waiters(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kHangGuard, [&] { return waiting_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool open_ = false;
};

Invocation invocation(std::string command, std::string payload = "{}") {
  return Invocation{.command = std::move(command), .payload_text = std::move(payload)};
}

TEST(WorkerPool, TwoHundredCallsAtOnceAllAnswer) {
  auto bodies = std::make_shared<CommandBodies>();
  bodies->fetch_blob = [](std::string url) -> std::expected<std::string, std::string> {
    return url;
  };
  auto pool = std::make_shared<WorkerPool>();
  Router router(make_invoke_handler(bodies, pool));
  Answers answers;
  std::vector<std::string> expected;
  for (int i = 0; i < 200; ++i) {
    const std::string tag = std::to_string(i);
    // For i = 7 the payload is {"url":"7"}, the body returns 7, and the reply text is the JSON
    // string "7" with its quotes, recorded as 7:"7".
    router.on_page_call(invocation("fetch_blob", R"({"url":")" + tag + R"("})"),
                        Responder(answers.sink(tag)));
    expected.push_back(tag + ":\"" + tag + "\"");
  }
  ASSERT_TRUE(answers.wait_for_count(200));
  auto arrived = answers.arrived();
  // Arrival order depends on scheduling, so both lists are sorted the same way before they are
  // compared.
  std::sort(arrived.begin(), arrived.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(arrived, expected);  // each call got its own answer, once
}

TEST(WorkerPool, BlockedBodiesDoNotStopOtherCalls) {
  Gate gate;
  auto bodies = std::make_shared<CommandBodies>();
  bodies->capture_with_chrome =
      [&gate](CaptureParams p) -> std::expected<CaptureResult, std::string> {
    gate.wait();  // like a capture waiting for the user, with no time limit
    return CaptureResult{.success = true, .url = p.url};
  };
  bodies->is_authenticated = []() -> std::expected<bool, std::string> { return false; };
  auto pool = std::make_shared<WorkerPool>(WorkerPoolOptions{.max_workers = 256});
  Router router(make_invoke_handler(bodies, pool));
  Answers answers;
  // hardware_concurrency() may return 0, which gives 4 here; 8 hardware threads give 16. Going
  // past the core count shows that blocked bodies do not use up a pool sized by cores.
  const int blocked = std::max(4u, 2 * std::thread::hardware_concurrency());
  for (int i = 0; i < blocked; ++i) {
    router.on_page_call(invocation("capture_with_chrome", R"({"params":{"url":"u"}})"),
                        Responder(answers.sink("capture")));
  }
  // Once this returns, all the captures are inside their bodies together, each holding a worker,
  // which is what the next check relies on.
  ASSERT_TRUE(gate.wait_for_waiters(blocked));
  EXPECT_GE(pool->worker_count(), static_cast<std::size_t>(blocked));
  for (int i = 0; i < 50; ++i) {
    router.on_page_call(invocation("is_authenticated"), Responder(answers.sink("auth")));
  }
  ASSERT_TRUE(answers.wait_for_count(50));
  // The gate is still closed, so no capture can have answered and the first 50 entries must all
  // come from is_authenticated.
  for (const auto& answer : answers.arrived()) EXPECT_EQ(answer, "auth:false");

  gate.open();
  // Waits for the captures too, because answers is destroyed before pool and their sinks point
  // into it.
  ASSERT_TRUE(answers.wait_for_count(50 + blocked));
}

TEST(WorkerPool, AnswersArriveInCompletionOrder) {
  Gate first_gate;
  Gate second_gate;
  auto bodies = std::make_shared<CommandBodies>();
  // The url picks the gate, so the test can release each call separately.
  bodies->fetch_blob = [&](std::string url) -> std::expected<std::string, std::string> {
    (url == "first" ? first_gate : second_gate).wait();
    return url;
  };
  auto pool = std::make_shared<WorkerPool>();
  Router router(make_invoke_handler(bodies, pool));
  Answers answers;
  router.on_page_call(invocation("fetch_blob", R"({"url":"first"})"), Responder(answers.sink("a")));
  router.on_page_call(invocation("fetch_blob", R"({"url":"second"})"),
                      Responder(answers.sink("b")));
  ASSERT_TRUE(first_gate.wait_for_waiters(1));
  // Both bodies must be running before either gate opens, so that completion order alone decides
  // the result.
  ASSERT_TRUE(second_gate.wait_for_waiters(1));
  second_gate.open();
  // The answer to b has to be recorded before a is released, or the two could race.
  ASSERT_TRUE(answers.wait_for_count(1));
  first_gate.open();
  ASSERT_TRUE(answers.wait_for_count(2));
  EXPECT_EQ(answers.arrived(), (std::vector<std::string>{"b:\"second\"", "a:\"first\""}));
}

TEST(WorkerPool, IdleWorkersRetire) {
  auto pool = std::make_shared<WorkerPool>(
      WorkerPoolOptions{.idle_timeout = std::chrono::milliseconds(20)});
  std::promise<void> ran;
  pool->post([&] { ran.set_value(); });
  // Proves that a worker really ran; without it, the count of zero below could simply mean that
  // none had started yet.
  ASSERT_EQ(ran.get_future().wait_for(kHangGuard), std::future_status::ready);
  const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  while (pool->worker_count() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(pool->worker_count(), 0u);
}

TEST(WorkerPool, CallsThatNeverRunStillAnswer) {
  Gate gate;
  auto bodies = std::make_shared<CommandBodies>();
  bodies->fetch_blob = [&](std::string) -> std::expected<std::string, std::string> {
    gate.wait();
    return "ran";
  };
  auto pool = std::make_shared<WorkerPool>(WorkerPoolOptions{.max_workers = 1});
  Answers answers;
  {
    // The inner scope destroys the router and any pool reference its handler holds, so the reset
    // below can release the last one.
    Router router(make_invoke_handler(bodies, pool));
    router.on_page_call(invocation("fetch_blob", R"({"url":"u"})"), Responder(answers.sink("a")));
    // The first call must occupy the worker before the second is posted, which fixes a as the
    // running call and b as the queued one.
    ASSERT_TRUE(gate.wait_for_waiters(1));
    // The only worker is held: this call waits in the queue.
    router.on_page_call(invocation("fetch_blob", R"({"url":"u"})"), Responder(answers.sink("b")));
  }
  // Destroying the pool drops the queued call (answered at once) and waits for the running one.
  std::thread destroyer([&] { pool.reset(); });
  ASSERT_TRUE(answers.wait_for_count(1));
  // Only b can have answered so far, as a is still held at the gate.
  EXPECT_EQ(answers.arrived()[0], "b:" + std::string(framework::kNoAnswerText));
  gate.open();
  destroyer.join();
  ASSERT_TRUE(answers.wait_for_count(2));
  EXPECT_EQ(answers.arrived()[1], "a:\"ran\"");
}

}  // namespace
}  // namespace corvanel::app
