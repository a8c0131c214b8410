// The engine's side of the driver interface: record offsets (little-endian,
// 64-bit pointers), information classes and function shapes, written from
// the engine's point of view and kept apart from the driver's own headers so
// that a layout mistake on either side shows up in tests.
#pragma once

#include <cstddef>
#include <cstdint>

namespace testbed::abi {

// DriverLinkRecord: handed to Load and to the clear procedure.
inline constexpr std::size_t kLinkProcedureCount = 4;  // u16
inline constexpr std::size_t kLinkProcedureTable = 8;
inline constexpr std::size_t kLinkDataBlock = 16;
inline constexpr std::size_t kLinkEngineFunctionTable = 48;
inline constexpr std::size_t kLinkRecordSize = 64;

// DriverRecord: first argument of the procedures after Load.
inline constexpr std::size_t kDriverOpenValue = 0;      // u32
inline constexpr std::size_t kDriverChannelObject = 8;  // pointer
inline constexpr std::size_t kDriverLastError = 16;     // u32
inline constexpr std::size_t kDriverReserved = 24;      // 8 bytes
inline constexpr std::size_t kDriverRecordSize = 32;

// The engine channel object the DriverRecord points at.
inline constexpr std::size_t kObjectCallTable = 8;
inline constexpr std::size_t kObjectCallContext = 16;
inline constexpr std::size_t kChannelObjectSize = 24;

// EngineOpenRecord: second argument of the open procedure.
inline constexpr std::size_t kOpenChannelObject = 8;
inline constexpr std::size_t kOpenValue = 16;  // u32
inline constexpr std::size_t kOpenRequestFunction = 32;
inline constexpr std::size_t kOpenContext = 40;  // 64-bit
inline constexpr std::size_t kOpenRecordSize = 48;

// InfoRequest, in both directions.
inline constexpr std::size_t kInfoClass = 0;         // u32
inline constexpr std::size_t kInfoData = 8;          // pointer
inline constexpr std::size_t kInfoDataSize = 16;     // signed 32-bit
inline constexpr std::size_t kInfoReturnedSize = 20;  // u32
inline constexpr std::size_t kInfoRequestSize = 24;

// Module information request: buffer pointer and u16 length.
inline constexpr std::size_t kModuleBuffer = 0;
inline constexpr std::size_t kModuleLength = 8;
inline constexpr std::size_t kModuleRequestSize = 16;
inline constexpr std::size_t kModuleInfoSize = 51;

inline constexpr std::size_t kLastErrorRecordSize = 292;

// Information classes.
inline constexpr std::uint32_t kClassLastError = 0;
inline constexpr std::uint32_t kClassPeerGone = 6;
inline constexpr std::uint32_t kClassDataArrival = 10;
inline constexpr std::uint32_t kClassChannelNumber = 33;
inline constexpr std::uint32_t kClassBufferLength = 34;
inline constexpr std::uint32_t kClassSecurityAccess = 72;
inline constexpr std::uint32_t kClassDeviceAccess = 73;
inline constexpr std::uint32_t kClassWriteFunction = 86;
inline constexpr std::uint32_t kClassChannelReady = 92;

// Data records of the driver's open sequence.
inline constexpr std::size_t kChannelNumberQuerySize = 16;  // name pointer at 0, u16 answer at 8
inline constexpr std::size_t kChannelNumberAnswer = 8;
inline constexpr std::size_t kArrivalChannel = 0;  // u16
inline constexpr std::size_t kArrivalDriverRecord = 8;
inline constexpr std::size_t kArrivalCallback = 16;
inline constexpr std::size_t kArrivalEngineHandle = 24;  // 64-bit answer
inline constexpr std::size_t kArrivalMaxWriteSize = 64;  // u16 answer
inline constexpr std::size_t kArrivalRecordSize = 80;
inline constexpr std::size_t kWriteFunctionQuerySize = 40;
inline constexpr std::size_t kWriteFunctionAnswer = 8;
inline constexpr std::size_t kReadyHandle = 0;  // 64-bit
inline constexpr std::size_t kReadyFirst = 8;   // u32
inline constexpr std::size_t kReadySecond = 12;  // u16
inline constexpr std::size_t kReadyRecordSize = 16;

inline constexpr std::uint32_t kDeviceAccessRequest = 0x53;
inline constexpr std::size_t kProcedureCount = 8;
inline constexpr std::size_t kGetNamedTableEntry = 2;
inline constexpr std::size_t kReadIntSettingEntry = 3;
inline constexpr std::size_t kCallTableQuery = 6;
inline constexpr std::size_t kCallTableSet = 7;

// Driver procedures, in the order of the procedure table.
using LoadFn = std::uint32_t (*)(void* linkRecord);
using ClearFn = std::uint32_t (*)(void* unused, void* linkRecord);
using OpenFn = std::uint32_t (*)(void* driverRecord, void* openRecord, std::uint16_t* written);
using CloseFn = std::uint32_t (*)(void* driverRecord, void* first, void* second);
using ModuleInfoFn = std::uint32_t (*)(void* driverRecord, void* request, std::uint16_t* written);
using PollFn = std::uint32_t (*)(void* driverRecord, void* first, void* second);
using InfoFn = std::uint32_t (*)(void* driverRecord, void* infoRequest, std::uint16_t* written);
using DataArrivalFn = std::uint32_t (*)(void* driverRecord, std::uint16_t channel, const void* data,
                                        std::uint16_t length);

// Engine functions the driver calls.
using GetNamedTableFn = std::uint32_t (*)(const char* name, std::uintptr_t reserved, void** table);
using EngineCallFn = std::uint32_t (*)(void* context, void* first, void* second);
using WriteFn = std::uint32_t (*)(std::uint32_t handleLow, std::uint16_t channel, const void* data,
                                  std::uint16_t length, void* reserved, std::uint32_t flags);
using RequestFn = std::uint32_t (*)(std::uint64_t context, std::uint32_t code);
using ReadIntSettingFn = int (*)(const char* section, const char* key, int defaultValue);

// The 17 named tables, in the order the driver requests them.
inline constexpr const char* kNamedTableNames[] = {
    "QORMEM", "QORMODULE", "QORCLIB",       "QORMOUSE", "QORTMR",  "QORLOG",   "QORMEMINI", "QORKBD", "QOROS",
    "QORWND", "QORENG",    "XR.LIB.SUBLST", "QORFILE",  "QORPATH", "QORGRAPH", "QORSCA",    "QORMMA"};
inline constexpr std::size_t kNamedTableCount = sizeof(kNamedTableNames) / sizeof(kNamedTableNames[0]);

}  // namespace testbed::abi
