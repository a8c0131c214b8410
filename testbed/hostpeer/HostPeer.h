// The session host's end of the channel, at the level of raw packets: what
// it sends goes to the driver through the engine's data-arrival callback,
// and every packet the driver writes lands in its queue.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "Engine.h"
#include "PacketQueue.h"

namespace testbed {

class HostPeer {
 public:
  // Long enough for a loaded machine, short enough that a missing reply
  // fails a test instead of hanging it.
  static constexpr std::chrono::milliseconds kDefaultWait{5000};

  // Takes over the engine's packet observer until destroyed.
  explicit HostPeer(Engine& engine);
  ~HostPeer();
  HostPeer(const HostPeer&) = delete;
  HostPeer& operator=(const HostPeer&) = delete;

  // On the engine's channel number, or a chosen one; false when the driver
  // has registered no data-arrival callback.
  bool Send(std::span<const std::uint8_t> packet);
  bool SendOn(std::uint16_t channel, std::span<const std::uint8_t> packet);

  std::optional<PacketQueue::Packet> WaitForPacket(std::chrono::milliseconds timeout = kDefaultWait);
  std::vector<PacketQueue::Packet> TakeReceived();
  std::size_t ReceivedCount() const;

 private:
  Engine& engine_;
  // Shared with the observer, which may still run on a writing thread while
  // the peer goes away.
  std::shared_ptr<PacketQueue> received_;
};

}  // namespace testbed
