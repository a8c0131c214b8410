/*
 * Checks the driver's small threading and error types by behaviour alone: what blocks, what wakes
 * and what is counted. Blocking is shown by running the call in std::async and finding its future
 * still unready after a short wait; the test then releases the waiter, because the future's
 * destructor would otherwise wait for it. The singleton tests count constructions in global
 * atomics that are not reset, so each probe type serves one test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/CriticalSection.h"
#include "common/Event.h"
#include "common/Semaphore.h"
#include "common/Singleton.h"
#include "common/WIAEx.h"

using namespace dromel;
using namespace std::chrono_literals;

namespace {

// A waiter that has not finished within this long is taken to be blocked;
// the check never decides a pass by timing, only a failure to block.
constexpr auto kBlockedFor = 50ms;

// True only if the task completes within kBlockedFor. It needs a future from std::launch::async: a
// deferred task would not have started and would read as blocked.
template <class F>
bool FinishesSoon(std::future<F>& f) {
  return f.wait_for(kBlockedFor) == std::future_status::ready;
}

TEST(Semaphore, AcquireBlocksUntilRelease) {
  Semaphore s(0);
  auto waiter = std::async(std::launch::async, [&] { s.Acquire(); });
  EXPECT_FALSE(FinishesSoon(waiter));
  s.Release();
  // get() joins the waiter, so this line also proves that the release let it through.
  waiter.get();
}

// Releases add up: two of them give two permits, not one signalled state. The third acquire
// blocks, so no permit is left over.
TEST(Semaphore, TwoReleasesLetTwoAcquiresThrough) {
  Semaphore s(0);
  s.Release();
  s.Release();
  s.Acquire();
  s.Acquire();
  auto third = std::async(std::launch::async, [&] { s.Acquire(); });
  EXPECT_FALSE(FinishesSoon(third));
  s.Release();
  third.get();
}

TEST(Semaphore, ResetAndAcquireDiscardsEarlierRelease) {
  Semaphore s(0);
  s.Release();
  // The count is 1 at this point. A plain Acquire would return at once, while ResetAndAcquire
  // drops the permit first and so has to block.
  auto waiter = std::async(std::launch::async, [&] { s.ResetAndAcquire(); });
  EXPECT_FALSE(FinishesSoon(waiter));
  s.Release();
  waiter.get();
}

TEST(Semaphore, ReleaseBetweenResetAndAcquireIsKept) {
  // The device-access gate: reset, ask the engine (which may answer at once),
  // then wait; the answer given in between must not be lost.
  Semaphore s(0);
  s.Release();
  // The count goes 1, 0, 1: the reset removes the first release, and the second one is still there
  // for the acquire.
  s.Reset();
  s.Release();
  auto waiter = std::async(std::launch::async, [&] { s.Acquire(); });
  EXPECT_TRUE(waiter.wait_for(10s) == std::future_status::ready);
}

TEST(Semaphore, ManyThreadsBalance) {
  Semaphore s(0);
  constexpr int kThreads = 8, kEach = 500;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&] {
      for (int j = 0; j < kEach; ++j) s.Acquire();
    });
  // 8 threads acquiring 500 times each need 4000 permits, and exactly 4000 are released. A lost
  // release would leave a thread stuck in join; a surplus one would let the extra acquire below
  // through.
  for (int i = 0; i < kThreads * kEach; ++i) s.Release();
  for (auto& t : threads) t.join();
  auto extra = std::async(std::launch::async, [&] { s.Acquire(); });
  EXPECT_FALSE(FinishesSoon(extra));
  s.Release();
  extra.get();
}

TEST(Event, WaitZeroOnUnsignalledReturnsFalse) {
  // The first argument chooses manual reset and the second the initial state, so this event starts
  // unsignalled and clears itself after a successful wait.
  Event e(false, false);
  EXPECT_FALSE(e.Wait(0));
}

TEST(Event, AutomaticResetClearsAfterOneWait) {
  Event e(false, false);
  e.Set();
  EXPECT_TRUE(e.Wait(0));
  EXPECT_FALSE(e.Wait(0));
}

TEST(Event, ManualResetStaysSignalled) {
  Event e(true, true);
  EXPECT_TRUE(e.Wait(0));
  EXPECT_TRUE(e.Wait(0));
}

TEST(Event, SetWakesInfiniteWaiter) {
  Event e(false, false);
  // 0xFFFFFFFF is the Win32 INFINITE timeout, so only Set can end this wait.
  auto waiter = std::async(std::launch::async, [&] { return e.Wait(0xFFFFFFFF); });
  EXPECT_FALSE(FinishesSoon(waiter));
  e.Set();
  EXPECT_TRUE(waiter.get());
}

TEST(CriticalSection, IsReentrantAndExcludesOthers) {
  CriticalSection cs(0);
  // A plain int on purpose: without mutual exclusion, increments from the four threads could be
  // lost and the total fall short of 4 * 1000.
  int counter = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      for (int j = 0; j < 1000; ++j) {
        ScopedLock outer(cs);
        ScopedLock inner(cs);  // a Windows critical section may be entered again by its owner
        ++counter;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 4000);
}

TEST(WIAEx, KeepsTextAndCodeAcrossCopies) {
  const WIAEx original("abc", 3);
  const WIAEx copy(original);  // NOLINT(performance-unnecessary-copy-initialization)
  for (const WIAEx* e : {&original, &copy}) {
    EXPECT_STREQ(e->what(), "abc");
    EXPECT_EQ(e->Code(), 3);
  }
  try {
    // Throwing copies the object once more, and the handler sees it only as std::exception, so the
    // text must survive both the copy and the base-class view.
    throw copy;
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "abc");
  }
}

// Singleton probes: constructions are counted, the constructor is slow enough
// to let racing requests overlap, and one kind fails on its first build.
std::atomic<int> g_slowBuilds{0};
struct SlowComponent : Singleton<SlowComponent> {
  SlowComponent() {
    ++g_slowBuilds;
    std::this_thread::sleep_for(20ms);
  }
};

std::atomic<int> g_flakyBuilds{0};
struct FlakyComponent : Singleton<FlakyComponent> {
  FlakyComponent() {
    // The post-increment counts the failing build too: the first constructor sees 0 and throws,
    // the second sees 1 and succeeds, leaving the counter at 2.
    if (g_flakyBuilds++ == 0) throw std::runtime_error("first build fails");
  }
};

}  // namespace

// Each probe type needs its own lock_ definition, placed before the first use of GetInstance. It
// stands outside the unnamed namespace because a member of dromel::Singleton can only be
// specialized in a namespace that encloses it.
template <>
dromel::CriticalSection dromel::Singleton<SlowComponent>::lock_{0};
template <>
dromel::CriticalSection dromel::Singleton<FlakyComponent>::lock_{0};

// The 20 ms constructor keeps the first build running while other requests arrive. They must all
// receive the same pointer, with one construction counted.
TEST(Singleton, RacingFirstRequestsBuildOneInstance) {
  constexpr int kThreads = 8;
  std::vector<std::future<SlowComponent*>> requests;
  for (int i = 0; i < kThreads; ++i)
    requests.push_back(std::async(std::launch::async, [] { return SlowComponent::GetInstance(); }));
  SlowComponent* first = requests[0].get();
  ASSERT_NE(first, nullptr);
  for (int i = 1; i < kThreads; ++i) EXPECT_EQ(requests[i].get(), first);
  EXPECT_EQ(g_slowBuilds.load(), 1);
}

TEST(Singleton, FailedConstructionIsRetriedByTheNextRequest) {
  EXPECT_THROW(FlakyComponent::GetInstance(), std::runtime_error);
  FlakyComponent* built = FlakyComponent::GetInstance();
  ASSERT_NE(built, nullptr);
  // A third request returns the stored instance, so the build count checked next stays at 2: one
  // failure and one success.
  EXPECT_EQ(FlakyComponent::GetInstance(), built);
  EXPECT_EQ(g_flakyBuilds.load(), 2);
}
