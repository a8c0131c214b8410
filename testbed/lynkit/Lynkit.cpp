// The SDK library as far as the driver relies on it. Built twice: the full
// library and a variant without InitLynkit/DeinitLynkit (LYNKIT_BARE).
#include <algorithm>
#include <cstring>
#include <mutex>

#include "LynkitTestApi.h"

namespace {

struct Script {
  std::uint32_t viewportResult = 0;
  std::uintptr_t viewportWindow = lynkit::kDefaultViewportWindow;
};

struct Observer {
  LkObserverFn fn = nullptr;
  void* context = nullptr;
};

// The library's whole state. The driver calls it from engine threads while
// tests read it, so everything goes through one lock. An ordinary static:
// the library is unloaded and loaded again whenever no driver holds it.
struct Library {
  std::mutex lock;
  Script script;
  LkTestState state{};
  Observer observer;
};

Library& State() {
  static Library library;
  return library;
}

// Outside the lock: the observer may read the state itself.
void Notify(std::uint32_t call, const void* first, std::uint64_t second) {
  Observer observer;
  {
    std::lock_guard guard(State().lock);
    observer = State().observer;
  }
  if (observer.fn) observer.fn(observer.context, call, reinterpret_cast<std::uintptr_t>(first), second);
}

}  // namespace

std::uint32_t LkGetViewportInformation(void* driverRecord, void* viewportRecord) {
  std::uint32_t result = 0;
  {
    Library& lib = State();
    std::lock_guard guard(lib.lock);
    ++lib.state.viewportCalls;
    lib.state.lastViewportDriverRecord = driverRecord;
    lib.state.lastViewportRecordWasZeroed = 0;
    result = lib.script.viewportResult;
    if (viewportRecord) {
      auto* bytes = static_cast<unsigned char*>(viewportRecord);
      const bool zeroed =
          std::all_of(bytes, bytes + lynkit::kViewportRecordSize, [](unsigned char b) { return b == 0; });
      lib.state.lastViewportRecordWasZeroed = zeroed ? 1 : 0;
      if (result == 0) {
        const std::uintptr_t window = lib.script.viewportWindow;
        std::memcpy(bytes + lynkit::kViewportWindowOffset, &window, sizeof(window));
      }
    }
  }
  Notify(LkCallViewport, driverRecord, reinterpret_cast<std::uintptr_t>(viewportRecord));
  return result;
}

#if !defined(LYNKIT_BARE)
std::uint32_t InitLynkit(void* qorengTable, std::uint64_t engineContext) {
  {
    Library& lib = State();
    std::lock_guard guard(lib.lock);
    ++lib.state.initCalls;
    lib.state.lastInitTable = qorengTable;
    lib.state.lastInitContext = engineContext;
  }
  Notify(LkCallInit, qorengTable, engineContext);
  return 0;
}

std::uint32_t DeinitLynkit() {
  {
    Library& lib = State();
    std::lock_guard guard(lib.lock);
    ++lib.state.deinitCalls;
  }
  Notify(LkCallDeinit, nullptr, 0);
  return 0;
}
#endif

void LkTestReset() {
  Library& lib = State();
  std::lock_guard guard(lib.lock);
  lib.script = Script{};
  lib.state = LkTestState{};
}

void LkTestSetViewport(std::uint32_t result, std::uintptr_t window) {
  Library& lib = State();
  std::lock_guard guard(lib.lock);
  lib.script.viewportResult = result;
  lib.script.viewportWindow = window;
}

void LkTestGetState(LkTestState* state) {
  if (!state) return;
  Library& lib = State();
  std::lock_guard guard(lib.lock);
  *state = lib.state;
}

void LkTestSetObserver(LkObserverFn observer, void* context) {
  Library& lib = State();
  std::lock_guard guard(lib.lock);
  lib.observer = Observer{observer, context};
}

std::uint32_t LkTestHasInitExports() {
#if defined(LYNKIT_BARE)
  return 0;
#else
  return 1;
#endif
}
