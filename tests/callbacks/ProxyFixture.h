// What the proxy tests share: the fake host, the thread count that proves no
// proxy outlived its test, references released at the end of a scope, and
// calls that could block for ever run under a bound.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>

#include "FakeHost.h"
#include "api/WiaApi.h"
#include "ThreadCount.h"
#include "win32.h"

namespace callbacktest {

struct Releaser {
  template <class T>
  void operator()(T* object) const {
    object->Release();
  }
};
template <class T>
using Held = std::unique_ptr<T, Releaser>;

// A call that must return: on another thread, and a test that would wait
// for ever fails loudly instead.
template <class F>
auto Bounded(F&& call) {
  auto result = std::async(std::launch::async, std::forward<F>(call));
  if (result.wait_for(kBound) != std::future_status::ready) {
    ADD_FAILURE() << "the call did not return";
    std::fflush(nullptr);
    std::abort();
  }
  return result.get();
}

class ProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first exchange of the process starts what the driver starts once
    // (the channel's traffic report among them): not the proxies' threads.
    static bool warm = false;
    if (!warm) {
      std::uint32_t status = 0, size = 0;
      std::uint8_t* reply = nullptr;
      const std::uint8_t request[] = {8, 93};
      WIA_COMDispatch(1, 93, request, sizeof(request), &status, &reply, &size, 0);
      ASSERT_TRUE(host_.WaitForAnswered(1));
      host_.Forget();
      warm = true;
    }
    baseline_ = ThreadCount();
  }
  void TearDown() override {
    host_.Unhold();
    EXPECT_TRUE(ThreadCountFallsTo(baseline_)) << "a proxy's sending thread outlived its test";
  }

  // Declared after the proxies of a test: answers go out again before a
  // proxy's last release waits for its queue.
  struct UnholdOnExit {
    FakeHost& host;
    ~UnholdOnExit() { host.Unhold(); }
  };

  FakeHost host_;
  std::size_t baseline_ = 0;
};

inline WiaTransferParams Message(LONG message, LONG percent = 0, ULONG64 transferred = 0) {
  WiaTransferParams params{};
  params.lMessage = message;
  params.lPercentComplete = percent;
  params.ulTransferredBytes = transferred;
  return params;
}

}  // namespace callbacktest
