// The hand-off of work to the thread that runs the default main loop.
#include <glib.h>

#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/base.h"

namespace corvanel {
namespace {

// Marks the moment the loop drops the task that holds it.
struct DropMark {
  bool* dropped;
  ~DropMark() { *dropped = true; }
};

void iterate_until(const bool& done) {
  while (!done) g_main_context_iteration(nullptr, TRUE);
}

// A worker posts while the main thread is not iterating, so nobody owns the default context: the
// task must still wait for the main thread instead of running on the worker.
TEST(MainLoop, RunsWorkPostedByAWorkerOnTheLoopThreadOnly) {
  std::thread::id ran_on;
  bool dropped = false;
  std::thread worker([&] {
    auto mark = std::make_shared<DropMark>(&dropped);
    invoke_on_main_loop([&ran_on, mark] { ran_on = std::this_thread::get_id(); });
  });
  worker.join();
  EXPECT_EQ(ran_on, std::thread::id());
  iterate_until(dropped);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

// Posted from the loop's own thread, the task still waits for the loop: a caller that holds a lock
// or is half-way through changing state never has the task run inside its call.
TEST(MainLoop, NeverRunsTheTaskInsideTheCall) {
  std::vector<int> order;
  bool dropped = false;
  auto mark = std::make_shared<DropMark>(&dropped);
  invoke_on_main_loop([&order, mark] { order.push_back(2); });
  mark.reset();
  order.push_back(1);
  iterate_until(dropped);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(MainLoop, RunsTasksInTheOrderTheyWerePosted) {
  std::vector<int> order;
  bool dropped = false;
  for (int i = 0; i < 5; ++i) invoke_on_main_loop([&order, i] { order.push_back(i); });
  auto mark = std::make_shared<DropMark>(&dropped);
  invoke_on_main_loop([mark] {});
  mark.reset();
  iterate_until(dropped);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

// An exception stops at the hand-off: the loop goes on and runs the next task.
TEST(MainLoop, AThrowingTaskDoesNotStopTheNextOne) {
  bool next_ran = false;
  bool dropped = false;
  invoke_on_main_loop([] { throw std::runtime_error("task failed"); });
  auto mark = std::make_shared<DropMark>(&dropped);
  invoke_on_main_loop([&next_ran, mark] { next_ran = true; });
  mark.reset();
  testing::internal::CaptureStderr();
  iterate_until(dropped);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(next_ran);
  EXPECT_NE(err.find("task failed"), std::string::npos) << err;
}

TEST(MainLoop, AnEmptyTaskIsIgnored) {
  invoke_on_main_loop(std::move_only_function<void()>());
  EXPECT_FALSE(g_main_context_pending(nullptr));
}

}  // namespace
}  // namespace corvanel
