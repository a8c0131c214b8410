// The stand-in SDK library's exports. The first three are what the driver
// uses; the Lk* test exports script the results and report the calls, so
// that tests see what the driver did with the library.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#define LYNKIT_API extern "C"
#else
#define LYNKIT_API extern "C" __attribute__((visibility("default")))
#endif

// Which export a report is about.
enum LkCall : std::uint32_t {
  LkCallViewport = 0,
  LkCallInit = 1,
  LkCallDeinit = 2,
};

// A snapshot of what the library saw since the last reset.
struct LkTestState {
  std::uint32_t viewportCalls;
  std::uint32_t initCalls;
  std::uint32_t deinitCalls;
  std::uint32_t lastViewportRecordWasZeroed;  // 1 when all 40 bytes were 0 on entry
  void* lastViewportDriverRecord;
  void* lastInitTable;
  std::uint64_t lastInitContext;
};

// Called on the calling thread after each export has done its work: first
// and second are the call's arguments (driver record and record address, or
// table and context; both 0 for DeinitLynkit).
using LkObserverFn = void (*)(void* context, std::uint32_t call, std::uint64_t first, std::uint64_t second);

LYNKIT_API std::uint32_t LkGetViewportInformation(void* driverRecord, void* viewportRecord);
#if !defined(LYNKIT_BARE)
LYNKIT_API std::uint32_t InitLynkit(void* qorengTable, std::uint64_t engineContext);
LYNKIT_API std::uint32_t DeinitLynkit();
#endif

// Back to no calls seen, result 0 and the default window handle.
LYNKIT_API void LkTestReset();
// What LkGetViewportInformation answers and writes at offset 8.
LYNKIT_API void LkTestSetViewport(std::uint32_t result, std::uintptr_t window);
LYNKIT_API void LkTestGetState(LkTestState* state);
// One observer at a time; null removes it.
LYNKIT_API void LkTestSetObserver(LkObserverFn observer, void* context);
// 1 for the full library, 0 for the variant without InitLynkit/DeinitLynkit.
LYNKIT_API std::uint32_t LkTestHasInitExports();

namespace lynkit {
inline constexpr std::size_t kViewportRecordSize = 40;
inline constexpr std::size_t kViewportWindowOffset = 8;
// A recognisable non-null window handle until tests choose another.
inline constexpr std::uintptr_t kDefaultViewportWindow = 0x5EE0100;

using GetViewportFn = std::uint32_t (*)(void*, void*);
using InitFn = std::uint32_t (*)(void*, std::uint64_t);
using DeinitFn = std::uint32_t (*)();
using ResetFn = void (*)();
using SetViewportFn = void (*)(std::uint32_t, std::uintptr_t);
using GetStateFn = void (*)(LkTestState*);
using SetObserverFn = void (*)(LkObserverFn, void*);
using HasInitExportsFn = std::uint32_t (*)();
}  // namespace lynkit
