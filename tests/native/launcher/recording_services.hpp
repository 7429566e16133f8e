// The services of a host without a window or a browser, for tests that run command bodies in
// this process: events, window operations and opened targets are kept for the test to read.
// Any thread may call every member.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "launcher/services.hpp"

namespace vkt::test {

class RecordingServices final : public Services {
 public:
  struct Event {
    std::string name;
    json payload;
  };

  explicit RecordingServices(bool window = false) : window_(window) {}

  void emit(std::string_view event, const json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), payload});
    changed_.notify_all();
  }

  // The dialog the player is asked with (its title and filter name); the player cancels.
  std::optional<std::filesystem::path> pick_file(std::string_view title, std::string_view filter,
                                                 std::string_view, const json&) override {
    std::lock_guard lock(mutex_);
    dialogs_.push_back(std::string(title) + " | " + std::string(filter));
    return std::nullopt;
  }

  std::vector<std::string> dialogs() {
    std::lock_guard lock(mutex_);
    return dialogs_;
  }

  std::expected<void, std::string> open(std::string_view target) override {
    std::lock_guard lock(mutex_);
    opened_.emplace_back(target);
    if (open_error_) return std::unexpected(*open_error_);
    return {};
  }

  void window(WindowOp op) override {
    std::lock_guard lock(mutex_);
    window_ops_.push_back(op);
    changed_.notify_all();
  }

  bool has_window() override { return window_; }

  // The opener fails with this text from now on.
  void fail_opens(std::string text) {
    std::lock_guard lock(mutex_);
    open_error_ = std::move(text);
  }

  std::vector<std::string> opened() {
    std::lock_guard lock(mutex_);
    return opened_;
  }

  std::vector<WindowOp> window_ops() {
    std::lock_guard lock(mutex_);
    return window_ops_;
  }

  std::vector<Event> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // Waits until `count` window operations have been asked for.
  void wait_for_window_ops(std::size_t count,
                           std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [&] { return window_ops_.size() >= count; })) {
      throw std::runtime_error("the window operations did not come");
    }
  }

  // Waits for the first event of that name and answers its payload.
  json wait_for_event(const std::string& name,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    json found;
    bool seen = changed_.wait_for(lock, timeout, [&] {
      for (const Event& event : events_) {
        if (event.name == name) {
          found = event.payload;
          return true;
        }
      }
      return false;
    });
    if (!seen) throw std::runtime_error("no event " + name);
    return found;
  }

 private:
  bool window_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;              // guarded by mutex_
  std::vector<WindowOp> window_ops_;       // guarded by mutex_
  std::vector<std::string> opened_;        // guarded by mutex_
  std::vector<std::string> dialogs_;       // guarded by mutex_
  std::optional<std::string> open_error_;  // guarded by mutex_
};

}  // namespace vkt::test
