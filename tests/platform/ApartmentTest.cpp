// Each thread's COM apartment, as the workers of the dispatcher rely on it;
// the same expectations hold for the real COM runtime.
#include <gtest/gtest.h>

#include <thread>

#include "win32.h"

namespace {

template <class F>
void OnFreshThread(F f) {
  std::thread t(f);
  t.join();
}

TEST(Apartment, InitialisationsAreCountedPerThreadAndModesDoNotMix) {
  OnFreshThread([] {
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);  // not to be balanced
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE) << "one entry still open";
    CoUninitialize();
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK) << "the thread has left its apartment";
    EXPECT_EQ(CoInitialize(nullptr), RPC_E_CHANGED_MODE);
    CoUninitialize();
  });
}

TEST(Apartment, ThreadsHaveApartmentsOfTheirOwn) {
  OnFreshThread([] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    OnFreshThread([] {
      EXPECT_EQ(CoInitialize(nullptr), S_OK);
      CoUninitialize();
    });
    CoUninitialize();
  });
}

}  // namespace
