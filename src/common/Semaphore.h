// A counting semaphore. Waits have no time limit: the component that owns a
// semaphore is the one that releases it.
//
// Waiters block on a manual-reset event that is signalled while the count is
// above zero and someone waits, so that a wait serves the calling thread's
// apartment (see ApartmentWait.h). The event is touched only when a waiter
// exists: a release nobody waits for and an acquire that finds a unit make
// no system call. A release sets the event after leaving the lock, so the
// semaphore must outlive every release call, not only every wait.
#pragma once

#include <cstdint>
#include <mutex>

#include "common/Event.h"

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
  void AcquireLocked(std::unique_lock<std::mutex>& lock);
  void ClearLocked();

  // All under mutex_. signalled_: a set of the event is owed to the waiters
  // or done; a set is made after the lock is left, so the event may lag it.
  std::uint32_t count_;
  std::uint32_t waiters_ = 0;
  bool signalled_ = false;
  std::mutex mutex_;
  Event available_{true, false};
};

}  // namespace dromel
