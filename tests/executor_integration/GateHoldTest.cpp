// A create waiting in the device-access gate holds its queue, and a host
// dispatch that reached that queue before or while it waits keeps the queue
// for its own exchange when the wait ends: the dispatch's later chunks find
// it, and a newer exchange goes to the other queue. Each wait ends with a
// device-access value of the wrong size, so the value stays unknown and
// every create waits.
#include <gtest/gtest.h>

#include "support/ExecutorSession.h"

namespace executortest {
namespace {

using GateHold = ExecutorSession;

TEST_F(GateHold, DispatchQueuedBehindAWaitingCreateKeepsItsQueue) {
  engine.SetRequestAnswer(testbed::RequestAnswer::Later, kAccessAllowed);
  const struct {
    const char* what;
    bool underTheCreatesNumber;  // joins the create's queue by its number, whatever the timing
  } cases[] = {
      {"a dispatch under the create's own number", true},
      {"a dispatch sent right behind the create", false},
  };
  std::size_t asked = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::uint32_t createSeq = OwnSequence();
    Bytes createFields;
    testbed::wire::Writer(createFields).Guid(CLSID_WiaDevMgr).Guid(IID_IWiaDevMgr);
    const Bytes create = testbed::wire::Packet(testbed::wire::kCreate, createSeq, createFields);
    const Bytes call = EnumDeviceInfoCall(kEnumDeviceInfo, kNeverHandedOut);
    Exchange queued = DispatchPackets(kNeverHandedOut, kEnumDeviceInfo, call);
    if (c.underTheCreatesNumber) {
      Bytes fields;
      testbed::wire::Writer(fields).U32(kNeverHandedOut).U32(kEnumDeviceInfo).U32(
          static_cast<std::uint32_t>(call.size()));
      queued = {createSeq, testbed::wire::ChunkedExchange(testbed::wire::kDispatchBegin, createSeq, fields, call,
                                                          peer.ChunkLimit())};
    }
    ASSERT_TRUE(peer.SendAll({create, queued.packets.front()}));
    ASSERT_TRUE(engine.WaitForRequests(++asked, kWait));
    engine.SetDeviceAccess(kAccessAllowed, 3);
    const auto created = peer.WaitForCreateReply(createSeq, kWait);
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ(created->status, kEAccessDenied);

    // A newer exchange, then the rest of the queued one.
    const Exchange newer = DispatchPackets(kNeverHandedOut, kEnumDeviceInfo, call);
    std::vector<Bytes> rest{newer.packets.begin(), newer.packets.end() - 1};
    rest.insert(rest.end(), queued.packets.begin() + 1, queued.packets.end());
    rest.push_back(newer.packets.back());
    // Behind each END a destroy under its number: once both are answered,
    // both queues have left their dispatches for the next round.
    rest.push_back(DestroyPacket(queued.sequence, kNeverHandedOut));
    rest.push_back(DestroyPacket(newer.sequence, kNeverHandedOut));
    ASSERT_TRUE(peer.SendAll(rest));
    const auto newerReply = peer.WaitForDispatchReply(newer.sequence, kWait);
    const auto queuedReply = peer.WaitForDispatchReply(queued.sequence, kWait);
    ASSERT_TRUE(newerReply.has_value());
    ASSERT_TRUE(queuedReply.has_value()) << "the queued dispatch's chunks must still find its queue";
    EXPECT_EQ(queuedReply->status, kEFail);
    EXPECT_EQ(newerReply->status, kEFail);
    for (const std::uint32_t sequence : {queued.sequence, newer.sequence})
      ASSERT_TRUE(peer.WaitForDestroyReply(sequence, kWait)) << "a queue did not leave its dispatch";
  }
  EXPECT_TRUE(peer.Anomalies().empty());
}

}  // namespace
}  // namespace executortest
