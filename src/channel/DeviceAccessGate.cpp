#include "channel/DeviceAccessGate.h"

#include "common/Event.h"

namespace dromel {

struct DeviceAccessGate::Round {
  // Manual reset: it wakes every create of the round, also one that begins
  // to wait only after the wake-up.
  Event ended{true, false};
  ULONG value = kAccessUnknown;  // under the gate's lock
};

DeviceAccessGate::Ticket DeviceAccessGate::Join() {
  std::lock_guard lock(lock_);
  if (value_.load() != kAccessUnknown) return nullptr;
  if (!current_) current_ = std::make_shared<Round>();
  return current_;
}

ULONG DeviceAccessGate::Wait(const Ticket& ticket) {
  ticket->ended.Wait(INFINITE);
  std::lock_guard lock(lock_);
  return ticket->value;
}

void DeviceAccessGate::Wake() {
  Ticket ended;
  {
    std::lock_guard lock(lock_);
    ended = std::move(current_);
    current_ = nullptr;
    if (!ended) return;
    ended->value = value_.load();
  }
  ended->ended.Set();
}

}  // namespace dromel
