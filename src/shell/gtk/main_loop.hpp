// The one way onto the GTK main thread: tasks posted from any thread run there in the order they
// were posted. post() may be called from any thread; the tasks run on the main thread only.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

namespace vkt::shell {

class MainLoop {
 public:
  // Queues the task behind every task posted before it.
  void post(std::function<void()> task);

  // Runs the task now when called on the main thread, else posts it.
  void run_or_post(std::function<void()> task);

  static bool on_main_thread();

 private:
  static int drain(void* self);

  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;  // guarded by mutex_
  bool scheduled_ = false;                   // guarded by mutex_
};

}  // namespace vkt::shell
