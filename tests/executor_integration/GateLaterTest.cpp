// The first create of the process finds the device-access value unknown:
// it asks the engine once (request 0x53), keeps its queue busy while it
// waits so that the host's next exchange goes to the other worker, and
// completes once the engine answers through set information class 73.
// Later creates use the stored value without asking again.
#include <gtest/gtest.h>

#include "support/ExecutorSession.h"

namespace executortest {
namespace {

using GateAnsweredLater = ExecutorSession;

TEST_F(GateAnsweredLater, FirstCreateAsksOnceAndCompletesAfterTheAnswer) {
  engine.SetRequestAnswer(testbed::RequestAnswer::Later, kAccessAllowed);
  const std::uint32_t seq = peer.SendCreate(CLSID_WiaDevMgr, IID_IWiaDevMgr);
  ASSERT_TRUE(engine.WaitForRequests(1, kWait));

  // Served by the other worker while the create waits.
  const auto meanwhile = Destroy(kNeverHandedOut);
  ASSERT_TRUE(meanwhile.has_value()) << "the waiting create's queue must count as busy";
  EXPECT_EQ(meanwhile->status, kEFail);
  EXPECT_FALSE(peer.WaitForCreateReply(seq, 0ms).has_value()) << "the create still waits";
  EXPECT_EQ(CreationsOfBoth(), 0);

  ASSERT_TRUE(engine.AnswerPendingRequest().has_value());
  const auto reply = peer.WaitForCreateReply(seq, kWait);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 0u);
  EXPECT_NE(reply->objectId, kNoObject);
  EXPECT_EQ(Service::Creations(CLSID_WiaDevMgr), 1);

  const auto requests = engine.CallsOf(testbed::CallKind::Request);
  ASSERT_EQ(requests.size(), 1u) << "exactly one request";
  EXPECT_EQ(requests[0].value, 0x53u);
  EXPECT_EQ(requests[0].context, engine.EngineContext()) << "with the engine's context from the open record";

  const auto later = Create(CLSID_WiaDevMgr2, IID_IWiaDevMgr2);
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(later->status, 0u);
  EXPECT_EQ(engine.RequestCount(), 1u) << "a known value is not asked for again";

  for (std::uint32_t id : {reply->objectId, later->objectId}) ASSERT_TRUE(Destroy(id).has_value());
  EXPECT_EQ(Service::LiveObjects(), 0);
  EXPECT_TRUE(peer.Anomalies().empty());
}

}  // namespace
}  // namespace executortest
