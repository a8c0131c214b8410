// Packets as the host would send them, built through the driver's own
// encoder so that they follow the wire layouts.
#pragma once

#include <type_traits>
#include <vector>

#include "protocol/WIACommands.h"

namespace protocoltest {

using Bytes = std::vector<BYTE>;

// The shortest valid packet of a command: bind messages with one entry,
// data messages with a one-byte chunk.
template <class T>
Bytes Minimal(ULONG sequence) {
  static constexpr BYTE kOneEntry[] = {0, 3, 0};
  static constexpr BYTE kOneByte[] = {0x5A};
  T command{};
  command.header.sequence = sequence;
  if constexpr (std::is_base_of_v<dromel::WIABindMessage, T>) {
    command.count = 1;
    command.entries = kOneEntry;
  } else if constexpr (T::kCarriesChunk) {
    command.chunkLength = 1;
    command.chunk = kOneByte;
  }
  return dromel::EncodeCommand(command);
}

inline Bytes Begin(ULONG sequence, ULONG objectId = 1, ULONG method = 2, ULONG dataLength = 3) {
  dromel::_WIA_COMDISPATCHBEGIN c{};
  c.header.sequence = sequence;
  c.objectId = objectId;
  c.method = method;
  c.dataLength = dataLength;
  return dromel::EncodeCommand(c);
}

template <class T = dromel::_WIA_COMDISPATCHDATA>
Bytes Data(ULONG sequence, const Bytes& chunk) {
  T c{};
  c.header.sequence = sequence;
  c.chunkLength = static_cast<USHORT>(chunk.size());
  c.chunk = chunk;
  return dromel::EncodeCommand(c);
}

inline Bytes End(ULONG sequence) { return Minimal<dromel::_WIA_COMDISPATCHEND>(sequence); }
inline Bytes Create(ULONG sequence) { return Minimal<dromel::_WIA_COMCREATE>(sequence); }
inline Bytes ReplyEnd(ULONG sequence) { return Minimal<dromel::_WIA_COMDISPATCHREPLYEND>(sequence); }

// Sets the header's total length field.
inline Bytes WithTotalLength(Bytes packet, USHORT total) {
  packet[dromel::kTotalLengthOffset] = static_cast<BYTE>(total & 0xFF);
  packet[dromel::kTotalLengthOffset + 1] = static_cast<BYTE>(total >> 8);
  return packet;
}

}  // namespace protocoltest
