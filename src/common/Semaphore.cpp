#include "common/Semaphore.h"

namespace dromel {

void Semaphore::Release() {
  {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  available_.notify_one();
}

void Semaphore::Acquire() {
  std::unique_lock lock(mutex_);
  available_.wait(lock, [this] { return count_ != 0; });
  --count_;
}

void Semaphore::ResetAndAcquire() {
  std::unique_lock lock(mutex_);
  count_ = 0;
  available_.wait(lock, [this] { return count_ != 0; });
  --count_;
}

void Semaphore::Reset() {
  std::lock_guard lock(mutex_);
  count_ = 0;
}

}  // namespace dromel
