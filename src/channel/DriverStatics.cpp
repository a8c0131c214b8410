// The driver's static objects, all in this one translation unit so that the
// order of their construction at load is the order written here and their
// destruction at unload runs in reverse, whatever the linker does.
#include "channel/Factories.h"
#include "channel/WIAVirtualChannel.h"
#include "api/CallbackRegistry.h"
#include "common/AlwaysOnLog.h"
#include "common/StaticLifetimeNote.h"
#include "remoting/COMMethodTable.h"
#include "remoting/COMObjectTable.h"
#include "protocol/CommandNames.h"
#include "protocol/WIACommandDispatcher.h"
#include "protocol/WIACommandDispatcherFactory.h"
#include "protocol/WIACapabilities.h"
#include "protocol/WIAProtocol.h"
#include "protocol/WIAProtocolFactory.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID);

namespace dromel {

// First built, last destroyed: every other static may log while it lives.
AlwaysOnLogProvider g_alwaysOnLog;
DROMEL_NOTE_STATIC(g_alwaysOnLog);

template <>
CriticalSection Singleton<WIAVirtualChannel>::lock_{0};
DROMEL_NOTE_STATIC(WIAVirtualChannelLock);
template <>
CriticalSection Singleton<TORVEVirtualChannelFactory>::lock_{0};
DROMEL_NOTE_STATIC(TORVEVirtualChannelFactoryLock);
template <>
CriticalSection Singleton<WIACommandDispatcher>::lock_{0};
DROMEL_NOTE_STATIC(WIACommandDispatcherLock);
template <>
CriticalSection Singleton<WIAProtocol>::lock_{0};
DROMEL_NOTE_STATIC(WIAProtocolLock);

// Plain atomics without a destructor.
AtomicCapabilities LocalCapabilities;
DROMEL_NOTE_KEPT_STATIC(LocalCapabilities);
AtomicCapabilities NegotiatedCapabilities;
DROMEL_NOTE_KEPT_STATIC(NegotiatedCapabilities);

template <>
CriticalSection Singleton<WIACommandDispatcherFactory>::lock_{0};
DROMEL_NOTE_STATIC(WIACommandDispatcherFactoryLock);
template <>
CriticalSection Singleton<WIAProtocolFactory>::lock_{0};
DROMEL_NOTE_STATIC(WIAProtocolFactoryLock);

// Never destroyed: a create may still wait on it when the process ends.
NeverDestroyed<DeviceAccessGate> AccessInfoGate{SecurityAccessInfo};
DROMEL_NOTE_KEPT_STATIC(AccessInfoGate);

const CommandNameMap CommandNames = BuildCommandNames();
DROMEL_NOTE_STATIC(CommandNames);

CallbackRegistryList CallbackRegistry;
DROMEL_NOTE_STATIC(CallbackRegistry);

COMObjectTableType COMObjectTable;
DROMEL_NOTE_STATIC(COMObjectTable);
const COMMethodTableType COMMethodTable = InitCOMMethodTable();
DROMEL_NOTE_STATIC(COMMethodTable);

}  // namespace dromel

#if !defined(_WIN32)
// Last: its destructor, the process detach, runs before the objects above go.
static QorDllMainCaller g_dllMainCaller(&DllMain, reinterpret_cast<const void*>(&DllMain));
#endif
