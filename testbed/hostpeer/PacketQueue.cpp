/*
 * Passes packets from the threads that push them to a reader, through a deque guarded by lock_.
 * Push signals arrived_ when the deque stops being empty, and the waiting calls sleep on that
 * signal, then take the oldest packet or the whole backlog.
 */
#include "PacketQueue.h"

#include <iterator>
#include <utility>

namespace testbed {

void PacketQueue::Push(Packet packet) {
  bool wasEmpty = false;
  {
    std::lock_guard guard(lock_);
    wasEmpty = packets_.empty();
    packets_.push_back(std::move(packet));
  }
  // Only an empty queue has a reader waiting: the packets of one burst
  // wake it once, not once each.
  if (wasEmpty) arrived_.notify_all();
}

std::optional<PacketQueue::Packet> PacketQueue::WaitForNext(std::chrono::milliseconds timeout) {
  std::unique_lock guard(lock_);
  if (!arrived_.wait_for(guard, timeout, [this] { return !packets_.empty(); })) return std::nullopt;
  Packet packet = std::move(packets_.front());
  packets_.pop_front();
  return packet;
}

// A zero timeout still tests the queue once, so a packet already there is returned and an empty
// queue gives nullopt at once.
std::optional<PacketQueue::Packet> PacketQueue::TryNext() { return WaitForNext(std::chrono::milliseconds(0)); }

std::vector<PacketQueue::Packet> PacketQueue::WaitForAll(std::chrono::milliseconds timeout) {
  std::unique_lock guard(lock_);
  if (!arrived_.wait_for(guard, timeout, [this] { return !packets_.empty(); })) return {};
  std::vector<Packet> all(std::make_move_iterator(packets_.begin()), std::make_move_iterator(packets_.end()));
  // Moving the packets out leaves emptied elements behind, which would otherwise be read as
  // packets.
  packets_.clear();
  return all;
}

std::vector<PacketQueue::Packet> PacketQueue::TakeAll() {
  std::lock_guard guard(lock_);
  std::vector<Packet> all(std::make_move_iterator(packets_.begin()), std::make_move_iterator(packets_.end()));
  packets_.clear();
  return all;
}

std::size_t PacketQueue::Size() const {
  std::lock_guard guard(lock_);
  return packets_.size();
}

}  // namespace testbed
