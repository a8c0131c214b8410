/*
 * Passes one token round a ring of slots: the caller waits at slot 0 and a relay thread at each
 * other slot, so three hops need two threads.
 */
#include "HopChain.h"

#include <algorithm>

namespace benchsupport {

HopChain::HopChain(std::size_t hops) {
  hops = std::max<std::size_t>(hops, 1);
  for (std::size_t i = 0; i < hops; ++i) slots_.push_back(std::make_unique<Slot>());
  // Starts only once every slot exists, since relays read slots_ without a lock.
  for (std::size_t i = 1; i < hops; ++i) threads_.emplace_back([this, i] { Relay(i); });
}

HopChain::~HopChain() {
  for (std::size_t i = 1; i < slots_.size(); ++i) {
    {
      // Set under the lock, so a relay about to wait cannot miss it.
      std::lock_guard guard(slots_[i]->lock);
      slots_[i]->stop = true;
    }
    slots_[i]->arrived.notify_one();
  }
  for (auto& thread : threads_) thread.join();
}

void HopChain::Hand(Slot& to) {
  {
    std::lock_guard guard(to.lock);
    to.token = true;
  }
  to.arrived.notify_one();
}

bool HopChain::Take(Slot& at) {
  std::unique_lock guard(at.lock);
  at.arrived.wait(guard, [&] { return at.token || at.stop; });
  if (!at.token) return false;
  at.token = false;
  return true;
}

void HopChain::Relay(std::size_t index) {
  Slot& next = *slots_[(index + 1) % slots_.size()];
  while (Take(*slots_[index])) Hand(next);
}

void HopChain::RoundTrip() {
  // With a single slot the index wraps to 0 and the caller takes its own token.
  Hand(*slots_[1 % slots_.size()]);
  Take(*slots_[0]);
}

}  // namespace benchsupport
