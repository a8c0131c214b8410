// Once a procedure has started one of the driver's threads, unloading the
// library must not unmap it: the thread runs its code until the process ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "win32.h"

namespace {

using LoadFn = ULONG (*)(void*);
using CloseFn = ULONG (*)(void*, void*, void*);

TEST(Pin, AClosedButNeverOpenedDriverStaysMappedAfterItsLastRelease) {
  HMODULE driver = LoadLibraryA("Dromel.dll");
  ASSERT_NE(driver, nullptr);
  auto load = reinterpret_cast<LoadFn>(reinterpret_cast<void*>(GetProcAddress(driver, "Load")));
  ASSERT_NE(load, nullptr);
  alignas(8) std::uint8_t link[64] = {};
  ASSERT_EQ(load(link), 0u);
  void* const* procedures;
  std::memcpy(&procedures, link + 8, sizeof(procedures));
  auto close = reinterpret_cast<CloseFn>(procedures[3]);
  alignas(8) std::uint8_t driverRecord[32] = {};
  // Close without open builds the channel, whose statistics thread starts.
  EXPECT_EQ(close(driverRecord, nullptr, nullptr), 0u);
  ASSERT_TRUE(FreeLibrary(driver));
  HMODULE still = nullptr;
  EXPECT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, "Dromel.dll", &still));
  EXPECT_NE(still, nullptr);
}

}  // namespace
