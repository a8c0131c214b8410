// The engine gives the device-access value from inside the request 0x53
// call, before the request returns: the create must neither lose the
// wake-up nor read the value before it is stored.
#include <gtest/gtest.h>

#include "support/ExecutorSession.h"

namespace executortest {
namespace {

using GateAnsweredInside = ExecutorSession;

TEST_F(GateAnsweredInside, CreateSeesTheValueGivenInsideTheRequest) {
  engine.SetRequestAnswer(testbed::RequestAnswer::Inside, kAccessAllowed);
  const auto reply = Create(CLSID_WiaDevMgr2, IID_IWiaDevMgr2);
  ASSERT_TRUE(reply.has_value()) << "a wake-up given before the wait began is not lost";
  EXPECT_EQ(reply->status, 0u);
  EXPECT_NE(reply->objectId, kNoObject);
  EXPECT_EQ(engine.RequestCount(), 1u);
  EXPECT_EQ(engine.PendingRequests(), 0u);
  EXPECT_EQ(Service::Creations(CLSID_WiaDevMgr2), 1);
  ASSERT_TRUE(Destroy(reply->objectId).has_value());
  EXPECT_EQ(Service::LiveObjects(), 0);
}

}  // namespace
}  // namespace executortest
