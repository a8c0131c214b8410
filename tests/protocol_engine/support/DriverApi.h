// The driver's exported C API: found by name in the library the engine
// loaded, as any module that loads the driver reaches it, or the functions
// linked into a unit test.
#pragma once

#include <stdexcept>
#include <string>

#include "api/WiaApi.h"
#include "win32.h"

namespace protocolengine {

struct DriverApi {
  decltype(&::WIA_AddCOMCreateCallback) AddCOMCreateCallback = nullptr;
  decltype(&::WIA_AddCOMDestroyCallback) AddCOMDestroyCallback = nullptr;
  decltype(&::WIA_AddCOMDispatchCallback) AddCOMDispatchCallback = nullptr;
  decltype(&::WIA_COMCreate) COMCreate = nullptr;
  decltype(&::WIA_COMCreateReply) COMCreateReply = nullptr;
  decltype(&::WIA_COMDestroy) COMDestroy = nullptr;
  decltype(&::WIA_COMDestroyReply) COMDestroyReply = nullptr;
  decltype(&::WIA_COMDispatch) COMDispatch = nullptr;
  decltype(&::WIA_COMDispatchReply) COMDispatchReply = nullptr;
  decltype(&::WIA_FreeMemory) FreeMemory = nullptr;

  // The ten functions linked into this executable.
  static DriverApi Linked() {
    return {&::WIA_AddCOMCreateCallback, &::WIA_AddCOMDestroyCallback, &::WIA_AddCOMDispatchCallback,
            &::WIA_COMCreate,           &::WIA_COMCreateReply,        &::WIA_COMDestroy,
            &::WIA_COMDestroyReply,     &::WIA_COMDispatch,           &::WIA_COMDispatchReply,
            &::WIA_FreeMemory};
  }

  // Throws std::runtime_error when the library lacks one of the ten.
  static DriverApi Resolve(HMODULE driver) {
    DriverApi api;
    Find(driver, "WIA_AddCOMCreateCallback", api.AddCOMCreateCallback);
    Find(driver, "WIA_AddCOMDestroyCallback", api.AddCOMDestroyCallback);
    Find(driver, "WIA_AddCOMDispatchCallback", api.AddCOMDispatchCallback);
    Find(driver, "WIA_COMCreate", api.COMCreate);
    Find(driver, "WIA_COMCreateReply", api.COMCreateReply);
    Find(driver, "WIA_COMDestroy", api.COMDestroy);
    Find(driver, "WIA_COMDestroyReply", api.COMDestroyReply);
    Find(driver, "WIA_COMDispatch", api.COMDispatch);
    Find(driver, "WIA_COMDispatchReply", api.COMDispatchReply);
    Find(driver, "WIA_FreeMemory", api.FreeMemory);
    return api;
  }

 private:
  template <class Fn>
  static void Find(HMODULE driver, const char* name, Fn& fn) {
    fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(driver, name)));
    if (!fn) throw std::runtime_error(std::string("the driver does not export ") + name);
  }
};

}  // namespace protocolengine
