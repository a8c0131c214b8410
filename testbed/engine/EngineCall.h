// One call the driver made into the engine or the SDK library, as recorded
// for assertions and for the session tool's report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testbed {

enum class CallKind {
  NamedTable,    // EngineFunctionTable entry 2: name, reserved value
  QueryInfo,     // call table entry 6: information class, data, u16 request size
  SetInfo,       // call table entry 7
  OtherEntry,    // any other call table entry (entry in value)
  Write,         // the write function: handle low half, channel, packet bytes
  Request,       // the request function: engine context, code
  ReadSetting,   // QORMEMINI entry 3: section, key, default
  Viewport,      // lynkit LkGetViewportInformation
  InitLynkit,    // lynkit InitLynkit: QORENG table, engine context
  DeinitLynkit,  // lynkit DeinitLynkit
};

const char* CallKindName(CallKind kind);

struct EngineCall {
  CallKind kind{};
  // NamedTable: the table name; QueryInfo of class 33: the channel name read
  // through the record; ReadSetting: the section.
  std::string name;
  std::string key;  // ReadSetting
  std::uint32_t infoClass = 0;
  std::int32_t dataSize = 0;       // the InfoRequest's data size
  std::uint16_t requestSize = 0;   // the u16 passed beside the InfoRequest (0 when null)
  bool dataPointerNull = false;
  // Information calls: the class data as the driver passed it, before the
  // engine answered; Write: the packet.
  std::vector<std::uint8_t> data;
  // NamedTable: reserved argument; Request: code; ReadSetting: default;
  // Write: handle low half; OtherEntry: the entry index; Viewport: the
  // viewport record's address.
  std::uint64_t value = 0;
  // Information calls: the call context; Request and InitLynkit: the engine
  // context.
  std::uint64_t context = 0;
  std::uint16_t channel = 0;             // Write
  const void* pointer = nullptr;         // InitLynkit: the table; Viewport: the DriverRecord
  std::int64_t result = 0;               // what the engine (or lynkit) answered
};

// One line for reports: the kind and the arguments that matter for it.
std::string Describe(const EngineCall& call);

}  // namespace testbed
