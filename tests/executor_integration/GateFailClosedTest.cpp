// A create that waits in the device-access gate and is woken without a
// value (a class 73 of the wrong size, a disconnect, the channel closing)
// is refused as for blocked access, nothing is created, and its worker is
// free again. The value stays unknown throughout, so every create asks.
#include <gtest/gtest.h>

#include <functional>

#include "support/ExecutorSession.h"

namespace executortest {
namespace {

using GateFailsClosed = ExecutorSession;

TEST_F(GateFailsClosed, CreateWokenWithoutAValueIsRefusedAndItsWorkerFreed) {
  engine.SetRequestAnswer(testbed::RequestAnswer::Later, kAccessAllowed);
  const struct {
    const char* what;
    std::function<void()> wake;
    bool reopens;
  } cases[] = {
      {"a device-access value of the wrong size", [&] { engine.SetDeviceAccess(kAccessAllowed, 3); }, false},
      {"a disconnect", [&] { engine.SetPeerGone(); }, false},
      {"the channel closing", [&] { Close(); }, true},
  };
  std::size_t asked = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::uint32_t seq = peer.SendCreate(CLSID_WiaDevMgr, IID_IWiaDevMgr);
    ASSERT_TRUE(engine.WaitForRequests(++asked, kWait)) << "the value is still unknown: the create asks";
    c.wake();
    const auto reply = peer.WaitForCreateReply(seq, kWait);
    ASSERT_TRUE(reply.has_value()) << "the wait ends";
    EXPECT_EQ(reply->status, kEAccessDenied);
    EXPECT_EQ(reply->objectId, kNoObject);
    EXPECT_EQ(CreationsOfBoth(), 0) << "nothing is created";
    if (c.reopens) Reopen();

    // Neither worker is left waiting nor its queue busy: two dispatches at
    // once take both.
    const auto replies = DispatchOnBothWorkers(0x7FFFFFF0, 0x7FFFFFF2, kEnumDeviceInfo);
    ASSERT_TRUE(replies[0].has_value());
    ASSERT_TRUE(replies[1].has_value());
    EXPECT_EQ(replies[0]->status, kEFail);
    EXPECT_EQ(replies[1]->status, kEFail);
  }
  EXPECT_EQ(engine.RequestCount(), asked);
  EXPECT_TRUE(peer.Anomalies().empty());
}

}  // namespace
}  // namespace executortest
