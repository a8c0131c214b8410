// The host's packets for feeding the protocol engine directly, written with
// the host peer's own encoder.
#pragma once

#include <cstdint>
#include <vector>

#include "HostWire.h"
#include "protocol/IWIACommandDispatcherListener.h"
#include "protocol/WIACommands.h"

namespace protocolengine::host {

using testbed::wire::Bytes;
namespace w = testbed::wire;

inline Bytes Bind(std::uint8_t code, std::uint32_t seq, const Bytes& body) { return w::Packet(code, seq, body); }
inline Bytes Create(std::uint32_t seq, const GUID& clsid, const GUID& iid) {
  Bytes f;
  w::Writer(f).Guid(clsid).Guid(iid);
  return w::Packet(w::kCreate, seq, f);
}
inline Bytes Destroy(std::uint32_t seq, std::uint32_t objectId) {
  Bytes f;
  w::Writer(f).U32(objectId);
  return w::Packet(w::kDestroy, seq, f);
}
inline Bytes Begin(std::uint32_t seq, std::uint32_t objectId, std::uint32_t method, std::uint32_t length) {
  Bytes f;
  w::Writer(f).U32(objectId).U32(method).U32(length);
  return w::Packet(w::kDispatchBegin, seq, f);
}
inline Bytes Data(std::uint32_t seq, const Bytes& chunk, std::uint8_t code = w::kDispatchData) {
  Bytes f;
  w::Writer(f).U16(static_cast<std::uint16_t>(chunk.size())).Raw(chunk);
  return w::Packet(code, seq, f);
}
inline Bytes End(std::uint32_t seq) { return w::Packet(w::kDispatchEnd, seq, {}); }
inline Bytes CreateReply(std::uint32_t seq, std::uint32_t status, std::uint32_t objectId) {
  Bytes f;
  w::Writer(f).U32(status).U32(objectId);
  return w::Packet(w::kCreateReply, seq, f);
}
inline Bytes DestroyReply(std::uint32_t seq, std::uint32_t status) {
  Bytes f;
  w::Writer(f).U32(status);
  return w::Packet(w::kDestroyReply, seq, f);
}
inline Bytes ReplyBegin(std::uint32_t seq, std::uint32_t status, std::uint32_t length) {
  Bytes f;
  w::Writer(f).U32(status).U32(length);
  return w::Packet(w::kReplyBegin, seq, f);
}
inline Bytes ReplyData(std::uint32_t seq, const Bytes& chunk) { return Data(seq, chunk, w::kReplyData); }
inline Bytes ReplyEnd(std::uint32_t seq) { return w::Packet(w::kReplyEnd, seq, {}); }

// Hands the packet to the listener as a dispatcher worker does after
// validation: decoded as the structure its code names, with the tag (0 for
// what comes from the channel).
inline void Feed(dromel::IWIACommandDispatcherListener& listener, dromel::ITORVEVirtualChannel* channel,
                 const Bytes& packet, ULONG tag = 0) {
  dromel::ForEachCommandType([&]<class T>() {
    if (packet.at(0) != T::kCode) return;
    const T command = dromel::DecodeCommand<T>(packet);
    listener.OnCommand(channel, &command, tag);
  });
}

}  // namespace protocolengine::host
