#include "PacketQueue.h"

#include <iterator>
#include <utility>

namespace testbed {

bool PacketQueue::AnnounceLocked() {
  const bool wasNone = announced_ == 0;
  announced_ = packets_.size();
  heldBack_ = 0;
  // A reader is waiting only while nothing is announced: once it has been
  // notified, later packets of the burst need no second notification.
  return wasNone && announced_ != 0;
}

void PacketQueue::Push(Packet packet, bool wake) {
  bool notify = false;
  {
    std::lock_guard guard(lock_);
    heldBack_ += packet.size();
    packets_.push_back(std::move(packet));
    ++pushed_;
    if (wake || heldBack_ >= kHeldBackLimit) notify = AnnounceLocked();
  }
  // Outside the lock: the reader takes it first thing when it wakes.
  if (notify) arrived_.notify_all();
}

std::uint64_t PacketQueue::Announce() {
  bool notify = false;
  std::uint64_t pushed = 0;
  {
    std::lock_guard guard(lock_);
    notify = AnnounceLocked();
    pushed = pushed_;
  }
  if (notify) arrived_.notify_all();
  return pushed;
}

std::optional<PacketQueue::Packet> PacketQueue::WaitForNext(std::chrono::milliseconds timeout) {
  std::unique_lock guard(lock_);
  if (!arrived_.wait_for(guard, timeout, [this] { return announced_ != 0; })) return std::nullopt;
  Packet packet = std::move(packets_.front());
  packets_.pop_front();
  --announced_;
  return packet;
}

std::optional<PacketQueue::Packet> PacketQueue::TryNext() { return WaitForNext(std::chrono::milliseconds(0)); }

std::vector<PacketQueue::Packet> PacketQueue::WaitForAll(std::chrono::milliseconds timeout) {
  std::unique_lock guard(lock_);
  if (!arrived_.wait_for(guard, timeout, [this] { return announced_ != 0; })) return {};
  std::vector<Packet> all(std::make_move_iterator(packets_.begin()), std::make_move_iterator(packets_.end()));
  packets_.clear();
  announced_ = 0;
  heldBack_ = 0;
  return all;
}

std::vector<PacketQueue::Packet> PacketQueue::TakeAll() {
  std::lock_guard guard(lock_);
  std::vector<Packet> all(std::make_move_iterator(packets_.begin()), std::make_move_iterator(packets_.end()));
  packets_.clear();
  announced_ = 0;
  heldBack_ = 0;
  return all;
}

std::size_t PacketQueue::Size() const {
  std::lock_guard guard(lock_);
  return packets_.size();
}

}  // namespace testbed
