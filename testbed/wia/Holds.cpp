/*
 * Keeps calls waiting until a test releases them. Take decides whether a call is to be held, Enter
 * puts a ticket at the end of the queue, and Wait blocks on that ticket until Release sets it, the
 * held thing goes away or the bound passes. One mutex guards the armed points, the queue and the
 * tickets' flags, and one condition variable serves both the held calls and the tests waiting for
 * them.
 */
#include "Holds.h"

#include <algorithm>

#include "WiaService.h"

namespace testbed::wia {
namespace {

// How often a wait asks whether what it holds went away.
constexpr auto kPoll = std::chrono::milliseconds(10);

}  // namespace

Holds& Holds::Instance() {
  static Holds* instance = new Holds;
  return *instance;
}

// Arming again replaces the count left instead of adding to it; a negative count holds every call.
void Holds::Arm(std::string_view point, int times) {
  std::lock_guard lock(lock_);
  if (times == 0) {
    armed_.erase(std::string(point));
    return;
  }
  armed_.insert_or_assign(std::string(point), times < 0 ? kEveryCall : times);
}

bool Holds::Take(std::string_view point) {
  std::lock_guard lock(lock_);
  const auto armed = armed_.find(point);
  if (armed == armed_.end()) return false;
  if (armed->second != kEveryCall && --armed->second == 0) armed_.erase(armed);
  return true;
}

Holds::Ticket Holds::Enter() {
  auto ticket = std::make_shared<bool>(false);
  {
    std::lock_guard lock(lock_);
    waiting_.push_back(ticket);
  }
  // Wakes WaitUntilWaiting, which watches the queue's length.
  changed_.notify_all();
  return ticket;
}

Holds::End Holds::Wait(const Ticket& ticket, const std::function<bool()>& gone) {
  const auto deadline = std::chrono::steady_clock::now() + kHoldBound;
  std::unique_lock lock(lock_);
  for (;;) {
    // Tested before the deadline, so a release that came in time wins over expiry.
    if (*ticket) return End::Released;
    if (std::chrono::steady_clock::now() >= deadline) {
      ++expired_;
      // Leave takes the same mutex, which is not recursive.
      lock.unlock();
      Leave(ticket);
      return End::Expired;
    }
    if (gone) {
      // Asked without the lock: it may call into the platform.
      lock.unlock();
      const bool went = gone();
      if (went) {
        Leave(ticket);
        return End::Gone;
      }
      lock.lock();
    }
    changed_.wait_for(lock, kPoll, [&] { return *ticket; });
  }
}

void Holds::Leave(const Ticket& ticket) {
  {
    std::lock_guard lock(lock_);
    std::erase(waiting_, ticket);
  }
  changed_.notify_all();
}

void Holds::Release(int count) {
  {
    std::lock_guard lock(lock_);
    // A negative count never reaches zero, so the loop runs until the queue is empty.
    while (!waiting_.empty() && count != 0) {
      *waiting_.front() = true;
      waiting_.pop_front();
      if (count > 0) --count;
    }
  }
  changed_.notify_all();
}

std::size_t Holds::Waiting() const {
  std::lock_guard lock(lock_);
  return waiting_.size();
}

bool Holds::WaitUntilWaiting(std::size_t count, std::chrono::milliseconds bound) const {
  std::unique_lock lock(lock_);
  return changed_.wait_for(lock, bound, [&] { return waiting_.size() >= count; });
}

long Holds::Expired() const {
  std::lock_guard lock(lock_);
  return expired_;
}

void Holds::Reset() {
  // Comes before the lock because Release takes it itself.
  Release(-1);
  std::lock_guard lock(lock_);
  armed_.clear();
  expired_ = 0;
}

}  // namespace testbed::wia
