// The host going away while a create waits in the device-access gate: by a
// disconnect, or by the channel's close. The create is refused as for
// blocked access, nothing is made or left, and the next session on the same
// loaded library works. Once a value has come, no create waits in the gate
// again in that process, so each row runs in a process of its own.
#include <gtest/gtest.h>

#include "MatrixSession.h"

namespace executortest {
namespace {

enum class End { Disconnect, Close };

class GatePhase : public MatrixSession, public ::testing::WithParamInterface<End> {
 protected:
  GatePhase() { allowAtStart_ = false; }
  static int rowsRun;
};
int GatePhase::rowsRun = 0;

TEST_P(GatePhase, HostGoingAwayWhileACreateWaitsLeavesNothingAndTheNextSessionWorks) {
  if (rowsRun++ > 0)
    GTEST_SKIP() << "the device-access value is known for the rest of this process; each row runs in a process of "
                    "its own (ctest runs them so)";
  engine.SetRequestAnswer(testbed::RequestAnswer::Later, kAccessAllowed);
  const Counts before = Baseline();
  const std::uint32_t sequence = peer.SendCreate(CLSID_WiaDevMgr2, IID_IWiaDevMgr2);
  ASSERT_TRUE(engine.WaitForRequests(1, kWait)) << "the value is unknown: the create asks";
  if (GetParam() == End::Disconnect) {
    EXPECT_EQ(engine.SetPeerGone().status, 0u);
  } else {
    Close();
  }
  const auto reply = peer.WaitForCreateReply(sequence, kWait);
  ASSERT_TRUE(reply) << "the wait in the gate ends";
  EXPECT_EQ(reply->status, kEAccessDenied);
  EXPECT_EQ(reply->objectId, kNoObject);
  EXPECT_EQ(CreationsOfBoth(), 0) << "nothing is created";
  ExpectLeftNothing(before);
  ExpectNextSessionWorks(GetParam() == End::Close);
}

INSTANTIATE_TEST_SUITE_P(Ends, GatePhase, ::testing::Values(End::Disconnect, End::Close),
                         [](const ::testing::TestParamInfo<End>& info) {
                           return info.param == End::Disconnect ? "Disconnect" : "Close";
                         });

}  // namespace
}  // namespace executortest
