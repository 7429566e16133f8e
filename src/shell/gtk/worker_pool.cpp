/*
 * Queues tasks and runs them on detached threads. Each thread counts itself idle while it waits,
 * then runs one task at a time outside the lock.
 */
#include "shell/gtk/worker_pool.hpp"

#include <thread>
#include <utility>

namespace vkt::shell {

void WorkerPool::submit(std::function<void()> task) {
  bool start = false;
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    // A new thread starts only when queued tasks outnumber waiting threads, as with one idle
    // thread and two queued tasks.
    if (idle_ < tasks_.size() && threads_ < max_threads_) {
      ++threads_;
      start = true;
    }
  }
  if (start) {
    std::thread([this] { run(); }).detach();
  } else {
    wake_.notify_one();
  }
}

void WorkerPool::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return !tasks_.empty(); });
    --idle_;
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();  // tasks catch their own exceptions: a command's failure is its answer
    lock.lock();
  }
}

}  // namespace vkt::shell
