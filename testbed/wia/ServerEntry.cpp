// The in-process server form of the service, for a process that loads the
// driver without starting the service itself: COM (or our native runtime,
// through the registry file QOR_COM_REGISTRY names) asks DllGetClassObject
// for the class object of either device manager. The module carries its own
// copy of the service, with counters and faults of its own.
#include "WiaService.h"

#ifdef _WIN32
STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object) {
  return testbed::wia::Service::GetClassObject(clsid, riid, object);
}
#else
extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid,
                                                                            void** object) {
  return testbed::wia::Service::GetClassObject(clsid, riid, object);
}
#endif
