// Where command tasks run. Included through framework/framework.h.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace corvanel::framework {

using Task = std::move_only_function<void()>;

// Runs tasks. A task that is dropped without running is destroyed, so whatever it owns (its
// Responder) still answers.
class WorkQueue {
 public:
  virtual ~WorkQueue() = default;
  // Any thread. Never blocks on a running task.
  virtual void post(Task task) = 0;
};

// Runs each task at once on the posting thread. For tests that want a call answered before
// post returns.
class InlineWorkQueue final : public WorkQueue {
 public:
  void post(Task task) override;
};

struct WorkerPoolOptions {
  // More calls than this wait for a worker; the limit only guards against thread exhaustion.
  std::size_t max_workers = 256;
  // A worker that finds no task for this long leaves.
  std::chrono::milliseconds idle_timeout{30'000};
};

// A pool that grows instead of queueing: a task posted while no worker is idle gets a new thread,
// because bodies may block for minutes (a capture waits for the user) and must not hold up other
// calls. Idle workers take new tasks and retire after idle_timeout.
//
// Destruction drops the tasks that have not started (they answer as dropped) and waits for the
// running ones to return. The application never destroys its pool: it leaves with _Exit while
// bodies may still block.
class WorkerPool final : public WorkQueue {
 public:
  explicit WorkerPool(WorkerPoolOptions options = {});
  ~WorkerPool() override;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void post(Task task) override;

  // Threads alive now (busy or idle). For tests and diagnostics.
  std::size_t worker_count() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace corvanel::framework
