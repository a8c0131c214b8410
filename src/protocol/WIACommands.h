// The 13 commands of the "QORWIA" channel: the common header and each
// command's fields, in wire order. Every structure names its code, its
// minimum length on the wire (the length of its fixed part) and its type
// name for log texts. A received command's variable part (capability
// entries, data chunk) refers into the packet and lives only as long as it.
#pragma once

#include <limits>
#include <span>
#include <stdexcept>
#include <vector>

#include "protocol/WireCodec.h"
#include "win32.h"

namespace dromel {

inline constexpr USHORT kCommandHeaderLength = 7;
// The total length field follows the code (u8) and the sequence number (u32).
inline constexpr USHORT kTotalLengthOffset = 5;

struct WIACommandHeader {
  BYTE code = 0;
  ULONG sequence = 0;
  USHORT totalLength = 0;  // the whole packet, header included
};

// One entry of a bind message's capability list. A reader advances by the
// entry's own length; this side always writes 3.
struct WIACapabilityEntry {
  static constexpr USHORT kLength = 3;
  BYTE id = 0;
  USHORT length = kLength;
};

// Bodies shared by more than one command.
struct WIABindMessage {
  WIACommandHeader header;
  BYTE count = 0;                 // capability entries that follow
  std::span<const BYTE> entries;  // the rest of the packet
  static constexpr bool kCarriesChunk = false;
  template <class Self, class Io>
  static void Body(Self& self, Io& io) {
    io(self.count);
    io.Rest(self.entries);
  }
};

struct WIADataMessage {
  WIACommandHeader header;
  USHORT chunkLength = 0;
  std::span<const BYTE> chunk;  // the rest of the packet; validation makes it chunkLength bytes
  static constexpr bool kCarriesChunk = true;
  template <class Self, class Io>
  static void Body(Self& self, Io& io) {
    io(self.chunkLength);
    io.Rest(self.chunk);
  }
};

struct WIAHeaderOnlyMessage {
  WIACommandHeader header;
  static constexpr bool kCarriesChunk = false;
  template <class Self, class Io>
  static void Body(Self&, Io&) {}
};

struct _WIA_BIND_REQ : WIABindMessage {
  static constexpr BYTE kCode = 1;
  static constexpr USHORT kLength = 11;
  static constexpr const char* kTypeName = "_WIA_BIND_REQ";
};

struct _WIA_BIND_RESP : WIABindMessage {
  static constexpr BYTE kCode = 2;
  static constexpr USHORT kLength = 11;
  static constexpr const char* kTypeName = "_WIA_BIND_RESP";
};

struct _WIA_BIND_COM : WIABindMessage {
  static constexpr BYTE kCode = 3;
  static constexpr USHORT kLength = 11;
  static constexpr const char* kTypeName = "_WIA_BIND_COM";
};

struct _WIA_COMCREATE {
  static constexpr BYTE kCode = 4;
  static constexpr USHORT kLength = 39;
  static constexpr const char* kTypeName = "_WIA_COMCREATE";
  static constexpr bool kCarriesChunk = false;
  WIACommandHeader header;
  GUID clsid{};
  GUID iid{};
  template <class Self, class Io>
  static void Body(Self& self, Io& io) {
    io(self.clsid);
    io(self.iid);
  }
};

struct _WIA_COMCREATEREPLY {
  static constexpr BYTE kCode = 5;
  static constexpr USHORT kLength = 15;
  static constexpr const char* kTypeName = "_WIA_COMCREATEREPLY";
  static constexpr bool kCarriesChunk = false;
  WIACommandHeader header;
  ULONG status = 0;  // an HRESULT's 32 bits
  ULONG objectId = 0;
  template <class Self, class Io>
  static void Body(Self& self, Io& io) {
    io(self.status);
    io(self.objectId);
  }
};

struct _WIA_COMDESTROY {
  static constexpr BYTE kCode = 6;
  static constexpr USHORT kLength = 11;
  static constexpr const char* kTypeName = "_WIA_COMDESTROY";
  static constexpr bool kCarriesChunk = false;
  WIACommandHeader header;
  ULONG objectId = 0;
  template <class Self, class Io>
  static void Body(Self& self, Io& io) {
    io(self.objectId);
  }
};

struct _WIA_COMDESTROYREPLY {
  static constexpr BYTE kCode = 7;
  static constexpr USHORT kLength = 11;
  static constexpr const char* kTypeName = "_WIA_COMDESTROYREPLY";
  static constexpr bool kCarriesChunk = false;
  WIACommandHeader header;
  ULONG status = 0;
  template <class Self, class Io>
  static void Body(Self& self, Io& io) {
    io(self.status);
  }
};

struct _WIA_COMDISPATCHBEGIN {
  static constexpr BYTE kCode = 8;
  static constexpr USHORT kLength = 19;
  static constexpr const char* kTypeName = "_WIA_COMDISPATCHBEGIN";
  static constexpr bool kCarriesChunk = false;
  WIACommandHeader header;
  ULONG objectId = 0;
  ULONG method = 0;      // an rCOMMethods value in the low byte
  ULONG dataLength = 0;  // request bytes that the DATA commands carry
  template <class Self, class Io>
  static void Body(Self& self, Io& io) {
    io(self.objectId);
    io(self.method);
    io(self.dataLength);
  }
};

struct _WIA_COMDISPATCHDATA : WIADataMessage {
  static constexpr BYTE kCode = 9;
  static constexpr USHORT kLength = 10;
  static constexpr const char* kTypeName = "_WIA_COMDISPATCHDATA";
};

struct _WIA_COMDISPATCHEND : WIAHeaderOnlyMessage {
  static constexpr BYTE kCode = 10;
  static constexpr USHORT kLength = 7;
  static constexpr const char* kTypeName = "_WIA_COMDISPATCHEND";
};

struct _WIA_COMDISPATCHREPLYBEGIN {
  static constexpr BYTE kCode = 11;
  static constexpr USHORT kLength = 15;
  static constexpr const char* kTypeName = "_WIA_COMDISPATCHREPLYBEGIN";
  static constexpr bool kCarriesChunk = false;
  WIACommandHeader header;
  ULONG status = 0;
  ULONG dataLength = 0;  // reply bytes that the REPLYDATA commands carry
  template <class Self, class Io>
  static void Body(Self& self, Io& io) {
    io(self.status);
    io(self.dataLength);
  }
};

struct _WIA_COMDISPATCHREPLYDATA : WIADataMessage {
  static constexpr BYTE kCode = 12;
  static constexpr USHORT kLength = 10;
  static constexpr const char* kTypeName = "_WIA_COMDISPATCHREPLYDATA";
};

struct _WIA_COMDISPATCHREPLYEND : WIAHeaderOnlyMessage {
  static constexpr BYTE kCode = 13;
  static constexpr USHORT kLength = 7;
  static constexpr const char* kTypeName = "_WIA_COMDISPATCHREPLYEND";
};

// Calls f.template operator()<T>() for each of the 13 structures in code order.
template <class F>
void ForEachCommandType(F&& f) {
  f.template operator()<_WIA_BIND_REQ>();
  f.template operator()<_WIA_BIND_RESP>();
  f.template operator()<_WIA_BIND_COM>();
  f.template operator()<_WIA_COMCREATE>();
  f.template operator()<_WIA_COMCREATEREPLY>();
  f.template operator()<_WIA_COMDESTROY>();
  f.template operator()<_WIA_COMDESTROYREPLY>();
  f.template operator()<_WIA_COMDISPATCHBEGIN>();
  f.template operator()<_WIA_COMDISPATCHDATA>();
  f.template operator()<_WIA_COMDISPATCHEND>();
  f.template operator()<_WIA_COMDISPATCHREPLYBEGIN>();
  f.template operator()<_WIA_COMDISPATCHREPLYDATA>();
  f.template operator()<_WIA_COMDISPATCHREPLYEND>();
}

// The command as this side sends it: the code is the structure's, the total
// length that of the bytes written; every other field as given.
template <class T>
std::vector<BYTE> EncodeCommand(const T& command) {
  std::vector<BYTE> out;
  out.reserve(T::kLength);
  WireWriter writer(out);
  writer(T::kCode);
  writer(command.header.sequence);
  writer(USHORT{0});
  T::Body(command, writer);
  if (out.size() > std::numeric_limits<USHORT>::max()) throw std::length_error("command longer than a packet can be");
  const auto total = static_cast<USHORT>(out.size());
  out[kTotalLengthOffset] = static_cast<BYTE>(total & 0xFF);
  out[kTotalLengthOffset + 1] = static_cast<BYTE>(total >> 8);
  return out;
}

// Reads a received packet as the structure; a packet shorter than the
// fixed fields raises std::out_of_range (validation refuses such packets
// before they are read).
template <class T>
T DecodeCommand(std::span<const BYTE> packet) {
  T command{};
  WireReader reader(packet);
  reader(command.header.code);
  reader(command.header.sequence);
  reader(command.header.totalLength);
  T::Body(command, reader);
  return command;
}

}  // namespace dromel
