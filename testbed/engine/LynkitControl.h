// The stand-in lynkit.dll seen from the engine: the test exports that script
// its answers and report the driver's calls. It is the copy the driver
// imported (the same file name resolves to the loaded module).
#pragma once

#include <cstdint>

#include "LynkitTestApi.h"
#include "win32.h"

namespace testbed {

class LynkitControl {
 public:
  LynkitControl();
  ~LynkitControl();
  LynkitControl(const LynkitControl&) = delete;
  LynkitControl& operator=(const LynkitControl&) = delete;

  bool Available() const { return module_ != nullptr && getState_ != nullptr; }
  // False for the variant built without InitLynkit/DeinitLynkit.
  bool HasInitExports() const;

  void Reset();
  void SetViewport(std::uint32_t result, std::uintptr_t window);
  LkTestState State() const;
  void SetObserver(LkObserverFn observer, void* context);

 private:
  HMODULE module_ = nullptr;
  lynkit::ResetFn reset_ = nullptr;
  lynkit::SetViewportFn setViewport_ = nullptr;
  lynkit::GetStateFn getState_ = nullptr;
  lynkit::SetObserverFn setObserver_ = nullptr;
  lynkit::HasInitExportsFn hasInitExports_ = nullptr;
};

}  // namespace testbed
