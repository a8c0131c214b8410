// The "QORWIA" packets as the session host writes and reads them, written
// independently of the driver's own encoder so that a fault in one is not
// mirrored by the other. Every field is little-endian; a packet starts with
// the 7-byte header {u8 code, u32 sequence number, u16 total length}.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "win32.h"

namespace testbed::wire {

using Bytes = std::vector<std::uint8_t>;

enum Code : std::uint8_t {
  kBindRequest = 1,
  kBindResponse = 2,
  kBindCommit = 3,
  kCreate = 4,
  kCreateReply = 5,
  kDestroy = 6,
  kDestroyReply = 7,
  kDispatchBegin = 8,
  kDispatchData = 9,
  kDispatchEnd = 10,
  kReplyBegin = 11,
  kReplyData = 12,
  kReplyEnd = 13,
};

inline constexpr std::size_t kHeaderLength = 7;
// A data packet's header and its u16 chunk length.
inline constexpr std::size_t kChunkHeaderLength = 9;

struct Header {
  std::uint8_t code = 0;
  std::uint32_t sequence = 0;
  std::uint16_t totalLength = 0;
};

// Appends little-endian fields.
class Writer {
 public:
  explicit Writer(Bytes& out) : out_(out) {}
  Writer& U8(std::uint8_t v);
  Writer& U16(std::uint16_t v);
  Writer& U32(std::uint32_t v);
  Writer& Guid(const GUID& g);
  Writer& Raw(std::span<const std::uint8_t> bytes);

 private:
  Bytes& out_;
};

// Fields at fixed offsets; nullopt where the packet is too short.
std::optional<std::uint16_t> ReadU16(std::span<const std::uint8_t> packet, std::size_t offset);
std::optional<std::uint32_t> ReadU32(std::span<const std::uint8_t> packet, std::size_t offset);
std::optional<GUID> ReadGuid(std::span<const std::uint8_t> packet, std::size_t offset);
std::optional<Header> ReadHeader(std::span<const std::uint8_t> packet);

// A header with the total length of header and body, then the body.
Bytes Packet(std::uint8_t code, std::uint32_t sequence, std::span<const std::uint8_t> body);

// The body of a bind message: a one-byte count, then {id, u16 length 3} per id.
Bytes CapabilityList(std::span<const std::uint8_t> ids);

struct CapabilityEntry {
  std::uint8_t id = 0;
  std::uint16_t length = 0;
  bool operator==(const CapabilityEntry&) const = default;
};

// A bind message as received: its count byte and the entries that lie whole
// inside the packet, each read where the previous entry's length points.
struct BindMessage {
  Header header;
  std::uint8_t count = 0;
  std::vector<CapabilityEntry> entries;
  Bytes body;    // everything after the header, unchanged
  Bytes packet;  // the whole packet
};
std::optional<BindMessage> ReadBindMessage(std::span<const std::uint8_t> packet);

// BEGIN (or REPLYBEGIN) with its fields, data packets of at most chunkLimit
// bytes each, then END (or REPLYEND); every packet carries the sequence number.
std::vector<Bytes> ChunkedExchange(std::uint8_t beginCode, std::uint32_t sequence,
                                   std::span<const std::uint8_t> beginFields, std::span<const std::uint8_t> data,
                                   std::size_t chunkLimit);

}  // namespace testbed::wire
