// The engine's calling interface: record offsets (little-endian, 64-bit
// pointers) and the shapes of the functions on both sides.
#pragma once

#include <cstdint>

#include "win32.h"

namespace dromel {

// DriverLinkRecord: argument of Load and of the clear procedure.
namespace link_record {
inline constexpr size_t kProcedureCount = 4;  // u16
inline constexpr size_t kProcedureTable = 8;
inline constexpr size_t kDataBlock = 16;
inline constexpr size_t kEngineFunctionTable = 48;
}  // namespace link_record

// DriverRecord: first argument of every procedure but Load and clear.
namespace driver_record {
inline constexpr size_t kOpenValue = 0;      // u32, copied from the open record
inline constexpr size_t kChannelObject = 8;  // pointer
inline constexpr size_t kLastError = 16;     // u32
inline constexpr size_t kReserved = 24;      // 8 bytes, cleared by the channel's open
inline constexpr size_t kSize = 32;
}  // namespace driver_record

// The engine channel object named by the DriverRecord.
namespace channel_object {
inline constexpr size_t kCallTable = 8;
inline constexpr size_t kCallContext = 16;
}  // namespace channel_object

// EngineOpenRecord: second argument of the open procedure.
namespace open_record {
inline constexpr size_t kChannelObject = 8;
inline constexpr size_t kValue = 16;  // u32
inline constexpr size_t kRequestFunction = 32;
inline constexpr size_t kContext = 40;  // 64-bit
}  // namespace open_record

// InfoRequest: query- and set-information records in both directions.
namespace info_request {
inline constexpr size_t kClass = 0;         // u32
inline constexpr size_t kData = 8;          // pointer
inline constexpr size_t kDataSize = 16;     // signed 32-bit
inline constexpr size_t kReturnedSize = 20;  // u32
inline constexpr size_t kSize = 24;
}  // namespace info_request

inline constexpr size_t kLastErrorRecordSize = 292;
inline constexpr USHORT kProcedureCount = 8;
inline constexpr size_t kNamedTableCount = 17;
inline constexpr ULONG kStatusOk = 0;
inline constexpr ULONG kStatusPoll = 21;
inline constexpr ULONG kStatusOpenFailed = 1000;
inline constexpr ULONG kStatusBufferTooSmall = 1004;
inline constexpr ULONG kStatusNoCallTable = 1011;
inline constexpr ULONG kStatusWrongSize = 1043;
inline constexpr ULONG kStatusNotOpen = 1046;

// Driver procedures, in the order of the procedure table.
using LoadProc = ULONG (*)(void* linkRecord);
using ClearProc = ULONG (*)(void* unused, void* linkRecord);
using OpenProc = ULONG (*)(void* driverRecord, void* openRecord, USHORT* written);
using CloseProc = ULONG (*)(void* driverRecord, void* first, void* second);
using InfoProc = ULONG (*)(void* driverRecord, void* request, USHORT* written);
using PollProc = ULONG (*)(void* driverRecord, void* first, void* second);
using QueryInfoProc = ULONG (*)(void* driverRecord, void* infoRequest, USHORT* written);
using SetInfoProc = ULONG (*)(void* driverRecord, void* infoRequest, USHORT* written);

// Engine functions the driver calls.
using GetNamedTableFn = ULONG (*)(const char* name, ULONG_PTR reserved, void** table);
inline constexpr size_t kGetNamedTableEntry = 2;
using EngineCallFn = ULONG (*)(void* context, void* first, void* second);
inline constexpr USHORT kEngineQueryInfo = 6;
inline constexpr USHORT kEngineSetInfo = 7;
using EngineWriteFn = ULONG (*)(ULONG handleLow, USHORT channel, const void* data, USHORT length, void* reserved,
                                ULONG flags);
using EngineRequestFn = ULONG (*)(ULONGLONG context, ULONG code);
using ReadIntSettingFn = int (*)(const char* section, const char* key, int defaultValue);
inline constexpr size_t kReadIntSettingEntry = 3;
// The data-arrival callback; the engine's records leave its result open and
// the driver answers 0 for every packet.
using DataArrivalFn = ULONG (*)(void* driverRecord, USHORT channel, const void* data, USHORT length);

// lynkit.dll.
using InitLynkitFn = ULONG (*)(void* qorengTable, ULONGLONG engineContext);
using DeinitLynkitFn = ULONG (*)();

}  // namespace dromel

// The viewport window, imported from lynkit.dll at load time.
extern "C" ULONG LkGetViewportInformation(void* driverRecord, void* viewportRecord);
