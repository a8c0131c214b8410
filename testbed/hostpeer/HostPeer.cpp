/*
 * Joins the engine to a packet queue: outgoing bytes go straight to the engine, while an observer
 * set in the constructor moves each packet it is handed into the queue, from which the waiting and
 * taking methods serve the test.
 */
#include "HostPeer.h"

#include <utility>

namespace testbed {

HostPeer::HostPeer(Engine& engine) : engine_(engine), received_(std::make_shared<PacketQueue>()) {
  // The lambda holds its own reference to the queue and never touches this object.
  engine_.SetPacketObserver([queue = received_](SentPacket packet) { queue->Push(std::move(packet.bytes)); });
}

HostPeer::~HostPeer() { engine_.SetPacketObserver(nullptr); }

bool HostPeer::Send(std::span<const std::uint8_t> packet) { return engine_.Deliver(packet); }

bool HostPeer::SendOn(std::uint16_t channel, std::span<const std::uint8_t> packet) {
  return engine_.DeliverOn(channel, packet);
}

std::optional<PacketQueue::Packet> HostPeer::WaitForPacket(std::chrono::milliseconds timeout) {
  return received_->WaitForNext(timeout);
}

std::vector<PacketQueue::Packet> HostPeer::TakeReceived() { return received_->TakeAll(); }

std::size_t HostPeer::ReceivedCount() const { return received_->Size(); }

}  // namespace testbed
