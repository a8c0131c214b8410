/*
 * Turns a logged engine call into one line of readable text. Describe picks a format by the call's
 * kind and prints only the fields that kind uses, followed by the result where the arrow stands;
 * CallKindName supplies the short label, which query and set lines share.
 */
#include "EngineCall.h"

#include <cstdio>

namespace testbed {

const char* CallKindName(CallKind kind) {
  switch (kind) {
    case CallKind::NamedTable: return "named table";
    case CallKind::QueryInfo: return "query info";
    case CallKind::SetInfo: return "set info";
    case CallKind::OtherEntry: return "call table entry";
    case CallKind::Write: return "write";
    case CallKind::Request: return "request";
    case CallKind::ReadSetting: return "read setting";
    case CallKind::Viewport: return "LkGetViewportInformation";
    case CallKind::InitLynkit: return "InitLynkit";
    case CallKind::DeinitLynkit: return "DeinitLynkit";
  }
  // Reached only by a value outside the listed kinds. The switch has no default, so a compiler can
  // warn when a new kind is left out.
  return "?";
}

std::string Describe(const EngineCall& call) {
  // snprintf cuts a longer line at 511 characters plus the terminator, so a very long name
  // shortens the text rather than overrunning the buffer.
  char line[512];
  const auto result = static_cast<long long>(call.result);
  switch (call.kind) {
    case CallKind::NamedTable:
      std::snprintf(line, sizeof(line), "named table \"%s\" (reserved %llu) -> %lld", call.name.c_str(),
                    static_cast<unsigned long long>(call.value), result);
      break;
    case CallKind::QueryInfo:
    case CallKind::SetInfo:
      // The three adjacent strings add the name only when there is one: class 33 with name abc
      // ends in: request size 24, name "abc" -> 0. Without a name all three are empty.
      std::snprintf(line, sizeof(line), "%s class %u, data size %d, request size %u%s%s%s -> %lld",
                    CallKindName(call.kind), call.infoClass, call.dataSize, call.requestSize,
                    call.name.empty() ? "" : ", name \"", call.name.c_str(), call.name.empty() ? "" : "\"", result);
      break;
    case CallKind::OtherEntry:
      std::snprintf(line, sizeof(line), "call table entry %llu -> %lld", static_cast<unsigned long long>(call.value),
                    result);
      break;
    case CallKind::Write:
      // Only the size of the data is printed, not its bytes.
      std::snprintf(line, sizeof(line), "write handle 0x%llx, channel %u, %zu bytes -> %lld",
                    static_cast<unsigned long long>(call.value), call.channel, call.data.size(), result);
      break;
    case CallKind::Request:
      std::snprintf(line, sizeof(line), "request 0x%llx, context 0x%llx -> %lld",
                    static_cast<unsigned long long>(call.value), static_cast<unsigned long long>(call.context),
                    result);
      break;
    case CallKind::ReadSetting:
      // The default is stored unsigned, and the cast through a signed 64-bit type brings back its
      // sign: all bits set prints as -1.
      std::snprintf(line, sizeof(line), "read setting [%s] %s, default %lld -> %lld", call.name.c_str(),
                    call.key.c_str(), static_cast<long long>(static_cast<std::int64_t>(call.value)), result);
      break;
    case CallKind::Viewport:
      std::snprintf(line, sizeof(line), "LkGetViewportInformation -> %lld", result);
      break;
    case CallKind::InitLynkit:
      std::snprintf(line, sizeof(line), "InitLynkit table %p, context 0x%llx -> %lld", call.pointer,
                    static_cast<unsigned long long>(call.context), result);
      break;
    case CallKind::DeinitLynkit:
      std::snprintf(line, sizeof(line), "DeinitLynkit -> %lld", result);
      break;
  }
  // The text is copied into the returned string before the local buffer goes away.
  return line;
}

}  // namespace testbed
