// Packets in arrival order, for one reader that may wait for the next.
//
// A writer that knows more of a message follows at once may queue a packet
// without waking the reader: the reader then takes the whole message in one
// go when its last packet comes, instead of waking for each packet and
// sleeping again before the next, while the writer contends with it for the
// queue. A packet queued so stays in order and is taken with the packets
// after it, or once Announce() is called or the packets held back reach a
// limit, so a message cut short is never held back from a reader that asks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace testbed {

class PacketQueue {
 public:
  using Packet = std::vector<std::uint8_t>;

  // Bytes held back without waking the reader before a push wakes it anyway,
  // so that a long message is taken in batches while it is being written.
  static constexpr std::size_t kHeldBackLimit = 64 * 1024;

  // `wake` false: more of the packet's message follows at once.
  void Push(Packet packet, bool wake = true);
  // Wakes the reader for everything queued; returns how many packets have
  // been pushed so far.
  std::uint64_t Announce();
  // The oldest packet, waiting at most `timeout` for a push that wakes.
  std::optional<Packet> WaitForNext(std::chrono::milliseconds timeout);
  std::optional<Packet> TryNext();
  // Every packet queued, once a push has woken the reader (at most `timeout`
  // later, else none).
  std::vector<Packet> WaitForAll(std::chrono::milliseconds timeout);
  std::vector<Packet> TakeAll();
  std::size_t Size() const;

 private:
  // With lock_ held: everything queued now wakes the reader; true when the
  // reader must be notified (it may be asleep and nothing woke it yet).
  bool AnnounceLocked();

  mutable std::mutex lock_;
  std::condition_variable arrived_;
  std::deque<Packet> packets_;
  // The first `announced_` packets are ones a reader is woken for; the rest
  // were held back and hold heldBack_ bytes.
  std::size_t announced_ = 0;
  std::size_t heldBack_ = 0;
  std::uint64_t pushed_ = 0;
};

}  // namespace testbed
