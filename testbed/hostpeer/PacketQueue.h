// Packets in arrival order, for one reader that may wait for the next.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace testbed {

class PacketQueue {
 public:
  using Packet = std::vector<std::uint8_t>;

  void Push(Packet packet);
  // The oldest packet, waiting at most `timeout` for one to arrive.
  std::optional<Packet> WaitForNext(std::chrono::milliseconds timeout);
  std::optional<Packet> TryNext();
  // Every packet queued, waiting at most `timeout` for the first.
  std::vector<Packet> WaitForAll(std::chrono::milliseconds timeout);
  std::vector<Packet> TakeAll();
  std::size_t Size() const;

 private:
  mutable std::mutex lock_;
  std::condition_variable arrived_;
  std::deque<Packet> packets_;
};

}  // namespace testbed
