// The device-access gate on its own, and as the channel's information
// classes drive it: which creates a wake-up ends, the value a woken create
// sees, and the connection state that the value sets. The process-wide value
// is set back to unknown by each case that needs it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <thread>

#include "api/WiaApi.h"
#include "channel/DeviceAccessGate.h"
#include "channel/EngineRecords.h"
#include "channel/Factories.h"
#include "channel/WIAVirtualChannel.h"
#include "common/Bytes.h"
#include "protocol/WIAProtocol.h"

using namespace dromel;
using namespace std::chrono_literals;

namespace {

// A waiter that has not finished within this long is taken to be blocked;
// only a failure to block is decided by it, never a pass.
constexpr auto kBlockedFor = 50ms;
// Generous, for sanitizers and Wine; a wait ends as soon as it is woken.
constexpr auto kWoken = 10s;

// One create's wait on a thread of its own. Whatever the test found, the
// destructor wakes the gate until the thread is done, so that no waiter
// outlives its test.
class Waiter {
 public:
  Waiter(std::function<ULONG()> wait, std::function<void()> wake)
      : task_(std::move(wait)), result_(task_.get_future().share()), wake_(std::move(wake)), thread_([this] { task_(); }) {}
  ~Waiter() {
    for (int i = 0; i < 100 && result_.wait_for(100ms) != std::future_status::ready; ++i) wake_();
    if (result_.wait_for(0s) == std::future_status::ready)
      thread_.join();
    else
      thread_.detach();  // reported by the test already; the process ends soon
  }
  Waiter(const Waiter&) = delete;
  Waiter& operator=(const Waiter&) = delete;

  bool WokenWithin(std::chrono::milliseconds limit) { return result_.wait_for(limit) == std::future_status::ready; }
  ULONG Value() { return result_.get(); }

