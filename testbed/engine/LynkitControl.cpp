/*
 * Loads lynkit.dll and forwards to its test exports, each looked up once in the constructor. A
 * missing library or export leaves its pointer null, and the matching call then does nothing or
 * returns a default.
 */
#include "LynkitControl.h"

#include "DriverLibrary.h"

namespace testbed {

LynkitControl::LynkitControl() : module_(LoadLibraryA("lynkit.dll")) {
  reset_ = LookUpExport<lynkit::ResetFn>(module_, "LkTestReset");
  setViewport_ = LookUpExport<lynkit::SetViewportFn>(module_, "LkTestSetViewport");
  getState_ = LookUpExport<lynkit::GetStateFn>(module_, "LkTestGetState");
  setObserver_ = LookUpExport<lynkit::SetObserverFn>(module_, "LkTestSetObserver");
  hasInitExports_ = LookUpExport<lynkit::HasInitExportsFn>(module_, "LkTestHasInitExports");
}

LynkitControl::~LynkitControl() {
  // Balances the constructor's load; the library stays mapped while the driver's own import still
  // holds a reference.
  if (module_) FreeLibrary(module_);
}

bool LynkitControl::HasInitExports() const { return hasInitExports_ && hasInitExports_() != 0; }

void LynkitControl::Reset() {
  if (reset_) reset_();
}

void LynkitControl::SetViewport(std::uint32_t result, std::uintptr_t window) {
  if (setViewport_) setViewport_(result, window);
}

LkTestState LynkitControl::State() const {
  // Zeroed first, so a missing export yields an all-zero state.
  LkTestState state{};
  if (getState_) getState_(&state);
  return state;
}

void LynkitControl::SetObserver(LkObserverFn observer, void* context) {
  if (setObserver_) setObserver_(observer, context);
}

}  // namespace testbed
