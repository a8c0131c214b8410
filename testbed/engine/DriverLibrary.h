// The driver library, loaded by its Windows name as the engine loads it.
#pragma once

#include <string>

#include "EngineAbi.h"
#include "win32.h"

namespace testbed {

template <class Fn>
Fn LookUpExport(HMODULE module, const char* name) {
  return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

class DriverLibrary {
 public:
  // Throws std::runtime_error when the library or its Load export is missing.
  explicit DriverLibrary(const std::string& fileName);
  ~DriverLibrary();
  DriverLibrary(const DriverLibrary&) = delete;
  DriverLibrary& operator=(const DriverLibrary&) = delete;

  HMODULE Module() const { return module_; }
  abi::LoadFn Load() const { return load_; }

 private:
  HMODULE module_ = nullptr;
  abi::LoadFn load_ = nullptr;
};

}  // namespace testbed
