// The dynamic loader. A Windows module name maps to the shared library that
// stands for it here: "lynkit.dll" is liblynkit.so, found first beside the
// running executable (the application folder), then on the usual search path.
#pragma once
#include "base.h"

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x00000001
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004

QOR_PLATFORM_API HMODULE LoadLibraryA(LPCSTR fileName);
QOR_PLATFORM_API FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
QOR_PLATFORM_API BOOL FreeLibrary(HMODULE module);
// With FLAG_FROM_ADDRESS the name is an address inside the module; with
// FLAG_PIN the module stays mapped until the process ends.
QOR_PLATFORM_API BOOL GetModuleHandleExA(DWORD flags, LPCSTR moduleName, HMODULE* module);
// The executable's handle for no name; takes no reference.
QOR_PLATFORM_API HMODULE GetModuleHandleA(LPCSTR moduleName);
QOR_PLATFORM_API DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);

// What Windows does around DllMain: the native build has no loader callout, so
// a module declares one object of this type after its other static objects;
// its constructor is the process attach and its destructor the detach, which
// therefore runs before the module's earlier static objects are destroyed.
using QorDllMainProc = BOOL (*)(HINSTANCE, DWORD, LPVOID);
class QorDllMainCaller {
 public:
  explicit QorDllMainCaller(QorDllMainProc proc, const void* addressInModule) : proc_(proc) {
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<LPCSTR>(addressInModule), &module_);
    proc_(module_, DLL_PROCESS_ATTACH, nullptr);
  }
  ~QorDllMainCaller() { proc_(module_, DLL_PROCESS_DETACH, nullptr); }
  QorDllMainCaller(const QorDllMainCaller&) = delete;
  QorDllMainCaller& operator=(const QorDllMainCaller&) = delete;

 private:
  QorDllMainProc proc_;
  HMODULE module_ = nullptr;
};
