// The driver's face towards the engine: Load, the procedure table, the
// engine's named tables and the SDK library.
#pragma once

#include "channel/EngineRecords.h"
#include "common/Export.h"

namespace dromel {

ULONG CallEngineFunction(void* driverRecord, USHORT index, void* first, void* second);
// One of the engine's named function tables fetched at open, or null.
void* NamedTable(const char* name);
EngineRequestFn GetEngineRequestFunction();
ULONGLONG GetEngineContext();

ULONG EngineClearProc(void* unused, void* linkRecord);
ULONG EngineOpenProc(void* driverRecord, void* openRecord, USHORT* written);
ULONG EngineCloseProc(void* driverRecord, void* first, void* second);
ULONG EngineQueryInfoProc(void* driverRecord, void* infoRequest, USHORT* written);

ULONG ChannelOpenEntry(void* driverRecord, void* openRecord, USHORT* written);
ULONG ChannelCloseEntry(void* driverRecord, void* first, void* second);
ULONG ChannelLastErrorEntry(void* driverRecord, void* data);
ULONG ChannelInfoEntry(void* driverRecord, void* request, USHORT* written);
ULONG ChannelPollEntry(void* driverRecord, void* first, void* second);
ULONG ChannelQueryInfoEntry(void* driverRecord, void* infoRequest, USHORT* written);
ULONG ChannelSetInfoEntry(void* driverRecord, void* infoRequest, USHORT* written);

}  // namespace dromel

DROMEL_EXPORT ULONG Load(void* linkRecord);
