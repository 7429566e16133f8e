/*
 * Carries tasks from any thread to the GLib default main context, where post() queues them under
 * the mutex and schedules one idle source only while none is pending.
 */
#include "shell/gtk/main_loop.hpp"

#include <glib.h>

#include <utility>

namespace vkt::shell {

void MainLoop::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
  if (scheduled_) return;
  scheduled_ = true;
  // One idle source drains everything queued so far, which keeps the order across threads.
  g_idle_add_full(G_PRIORITY_DEFAULT, &MainLoop::drain, this, nullptr);
}

void MainLoop::run_or_post(std::function<void()> task) {
  if (on_main_thread()) {
    task();
  } else {
    post(std::move(task));
  }
}

// True only on the thread that currently owns the default main context.
bool MainLoop::on_main_thread() {
  return g_main_context_is_owner(g_main_context_default());
}

int MainLoop::drain(void* self) {
  auto* loop = static_cast<MainLoop*>(self);
  std::deque<std::function<void()>> tasks;
  {
    std::lock_guard lock(loop->mutex_);
    // Swapping the queue out lets tasks run outside the lock; a task that posts again lands in a
    // fresh queue with a new idle source.
    tasks.swap(loop->tasks_);
    loop->scheduled_ = false;
  }
  for (auto& task : tasks)
    task();
  return G_SOURCE_REMOVE;
}

}  // namespace vkt::shell
