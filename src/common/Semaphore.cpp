#include "common/Semaphore.h"

namespace dromel {

void Semaphore::Release() {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    ++count_;
    wake = waiters_ != 0 && !signalled_;
    if (wake) signalled_ = true;
  }
  // Outside the lock: the waiter it wakes takes the lock first thing, and
  // would otherwise wake only to wait for the releasing thread's system call.
  if (wake) available_.Set();
}

void Semaphore::Acquire() {
  std::unique_lock lock(mutex_);
  AcquireLocked(lock);
}

void Semaphore::ResetAndAcquire() {
  std::unique_lock lock(mutex_);
  count_ = 0;
  ClearLocked();
  AcquireLocked(lock);
}

void Semaphore::Reset() {
  std::lock_guard lock(mutex_);
  count_ = 0;
  ClearLocked();
}

void Semaphore::AcquireLocked(std::unique_lock<std::mutex>& lock) {
  // Every waiter wakes at a release; the first to get the mutex takes the
  // unit and the others wait again.
  while (count_ == 0) {
    // A set made outside the lock after another thread took its unit leaves
    // the event signalled with nothing to take; it is cleared before it is
    // waited on, so a stale set costs one wake at most, never a spin.
    if (!signalled_) available_.Reset();
    ++waiters_;
    lock.unlock();
    available_.Wait(INFINITE);
    lock.lock();
    --waiters_;
  }
  if (--count_ == 0) ClearLocked();
}

void Semaphore::ClearLocked() {
  if (!signalled_) return;
  available_.Reset();
  signalled_ = false;
}

}  // namespace dromel
