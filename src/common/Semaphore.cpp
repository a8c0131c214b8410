#include "common/Semaphore.h"

namespace dromel {

void Semaphore::Release() {
  std::lock_guard lock(mutex_);
  ++count_;
  if (waiters_ != 0 && !signalled_) {
    available_.Set();
    signalled_ = true;
  }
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