 private:
  std::packaged_task<ULONG()> task_;
  std::shared_future<ULONG> result_;
  std::function<void()> wake_;
  std::thread thread_;
};

// Two creates, A and B. A joins, a wake-up without a value comes (as while A
// still asks the engine), then B joins: the wake-up belongs to A alone,
// whichever of the two begins to wait first, and B waits for the next one.
TEST(DeviceAccessGate, AWakeUpEndsOnlyTheCreatesThatJoinedBeforeIt) {
  const struct {
    const char* what;
    bool laterWaitsFirst;
  } cases[] = {
      {"the earlier create begins to wait first", false},
      {"the later create begins to wait first", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<ULONG> value{kAccessUnknown};
    DeviceAccessGate gate(value);
    const auto wake = [&] { gate.Wake(); };
    const DeviceAccessGate::Ticket a = gate.Join();
    ASSERT_TRUE(a);
    gate.Wake();
    const DeviceAccessGate::Ticket b = gate.Join();
    ASSERT_TRUE(b);

    std::unique_ptr<Waiter> waitA, waitB;
    if (c.laterWaitsFirst) {
      waitB = std::make_unique<Waiter>([&] { return gate.Wait(b); }, wake);
      EXPECT_FALSE(waitB->WokenWithin(kBlockedFor)) << "B joined after the wake-up: it must not take A's";
    }
    waitA = std::make_unique<Waiter>([&] { return gate.Wait(a); }, wake);
    ASSERT_TRUE(waitA->WokenWithin(kWoken)) << "A's wake-up was lost";
    EXPECT_EQ(waitA->Value(), kAccessUnknown) << "the wake-up brought no value";
    if (!waitB) {
      waitB = std::make_unique<Waiter>([&] { return gate.Wait(b); }, wake);
      EXPECT_FALSE(waitB->WokenWithin(kBlockedFor)) << "B joined after the wake-up";
    }

    value = 0;
    gate.Wake();
    ASSERT_TRUE(waitB->WokenWithin(kWoken));
    EXPECT_EQ(waitB->Value(), 0u);
    EXPECT_FALSE(gate.Join()) << "a known value is not waited for";
  }
}

TEST(DeviceAccessGate, OneWakeUpEndsEveryCreateOfItsRound) {
  std::atomic<ULONG> value{kAccessUnknown};
  DeviceAccessGate gate(value);
  const auto first = gate.Join();
  const auto second = gate.Join();
  Waiter waiting([&] { return gate.Wait(first); }, [&] { gate.Wake(); });
  EXPECT_FALSE(waiting.WokenWithin(kBlockedFor));
  value = kAccessBlocked;
  gate.Wake();
  ASSERT_TRUE(waiting.WokenWithin(kWoken));
  EXPECT_EQ(waiting.Value(), kAccessBlocked);
  // The other one begins to wait only now, and is not kept.
  Waiter late([&] { return gate.Wait(second); }, [&] { gate.Wake(); });
  ASSERT_TRUE(late.WokenWithin(kWoken));
  EXPECT_EQ(late.Value(), kAccessBlocked);
}

// The engine's information calls, as the engine makes them.
ULONG SetInfo(ULONG infoClass, void* data, std::int32_t size) {
  std::uint8_t request[info_request::kSize] = {};
  WriteAt<ULONG>(request, info_request::kClass, infoClass);
  WriteAt<void*>(request, info_request::kData, data);
  WriteAt<std::int32_t>(request, info_request::kDataSize, size);
  return TORVEVirtualChannelFactory::GetInstance()->GetChannel()->SetInfo(nullptr, request, nullptr);
}
ULONG SetDeviceAccess(ULONG value, std::int32_t size = 4) { return SetInfo(73, &value, size); }

// A create that joined the gate, then asked: whatever ends its wait, it sees
// the value as the wake-up left it, the new one for a class 73 of four bytes.
TEST(DeviceAccessWakeUp, TheWokenCreateSeesTheValueStoredBeforeTheWakeUp) {
  ITORVEVirtualChannel* channel = TORVEVirtualChannelFactory::GetInstance()->GetChannel();
  const struct {
    const char* what;
    std::function<ULONG()> wake;
    ULONG status;
    ULONG seen;
  } cases[] = {
      {"access allowed", [] { return SetDeviceAccess(0); }, 0, 0},
      {"access blocked", [] { return SetDeviceAccess(kAccessBlocked); }, 0, kAccessBlocked},
      {"a value of the wrong size", [] { return SetDeviceAccess(0, 3); }, 1043, kAccessUnknown},
      {"a disconnect", [] { return SetInfo(6, nullptr, 0); }, 0, kAccessUnknown},
      {"the channel closing", [&] { return channel->Close(nullptr, nullptr, nullptr); }, 0, kAccessUnknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SecurityAccessInfo = kAccessUnknown;
    const DeviceAccessGate::Ticket ticket = BeginDeviceAccessWait();
    ASSERT_TRUE(ticket);
    EXPECT_EQ(c.wake(), c.status);
    Waiter waiting([&] { return WaitForDeviceAccess(ticket); }, [] { WakeDeviceAccessWaiters(); });
    ASSERT_TRUE(waiting.WokenWithin(kWoken)) << "the wait ends";
    EXPECT_EQ(waiting.Value(), c.seen);
  }
  SecurityAccessInfo = kAccessUnknown;
}

// Blocked access ends the connection: this side's requests fail unsent until
// another value comes.
TEST(DeviceAccessWakeUp, BlockedAccessDisconnectsAndAnyOtherValueConnects) {
  WIAProtocol& protocol = *WIAProtocol::GetInstance();
  constexpr std::uint32_t kDisconnected = 4;
  const struct {
    ULONG value;
    bool connected;
  } steps[] = {{0, true}, {kAccessBlocked, false}, {1, true}, {kAccessBlocked, false}, {kAccessUnknown, true}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.value);
    ASSERT_EQ(SetDeviceAccess(s.value), 0u);
    EXPECT_EQ(protocol.IsConnected(), s.connected);
    if (!s.connected) {
      std::uint32_t status = 0;
      EXPECT_EQ(WIA_COMDestroy(1, &status, 0), kDisconnected);
    }
  }
  protocol.OnDisconnected();
  SecurityAccessInfo = kAccessUnknown;
}

}  // namespace
