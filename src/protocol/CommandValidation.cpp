/*
 * Checks a packet's lengths against the size received, before its fields are used.
 * ValidateDataCommand runs CheckCommandLength first, then CheckDataChunk; both end in Refuse on a
 * mismatch.
 */
#include "protocol/CommandValidation.h"

#include <stdexcept>
#include <string>

#include "common/AlwaysOnLog.h"

namespace dromel {
namespace {

constexpr USHORT kChunkLengthOffset = 7;
constexpr USHORT kDataMetadataLength = 9;

// Little-endian: bytes 34 12 (hex) read as 0x1234. The caller must have checked that offset + 1
// lies inside the packet.
USHORT ReadU16(const BYTE* data, USHORT offset) {
  return static_cast<USHORT>(data[offset] | (data[offset + 1] << 8));
}

std::string MalformattedPrefix(const char* typeName) {
  return std::string("Malformatted struct ") + typeName + " command!" + " ";
}

[[noreturn]] void Refuse(const std::string& text) {
  WriteAlwaysOnLog(kLogFailure, "%s: %s", kTagTorveWia, text.c_str());
  throw std::logic_error(text);
}

}  // namespace

void CheckCommandLength(const char* typeName, USHORT minimum, const BYTE* data, USHORT size) {
  // The order matters: the second test keeps ReadU16 inside the packet even for a smaller minimum.
  if (size >= minimum && size >= kTotalLengthOffset + 2 && ReadU16(data, kTotalLengthOffset) == size) return;
  Refuse(MalformattedPrefix(typeName) + "Expected " + std::to_string(minimum) + " byte(s), got " +
         std::to_string(size) + " byte(s)!");
}

void CheckDataChunk(const char* typeName, const BYTE* data, USHORT size) {
  if (size < kDataMetadataLength) {
    Refuse(MalformattedPrefix(typeName) + "Expected " + std::to_string(kDataMetadataLength) + " byte(s), got " +
           std::to_string(size) + " byte(s)!");
  }
  const USHORT chunkLength = ReadU16(data, kChunkLengthOffset);
  // The sum is formed as int and cannot wrap at 16 bits. A chunk length of 5 needs a size of
  // exactly 14.
  if (size == kDataMetadataLength + chunkLength) return;
  Refuse(MalformattedPrefix(typeName) + "Total length: " + std::to_string(size) + ", " +
         "Metadata length: " + std::to_string(kDataMetadataLength) + ", " + "Buffer length: " +
         std::to_string(chunkLength) + ".");
}

}  // namespace dromel
