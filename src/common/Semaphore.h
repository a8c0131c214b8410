// A counting semaphore. Waits have no time limit: the component that owns a
// semaphore is the one that releases it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace dromel {

class Semaphore {
 public:
  explicit Semaphore(std::uint32_t initialCount) : count_(initialCount) {}
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  void Release();
  void Acquire();
  // Only a release made after the reset ends this wait.
  void ResetAndAcquire();
  void Reset();

 private:
  std::uint32_t count_;
  std::mutex mutex_;
  std::condition_variable available_;
};

}  // namespace dromel
