#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "framework/work_queue.h"

namespace corvanel::framework {

void InlineWorkQueue::post(Task task) {
  task();
}

struct WorkerPool::State {
  explicit State(WorkerPoolOptions o) : options(o) {}

  const WorkerPoolOptions options;
  mutable std::mutex mutex;
  std::condition_variable work_ready;
  std::condition_variable all_gone;
  std::deque<Task> queue;
  std::size_t idle = 0;
  std::size_t live = 0;
  bool stopping = false;
};

namespace {

using State = WorkerPool::State;

void run_task(Task& task) noexcept {
  try {
    task();
  } catch (...) {
    // Tasks answer their own failures; nothing may unwind out of a worker.
  }
}

// Waits for a task; returns false when the worker should leave (stopping, or idle too long).
bool take_task(State& state, std::unique_lock<std::mutex>& lock, Task& task) {
  ++state.idle;
  const bool woke = state.work_ready.wait_for(
      lock, state.options.idle_timeout, [&] { return state.stopping || !state.queue.empty(); });
  --state.idle;
  if (!woke || state.queue.empty()) return false;
  task = std::move(state.queue.front());
  state.queue.pop_front();
  return true;
}

void worker_main(std::shared_ptr<State> state) {
  pthread_setname_np(pthread_self(), "cmd-worker");
  std::unique_lock lock(state->mutex);
  for (;;) {
    Task task;
    if (!take_task(*state, lock, task)) break;
    lock.unlock();
    run_task(task);
    task = nullptr;  // destroyed outside the lock: its Responder may call a sink
    lock.lock();
  }
  --state->live;
  state->all_gone.notify_all();
}

}  // namespace

WorkerPool::WorkerPool(WorkerPoolOptions options) : state_(std::make_shared<State>(options)) {}

WorkerPool::~WorkerPool() {
  std::deque<Task> dropped;
  std::unique_lock lock(state_->mutex);
  state_->stopping = true;
  dropped.swap(state_->queue);
  state_->work_ready.notify_all();
  lock.unlock();
  dropped.clear();  // each dropped task's Responder answers here
  lock.lock();
  state_->all_gone.wait(lock, [&] { return state_->live == 0; });
}

void WorkerPool::post(Task task) {
  std::unique_lock lock(state_->mutex);
  if (state_->stopping) {
    lock.unlock();
    return;  // `task` is destroyed here and answers as dropped
  }
  state_->queue.push_back(std::move(task));
  const bool need_worker = state_->queue.size() > state_->idle;
  if (!need_worker || state_->live >= state_->options.max_workers) {
    state_->work_ready.notify_one();
    return;
  }
  ++state_->live;
  try {
    std::thread(worker_main, state_).detach();
  } catch (const std::system_error&) {
    --state_->live;
    if (state_->live > 0) {
      state_->work_ready.notify_one();
      return;  // a worker takes it when it is free
    }
    Task orphan = std::move(state_->queue.back());
    state_->queue.pop_back();
    lock.unlock();
    return;  // no thread can ever run it: `orphan` answers as dropped here
  }
  state_->work_ready.notify_one();
}

std::size_t WorkerPool::worker_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->live;
}

}  // namespace corvanel::framework
