// The driver's static objects, all in this one translation unit so that the
// order of their construction at load is the order written here and their
// destruction at unload runs in reverse, whatever the linker does.
#include "channel/Factories.h"
#include "channel/WIAVirtualChannel.h"
#include "common/AlwaysOnLog.h"
#include "common/StaticLifetimeNote.h"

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

// Never destroyed: a create may still wait on it when the process ends.
NeverDestroyed<Semaphore> AccessInfoSemaphore{0u};
DROMEL_NOTE_STATIC(AccessInfoSemaphore);

}  // namespace dromel

#if !defined(_WIN32)
// Last: its destructor, the process detach, runs before the objects above go.
static QorDllMainCaller g_dllMainCaller(&DllMain, reinterpret_cast<const void*>(&DllMain));
#endif
