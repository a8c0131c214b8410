// Faults around this side's waiting requests, against the real driver: a
// disconnect while two callers wait, a host that never answers until the
// channel closes, and an engine whose writes keep failing.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "support/BackgroundCall.h"
#include "support/SessionFixture.h"

namespace protocolengine {
namespace {

using testbed::wire::Bytes;
using namespace std::chrono_literals;

constexpr std::uint32_t kDisconnected = 4;
constexpr std::uint32_t kZepError = 3;

struct Outcome {
  std::uint32_t answer = 0xFFFFFFFF;
  std::uint32_t status = 0;
  Bytes reply;
};

Outcome Dispatch(const DriverApi& api, std::uint32_t objectId) {
  const std::uint8_t byte = 0x5A;
  Outcome o;
  std::uint8_t* reply = nullptr;
  std::uint32_t size = 0;
  o.answer = api.COMDispatch(objectId, 93, &byte, 1, &o.status, &reply, &size, 0);
  if (reply) {
    o.reply.assign(reply, reply + size);
    api.FreeMemory(reply);
  }
  return o;
}

// Leaves every request unanswered and keeps it for a late answer. The kept
// requests are shared with the handlers, which the peer may call for as
// long as it lives.
class SilentHost {
 public:
  explicit SilentHost(testbed::ProtocolPeer& peer) {
    auto keep = [held = held_](const testbed::DriverRequest& r) -> std::optional<testbed::HostAnswer> {
      std::lock_guard guard(held->lock);
      held->requests.push_back(r);
      return std::nullopt;
    };
    peer.SetDefaultDispatchHandler(keep);
    peer.SetCreateHandler(keep);
  }
  std::vector<testbed::DriverRequest> Held() const {
    std::lock_guard guard(held_->lock);
    return held_->requests;
  }

 private:
  struct Kept {
    std::mutex lock;
    std::vector<testbed::DriverRequest> requests;
  };
  std::shared_ptr<Kept> held_ = std::make_shared<Kept>();
};

TEST_F(SessionTest, DisconnectWhileTwoCallersWaitFailsBothAndLaterRepliesAreIgnored) {
  SilentHost silent(peer);
  auto wake = [&] { engine.SetPeerGone(); };
  BackgroundCall<Outcome> first([&] { return Dispatch(api, 1); }, wake);
  BackgroundCall<Outcome> second([&] { return Dispatch(api, 2); }, wake);
  ASSERT_TRUE(peer.WaitForDriverRequests(2));

  ASSERT_EQ(engine.SetPeerGone().status, 0u);
  for (auto* call : {&first, &second}) {
    const auto outcome = call->WaitFor(10s);
    ASSERT_TRUE(outcome.has_value()) << "a disconnect wakes every waiting caller";
    EXPECT_EQ(outcome->answer, kDisconnected);
  }
  if (testsupport::kCanObserveTraces) {
    int lines = 0;
    for (const auto& l : TakeLog())
      lines += l.logClass == 2 && l.message ==
                                      "DEVICES-TORVE-WIA: The scanner application failed to send data back to remote "
                                      "side (KEP) because of disconnection. Please check if it is connected and then "
                                      "try again.";
    EXPECT_EQ(lines, 2);
  }

  // Connected again by the engine's device-access value; the late answers
  // find nothing pending, and the next request gets its own answer.
  ASSERT_EQ(engine.SetDeviceAccess(0).status, 0u);
  for (const auto& r : silent.Held()) peer.Answer(r, testbed::HostAnswer{0xBAD, 0, {0xBA, 0xD0}, {}});
  peer.SetDefaultDispatchHandler([](const testbed::DriverRequest& r) {
    return testbed::HostAnswer{0x600D, 0, {static_cast<std::uint8_t>(r.objectId)}, {}};
  });
  const Outcome third = Dispatch(api, 3);
  EXPECT_EQ(third.answer, 0u);
  EXPECT_EQ(third.status, 0x600Du);
  EXPECT_EQ(third.reply, (Bytes{3}));
}

TEST_F(SessionTest, HostThatNeverAnswersHoldsTheCallerUntilTheChannelCloses) {
  SilentHost silent(peer);
  const GUID clsid{}, iid{};
  BackgroundCall<std::uint32_t> create(
      [&] {
        std::uint32_t status = 0, objectId = 0;
        return api.COMCreate(&clsid, &iid, &status, &objectId, 0);
      },
      [&] { engine.SetPeerGone(); });
  ASSERT_TRUE(peer.WaitForDriverRequests(1));
  EXPECT_FALSE(create.WaitFor(200ms).has_value()) << "no answer, no return";
  Close();
  const auto answer = create.WaitFor(10s);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, kDisconnected);
}

TEST_F(SessionTest, RequestWhoseWritesKeepFailingAnswersTheChannelsErrorAndTheNextOneIsServed) {
  engine.FailWritesForever(7);
  std::uint32_t status = 0;
  EXPECT_EQ(api.COMDestroy(9, &status, 0), kZepError);
  EXPECT_EQ(engine.CallsOf(testbed::CallKind::Write).size(), 15u);
  engine.StopFailingWrites();
  peer.SetDestroyHandler([](const testbed::DriverRequest&) { return testbed::HostAnswer{0x5, 0, {}, {}}; });
  EXPECT_EQ(api.COMDestroy(9, &status, 0), 0u);
  EXPECT_EQ(status, 0x5u);
  ASSERT_EQ(peer.DriverRequests().size(), 1u);
}

}  // namespace
}  // namespace protocolengine
