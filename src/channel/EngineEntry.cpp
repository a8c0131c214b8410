/*
 * Connects the engine to the driver's channel through a table of eight procedures. Load hands out
 * that table and keeps the engine's function table, which EngineOpenProc needs later to fetch the
 * named tables. Open then starts the SDK library, and ChannelOpenEntry wires channel, dispatcher
 * and protocol together before it opens the channel. EngineCloseProc closes the channel first and
 * shuts the library down afterwards. The other Channel entries trace the call and forward it to
 * the channel object.
 */
#include "channel/EngineEntry.h"

#include <atomic>
#include <cstring>
#include <exception>

#include "channel/Factories.h"
#include "protocol/WIACommandDispatcherFactory.h"
#include "protocol/WIAProtocolFactory.h"
#include "remoting/COMExecutor.h"
#include "common/AlwaysOnLog.h"
#include "common/Bytes.h"
#include "common/DeveloperTrace.h"

namespace dromel {
namespace {

// Entry i names the table kept in g_namedTables[i]. The list must fill all kNamedTableCount
// places: a missing entry would be a null pointer, which strcmp cannot take.
constexpr const char* kNamedTableNames[kNamedTableCount] = {
    "QORMEM", "QORMODULE", "QORCLIB",       "QORMOUSE", "QORTMR",  "QORLOG",   "QORMEMINI", "QORKBD", "QOROS",
    "QORWND", "QORENG",    "XR.LIB.SUBLST", "QORFILE",  "QORPATH", "QORGRAPH", "QORSCA",    "QORMMA"};

// The engine's tables and the SDK library: written by Load, open and close
// on engine threads, read by the components' threads.
std::atomic<void**> g_engineFunctionTable{nullptr};
std::atomic<void*> g_namedTables[kNamedTableCount] = {};
std::atomic<EngineRequestFn> g_engineRequestFunction{nullptr};
std::atomic<ULONGLONG> g_engineContext{0};
// Used only by EngineOpenProc and EngineCloseProc, hence not atomic like the values above.
HMODULE LynkitModule = nullptr;
InitLynkitFn InitLynkit = nullptr;
DeinitLynkitFn DeinitLynkit = nullptr;

// Handed to the engine and never touched by the driver itself.
alignas(16) std::uint8_t g_driverDataBlock[64] = {};

// The engine picks a procedure by its position, so the order is part of the interface. The query
// slot holds EngineQueryInfoProc, not ChannelQueryInfoEntry, because class 0 requests are answered
// separately.
const void* const kProcedureTable[kProcedureCount] = {
    reinterpret_cast<const void*>(&Load),
    reinterpret_cast<const void*>(&EngineClearProc),
    reinterpret_cast<const void*>(&EngineOpenProc),
    reinterpret_cast<const void*>(&EngineCloseProc),
    reinterpret_cast<const void*>(&ChannelInfoEntry),
    reinterpret_cast<const void*>(&ChannelPollEntry),
    reinterpret_cast<const void*>(&EngineQueryInfoProc),
    reinterpret_cast<const void*>(&ChannelSetInfoEntry),
};

template <class Fn>
Fn LookUp(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

ITORVEVirtualChannel* Channel() { return TORVEVirtualChannelFactory::GetInstance()->GetChannel(); }

}  // namespace

// Null stands for an unknown name, for a call before the first open and for a table the engine did
// not supply. Closing does not reset the entries.
void* NamedTable(const char* name) {
  for (size_t i = 0; i < kNamedTableCount; ++i)
    if (std::strcmp(kNamedTableNames[i], name) == 0) return g_namedTables[i].load();
  return nullptr;
}

EngineRequestFn GetEngineRequestFunction() { return g_engineRequestFunction.load(); }
ULONGLONG GetEngineContext() { return g_engineContext.load(); }

// Goes from the driver record to the channel object and on to its call table. The engine function
// receives the object's call context, not the driver record. index must name an existing entry,
// such as kEngineQueryInfo.
ULONG CallEngineFunction(void* driverRecord, USHORT index, void* first, void* second) {
  void* object = ReadAt<void*>(driverRecord, driver_record::kChannelObject);
  void** callTable = object ? ReadAt<void**>(object, channel_object::kCallTable) : nullptr;
  if (!callTable) return kStatusNoCallTable;
  auto call = reinterpret_cast<EngineCallFn>(callTable[index]);
  return call(ReadAt<void*>(object, channel_object::kCallContext), first, second);
}

// Takes back the three fields that Load wrote; the saved engine function table stays.
ULONG EngineClearProc(void*, void* linkRecord) {
  WriteAt<USHORT>(linkRecord, link_record::kProcedureCount, 0);
  WriteAt<const void*>(linkRecord, link_record::kProcedureTable, nullptr);
  WriteAt<void*>(linkRecord, link_record::kDataBlock, nullptr);
  return kStatusOk;
}

ULONG EngineOpenProc(void* driverRecord, void* openRecord, USHORT* written) {
  if (void** functions = g_engineFunctionTable.load()) {
    auto getNamedTable = reinterpret_cast<GetNamedTableFn>(functions[kGetNamedTableEntry]);
    for (size_t i = 0; i < kNamedTableCount; ++i) {
      // The result of getNamedTable is not looked at, so a table left null is the only sign that
      // the engine has none of that name.
      void* table = nullptr;
      getNamedTable(kNamedTableNames[i], 0, &table);
      g_namedTables[i] = table;
    }
  }
  g_engineRequestFunction = ReadAt<EngineRequestFn>(openRecord, open_record::kRequestFunction);
  g_engineContext = ReadAt<ULONGLONG>(openRecord, open_record::kContext);

  // The library is optional here: if it cannot be loaded, the open goes on without it.
  if (HMODULE lynkit = LoadLibraryA("lynkit.dll")) {
    LynkitModule = lynkit;
    InitLynkit = LookUp<InitLynkitFn>(lynkit, "InitLynkit");
    DeinitLynkit = LookUp<DeinitLynkitFn>(lynkit, "DeinitLynkit");
  }
  // Must follow the loop above, which fetches the QORENG table, and the storing of the context.
  if (InitLynkit) InitLynkit(NamedTable("QORENG"), g_engineContext.load());

  // Clears all 32 bytes, so it has to come before the channel object is stored. CallEngineFunction
  // depends on that pointer, which is why it is in place before the channel opens.
  std::memset(driverRecord, 0, driver_record::kSize);
  WriteAt<void*>(driverRecord, driver_record::kChannelObject, ReadAt<void*>(openRecord, open_record::kChannelObject));
  const ULONG status = ChannelOpenEntry(driverRecord, openRecord, written);
  // Written after the open, whatever its status, so this value replaces anything stored at offset
  // 0 meanwhile.
  WriteAt<ULONG>(driverRecord, driver_record::kOpenValue, ReadAt<ULONG>(openRecord, open_record::kValue));
  return status;
}

ULONG EngineCloseProc(void* driverRecord, void* first, void* second) {
  const ULONG status = ChannelCloseEntry(driverRecord, first, second);
  // Has to run before FreeLibrary, since its code lives in that library. Clearing the pointers
  // below keeps a later open, whose LoadLibraryA fails, from calling into unloaded code.
  if (DeinitLynkit) DeinitLynkit();
  if (LynkitModule) {
    FreeLibrary(LynkitModule);
    LynkitModule = nullptr;
    InitLynkit = nullptr;
    DeinitLynkit = nullptr;
  }
  return status;
}

ULONG EngineQueryInfoProc(void* driverRecord, void* infoRequest, USHORT* written) {
  if (!infoRequest || ReadAt<ULONG>(infoRequest, info_request::kClass) != 0)
    return ChannelQueryInfoEntry(driverRecord, infoRequest, written);
  // The size is signed: -1 counts as too small, whereas compared as unsigned it would be
  // 4294967295 and pass the test for 292.
  if (ReadAt<std::int32_t>(infoRequest, info_request::kDataSize) < static_cast<std::int32_t>(kLastErrorRecordSize))
    return kStatusBufferTooSmall;
  const ULONG status = ChannelLastErrorEntry(driverRecord, ReadAt<void*>(infoRequest, info_request::kData));
  WriteAt<ULONG>(infoRequest, info_request::kReturnedSize, static_cast<ULONG>(kLastErrorRecordSize));
  return status;
}

ULONG ChannelOpenEntry(void* driverRecord, void* openRecord, USHORT* written) {
  TRACE_INFO("open entry");
  try {
    ITORVEVirtualChannel* channel = Channel();
    IWIACommandDispatcher* dispatcher = WIACommandDispatcherFactory::GetInstance()->GetDispatcher();
    IWIAProtocol* protocol = WIAProtocolFactory::GetInstance()->GetProtocol();
    WIACapabilities all;
    all.flags.fill(1);
    channel->AddListener(dispatcher);
    dispatcher->AddListener(protocol);
    // A new open starts without any collection in progress.
    dispatcher->ResetDispatchState();
    protocol->OnConnected();
    protocol->SetLocalCapabilities(all);
    RegisterWiaCallbacks();
    TRACE_INFO("components wired");
  } catch (const std::exception& e) {
    TRACE_ERROR("wiring failed: %s", e.what());
    WriteAlwaysOnLog(kLogFailure,
                     "%s: Failed to initializing WIA virtual driver, exception caught: %s. WIA scanning will fail "
                     "unexpectedly.",
                     kTagWia, e.what());
    return kStatusOpenFailed;
  }
  TRACE_INFO("opening channel");
  // Comes last so that listeners and callbacks are in place when the first packet arrives. If the
  // wiring fails, the channel is not opened at all.
  return Channel()->Open(driverRecord, openRecord, written);
}

ULONG ChannelCloseEntry(void* driverRecord, void* first, void* second) {
  TRACE_INFO("close entry");
  return Channel()->Close(driverRecord, first, second);
}

ULONG ChannelLastErrorEntry(void* driverRecord, void* data) {
  TRACE_INFO("last error entry");
  return Channel()->GetLastErrorInfo(driverRecord, data);
}

ULONG ChannelInfoEntry(void* driverRecord, void* request, USHORT* written) {
  TRACE_INFO("module information entry");
  return Channel()->GetInfo(driverRecord, request, written);
}

ULONG ChannelPollEntry(void* driverRecord, void* first, void* second) {
  TRACE_INFO("poll entry");
  return Channel()->Poll(driverRecord, first, second);
}

ULONG ChannelQueryInfoEntry(void* driverRecord, void* infoRequest, USHORT* written) {
  TRACE_INFO("query information entry");
  return Channel()->QueryInfo(driverRecord, infoRequest, written);
}

ULONG ChannelSetInfoEntry(void* driverRecord, void* infoRequest, USHORT* written) {
  TRACE_INFO("set information entry");
  return Channel()->SetInfo(driverRecord, infoRequest, written);
}

}  // namespace dromel

ULONG Load(void* linkRecord) {
  using namespace dromel;
  WriteAt<USHORT>(linkRecord, link_record::kProcedureCount, kProcedureCount);
  WriteAt<const void* const*>(linkRecord, link_record::kProcedureTable, kProcedureTable);
  WriteAt<void*>(linkRecord, link_record::kDataBlock, g_driverDataBlock);
  // Only saved here; the first call through it happens in EngineOpenProc.
  g_engineFunctionTable = ReadAt<void**>(linkRecord, link_record::kEngineFunctionTable);
  return kStatusOk;
}

// On Windows this runs under the loader lock, where loading another library can deadlock; such
// work belongs in EngineOpenProc.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) dromel::RegisterDeveloperTrace();
  if (reason == DLL_PROCESS_DETACH) dromel::UnregisterDeveloperTrace();
  return TRUE;
}
