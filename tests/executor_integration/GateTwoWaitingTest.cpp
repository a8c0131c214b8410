// Both request workers wait in the device-access gate at once: each create
// asks the engine, and the one answer (one set information class 73) wakes
// both; neither create's reset discards the release meant for the other.
#include <gtest/gtest.h>

#include "support/ExecutorSession.h"

namespace executortest {
namespace {

using GateTwoWaiting = ExecutorSession;

TEST_F(GateTwoWaiting, OneAnswerCompletesBothWaitingCreates) {
  engine.SetRequestAnswer(testbed::RequestAnswer::Later, kAccessAllowed);
  const std::uint32_t first = peer.SendCreate(CLSID_WiaDevMgr, IID_IWiaDevMgr);
  ASSERT_TRUE(engine.WaitForRequests(1, kWait));
  // The first create's queue counts as busy: the second goes to the other worker.
  const std::uint32_t second = peer.SendCreate(CLSID_WiaDevMgr2, IID_IWiaDevMgr2);
  ASSERT_TRUE(engine.WaitForRequests(2, kWait)) << "both creates wait in the gate and both ask";
  EXPECT_EQ(CreationsOfBoth(), 0);

  ASSERT_TRUE(engine.AnswerPendingRequest().has_value());
  const auto a = peer.WaitForCreateReply(first, kWait);
  const auto b = peer.WaitForCreateReply(second, kWait);
  ASSERT_TRUE(a.has_value());
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(a->status, 0u);
  EXPECT_EQ(b->status, 0u);
  EXPECT_NE(a->objectId, b->objectId);
  EXPECT_EQ(engine.RequestCount(), 2u);
  EXPECT_EQ(engine.PendingRequests(), 1u) << "one class 73 answered both";
  EXPECT_EQ(Service::LiveObjects(ObjectKind::DeviceManager), 1);
  EXPECT_EQ(Service::LiveObjects(ObjectKind::DeviceManager2), 1);

  for (std::uint32_t id : {a->objectId, b->objectId}) ASSERT_TRUE(Destroy(id).has_value());
  EXPECT_EQ(Service::LiveObjects(), 0);
  EXPECT_TRUE(peer.Anomalies().empty());
}

}  // namespace
}  // namespace executortest
