/*
 * Turns fields into little-endian bytes and back, and frames them as packets. Writer appends to a
 * buffer it does not own, and the Read functions check the length before touching a byte. Packet
 * puts the header before a body, and ChunkedExchange calls it repeatedly to split one payload over
 * a begin, data and end sequence. ReadBindMessage works the other way, from a received packet to
 * its entries.
 */
#include "HostWire.h"

#include <algorithm>
#include <stdexcept>

namespace testbed::wire {

Writer& Writer::U8(std::uint8_t v) {
  out_.push_back(v);
  return *this;
}

Writer& Writer::U16(std::uint16_t v) {
  for (int i = 0; i < 2; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return *this;
}

Writer& Writer::U32(std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return *this;
}

Writer& Writer::Guid(const GUID& g) {
  U32(static_cast<std::uint32_t>(g.Data1)).U16(g.Data2).U16(g.Data3);
  // The first three members are integers and go out low byte first; Data4 is a byte array and
  // keeps its order.
  for (auto b : g.Data4) U8(b);
  return *this;
}

Writer& Writer::Raw(std::span<const std::uint8_t> bytes) {
  out_.insert(out_.end(), bytes.begin(), bytes.end());
  return *this;
}

std::optional<std::uint16_t> ReadU16(std::span<const std::uint8_t> packet, std::size_t offset) {
  if (packet.size() < offset + 2) return std::nullopt;
  return static_cast<std::uint16_t>(packet[offset] | packet[offset + 1] << 8);
}

std::optional<std::uint32_t> ReadU32(std::span<const std::uint8_t> packet, std::size_t offset) {
  if (packet.size() < offset + 4) return std::nullopt;
  std::uint32_t v = 0;
  // Starts at the highest byte, so the bytes 1, 2, 0, 0 give 0x201.
  for (int i = 3; i >= 0; --i) v = v << 8 | packet[offset + static_cast<std::size_t>(i)];
  return v;
}

std::optional<GUID> ReadGuid(std::span<const std::uint8_t> packet, std::size_t offset) {
  if (packet.size() < offset + 16) return std::nullopt;
  GUID g{};
  g.Data1 = *ReadU32(packet, offset);
  g.Data2 = *ReadU16(packet, offset + 4);
  g.Data3 = *ReadU16(packet, offset + 6);
  std::copy_n(packet.begin() + static_cast<std::ptrdiff_t>(offset + 8), 8, g.Data4);
  return g;
}

std::optional<Header> ReadHeader(std::span<const std::uint8_t> packet) {
  if (packet.size() < kHeaderLength) return std::nullopt;
  // The total length is returned as sent and is not compared with the packet's real size.
  return Header{packet[0], *ReadU32(packet, 1), *ReadU16(packet, 5)};
}

Bytes Packet(std::uint8_t code, std::uint32_t sequence, std::span<const std::uint8_t> body) {
  const std::size_t total = kHeaderLength + body.size();
  // The header's length field is a u16, so a body may hold at most 65528 bytes.
  if (total > 0xFFFF) throw std::length_error("a packet holds at most 65535 bytes");
  Bytes out;
  out.reserve(total);
  Writer(out).U8(code).U32(sequence).U16(static_cast<std::uint16_t>(total)).Raw(body);
  return out;
}

Bytes CapabilityList(std::span<const std::uint8_t> ids) {
  Bytes out;
  Writer w(out);
  w.U8(static_cast<std::uint8_t>(ids.size()));
  // The entry length 3 covers the id and the length itself: ids 5 and 6 give 2, 5, 3, 0, 6, 3, 0.
  for (auto id : ids) w.U8(id).U16(3);
  return out;
}

std::optional<BindMessage> ReadBindMessage(std::span<const std::uint8_t> packet) {
  const auto header = ReadHeader(packet);
  if (!header || packet.size() < kHeaderLength + 1) return std::nullopt;
  BindMessage m;
  m.header = *header;
  m.count = packet[kHeaderLength];
  m.body.assign(packet.begin() + kHeaderLength, packet.end());
  m.packet.assign(packet.begin(), packet.end());
  std::size_t offset = kHeaderLength + 1;
  // Stops at the announced count or where fewer than three bytes remain, so entries may hold fewer
  // than count. An entry of length 5 is kept and the next one is read two bytes further on.
  for (unsigned i = 0; i < m.count && offset + 3 <= packet.size(); ++i) {
    const CapabilityEntry e{packet[offset], *ReadU16(packet, offset + 1)};
    m.entries.push_back(e);
    offset += e.length;
  }
  return m;
}

std::vector<Bytes> ChunkedExchange(std::uint8_t beginCode, std::uint32_t sequence,
                                   std::span<const std::uint8_t> beginFields, std::span<const std::uint8_t> data,
                                   std::size_t chunkLimit) {
  if (chunkLimit == 0) throw std::invalid_argument("a data chunk must carry at least one byte");
  // The three codes of an exchange are consecutive: 8, 9, 10 for a dispatch and 11, 12, 13 for a
  // reply.
  const auto dataCode = static_cast<std::uint8_t>(beginCode + 1);
  const auto endCode = static_cast<std::uint8_t>(beginCode + 2);
  // Every buffer at its final size from the start: a host makes calls by the
  // thousand, and each one's packets are built on its way out.
  std::vector<Bytes> packets;
  // Rounds up: 10 bytes at a limit of 4 need (10 + 3) / 4 = 3 data packets, 5 packets in all.
  // Empty data leaves just the begin and end packets.
  packets.reserve(2 + (data.size() + chunkLimit - 1) / chunkLimit);
  packets.push_back(Packet(beginCode, sequence, beginFields));
  for (std::size_t at = 0; at < data.size();) {
    const std::size_t n = std::min(chunkLimit, data.size() - at);
    Bytes body;
    body.reserve(2 + n);
    // A chunk above 65526 bytes does not fit beside the 9 header bytes, and Packet throws for it.
    Writer(body).U16(static_cast<std::uint16_t>(n)).Raw(data.subspan(at, n));
    packets.push_back(Packet(dataCode, sequence, body));
    at += n;
  }
  packets.push_back(Packet(endCode, sequence, {}));
  return packets;
}

}  // namespace testbed::wire
