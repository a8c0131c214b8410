// A blocking call made on a thread of its own, so that a test can look at
// it while it waits. A call still blocked when the object goes is woken
// through the given action (a disconnect) before the thread is joined, so a
// failing test ends instead of hanging.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace protocolengine {

template <class T>
class BackgroundCall {
 public:
  BackgroundCall(std::function<T()> call, std::function<void()> wake) : wake_(std::move(wake)) {
    thread_ = std::thread([this, call = std::move(call)] {
      T value = call();
      {
        std::lock_guard guard(lock_);
        result_ = std::move(value);
      }
      done_.notify_all();
    });
  }
  ~BackgroundCall() {
    if (!WaitFor(std::chrono::milliseconds(0))) wake_();
    thread_.join();
  }
  BackgroundCall(const BackgroundCall&) = delete;
  BackgroundCall& operator=(const BackgroundCall&) = delete;

  // The call's result once it has returned; nullopt while it still blocks
  // after `timeout`.
  std::optional<T> WaitFor(std::chrono::milliseconds timeout) {
    std::unique_lock guard(lock_);
    done_.wait_for(guard, timeout, [this] { return result_.has_value(); });
    return result_;
  }

 private:
  std::function<void()> wake_;
  std::mutex lock_;
  std::condition_variable done_;
  std::optional<T> result_;
  std::thread thread_;  // last: starts once the rest exists
};

}  // namespace protocolengine
