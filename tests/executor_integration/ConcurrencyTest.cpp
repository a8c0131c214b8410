// The two request workers on one object id at once: two calls side by side,
// and a destroy racing a call. The object lives exactly as long as its id,
// and a call whose id is destroyed under it is answered, never crashes.
// Run under ThreadSanitizer and AddressSanitizer.
#include <gtest/gtest.h>

#include "support/ExecutorSession.h"

namespace executortest {
namespace {

using OneObjectTwoWorkers = AllowedSession;

constexpr int kRounds = 40;

// The enumerator id of an EnumDeviceInfo reply [method, id].
std::optional<std::uint32_t> EnumeratorOf(const testbed::DispatchReply& reply, std::uint8_t method) {
  const auto read = testbed::params::ReadScalars(reply.data);
  if (!read || read->size() != 2 || (*read)[0].value != method) return std::nullopt;
  return (*read)[1].value;
}

TEST_F(OneObjectTwoWorkers, TwoCallsOnOneIdAtOnceLeaveTheObjectAlive) {
  for (const auto& m : kManagers) {
    SCOPED_TRACE(m.name);
    const auto created = Create(m.clsid, m.iid);
    ASSERT_TRUE(created.has_value());
    ASSERT_EQ(created->status, 0u);
    const std::uint32_t id = created->objectId;
#if !defined(_WIN32)
    StartTrace();
#endif
    for (int round = 0; round < kRounds; ++round) {
      const auto replies = DispatchOnBothWorkers(id, id, m.enumMethod);
      ASSERT_TRUE(replies[0].has_value()) << round;
      ASSERT_TRUE(replies[1].has_value()) << round;
      // Each call unmarshals its own reference and hands over an enumerator.
      for (const auto& reply : replies) {
        EXPECT_EQ(reply->status, 0u);
        const auto id = EnumeratorOf(*reply, m.enumMethod);
        ASSERT_TRUE(id.has_value());
        ASSERT_EQ(client.Destroy(*id).status, 0u);
      }
    }
#if !defined(_WIN32)
    const std::string entry =
        m.enumMethod == kEnumDeviceInfo ? "QorWiaDevMgr::EnumDeviceInfo" : "QorWiaDevMgr2::EnumDeviceInfo";
    EXPECT_EQ(Count(TraceTexts(), entry), 2u * kRounds) << "every call reached its entry";
#endif
    EXPECT_EQ(Service::LiveObjects(m.kind), 1) << "no call released what the id holds";
    const auto destroyed = Destroy(id);
    ASSERT_TRUE(destroyed.has_value());
    EXPECT_EQ(destroyed->status, 0u);
    EXPECT_EQ(Service::LiveObjects(m.kind), 0);
  }
  EXPECT_EQ(Service::LiveObjects(), 0) << "the calls keep no reference of their own";
  EXPECT_TRUE(peer.Anomalies().empty());
}

// The call's BEGIN opens a dispatch on one queue, so the destroy goes to the
// other worker and runs while the call is collected or executed.
TEST_F(OneObjectTwoWorkers, DestroyRacingACallOnItsIdReleasesOnceAndTheCallIsAnswered) {
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    const ManagerClass& m = kManagers[round % 2];
    const long before = Service::LiveObjects(m.kind);
    const auto created = Create(m.clsid, m.iid);
    ASSERT_TRUE(created.has_value());
    ASSERT_EQ(created->status, 0u);
    const std::uint32_t id = created->objectId;

    const Exchange call = DispatchPackets(id, m.enumMethod, EnumDeviceInfoCall(m.enumMethod, id));
    const std::uint32_t destroySeq = OwnSequence();
    const Bytes destroy = DestroyPacket(destroySeq, id);
    std::vector<Bytes> packets = call.packets;
    // Right after the BEGIN, or after the END.
    packets.insert(round % 4 < 2 ? packets.begin() + 1 : packets.end(), destroy);
    // Behind everything, a destroy of an id never handed out under the call's
    // number: it joins the call's queue, so its answer means that queue has
    // left the dispatch before the next round begins.
    packets.push_back(DestroyPacket(call.sequence, kNeverHandedOut));
    ASSERT_TRUE(peer.SendAll(packets));

    const auto reply = peer.WaitForDispatchReply(call.sequence, kWait);
    const auto destroyed = peer.WaitForDestroyReply(destroySeq, kWait);
    ASSERT_TRUE(reply.has_value());
    ASSERT_TRUE(destroyed.has_value());
    ASSERT_TRUE(peer.WaitForDestroyReply(call.sequence, kWait)) << "the call's queue did not leave its dispatch";
    EXPECT_EQ(destroyed->status, 0u);
    if (reply->status == 0) {
      // The call ran before the destroy: its enumerator is the host's to give back.
      const auto enumerator = EnumeratorOf(*reply, m.enumMethod);
      ASSERT_TRUE(enumerator.has_value());
      ASSERT_EQ(client.Destroy(*enumerator).status, 0u);
    } else {
      // The id gone (E_FAIL), or its marshal data released under the call
      // (the unmarshalling's failure).
      EXPECT_NE(reply->status & 0x80000000u, 0u) << std::hex << reply->status;
      EXPECT_TRUE(reply->data.empty());
    }
    EXPECT_EQ(Service::LiveObjects(m.kind), before) << "the object goes with its id";
  }
  EXPECT_EQ(Service::LiveObjects(), 0) << "the calls keep no reference of their own";
  EXPECT_TRUE(peer.Anomalies().empty());
}

}  // namespace
}  // namespace executortest
