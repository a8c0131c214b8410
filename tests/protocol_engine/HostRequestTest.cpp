// The host's create, destroy and dispatch requests against the real driver:
// what reaches the callbacks registered through the C API, as the channel
// delivered it, and the one reply the driver's executor sends for each,
// byte for byte. (What callbacks of one's own send back, chunk by chunk, is
// CApiCallbackTest's, where no executor answers as well.)
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <span>
#include <thread>
#include <vector>

#include "HostParams.h"
#include "support/ExpectedBytes.h"
#include "support/SessionFixture.h"

namespace protocolengine {
namespace {

using testbed::wire::Bytes;
namespace params = testbed::params;

constexpr std::uint32_t kEFail = 0x80004005;

// Every byte of both GUIDs differs, so that a swapped field or a byte read
// from the wrong offset shows. The iid is no device manager's.
constexpr GUID kClsid = {0x04030201, 0x0605, 0x0807, {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10}};
constexpr GUID kIid = {0x14131211, 0x1615, 0x1817, {0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20}};

// The driver's reply to a dispatch without reply bytes: REPLYBEGIN with the
// status and length 0, then REPLYEND, and no REPLYDATA.
std::vector<Bytes> EmptyDispatchReply(std::uint32_t seq, std::uint32_t status) {
  return {PacketBytes(11, seq, {U32Bytes(status), U32Bytes(0)}), PacketBytes(13, seq, {})};
}

// A peer that keeps no history, as a long session's: each reply goes to
// one wait, and then the peer holds nothing of it.
TEST_F(SessionTest, PeerWithoutHistoryHandsEachReplyOutOnce) {
  peer.KeepHistory(false);
  const std::uint32_t create = peer.SendCreate(kClsid, kIid);
  const auto created = peer.WaitForCreateReply(create);
  ASSERT_TRUE(created.has_value());
  EXPECT_EQ(created->status, 0x80004002u);
  const std::uint32_t destroy = peer.SendDestroy(0x7FFFFFFF);
  ASSERT_TRUE(peer.WaitForDestroyReply(destroy).has_value());
  const std::uint32_t dispatch = peer.SendDispatch(0x7FFFFFFF, 52, params::Call(52, 0x7FFFFFFF).Bytes());
  const auto dispatched = peer.WaitForDispatchReply(dispatch);
  ASSERT_TRUE(dispatched.has_value());
  EXPECT_EQ(dispatched->status, kEFail);

  EXPECT_FALSE(peer.WaitForCreateReply(create, std::chrono::milliseconds(1)).has_value());
  EXPECT_FALSE(peer.WaitForDestroyReply(destroy, std::chrono::milliseconds(1)).has_value());
  EXPECT_FALSE(peer.WaitForDispatchReply(dispatch, std::chrono::milliseconds(1)).has_value());
  EXPECT_TRUE(peer.Packets().empty());
  EXPECT_TRUE(peer.Anomalies().empty());
}

TEST_F(SessionTest, CreateReachesTheCallbacksAsReceivedAndIsAnsweredOnce) {
  const std::uint32_t seq = peer.SendCreate(kClsid, kIid);
  const auto reply = peer.WaitForCreateReply(seq);
  ASSERT_TRUE(reply.has_value());

  const auto calls = host.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].callback, 'A');
  EXPECT_EQ(calls[0].sequence, seq);
  EXPECT_TRUE(IsEqualGUID(calls[0].clsid, kClsid));
  EXPECT_TRUE(IsEqualGUID(calls[0].iid, kIid));
  EXPECT_EQ(calls[0].tag, 0u) << "commands from the channel carry tag 0";
  EXPECT_NE(calls[0].thread, std::this_thread::get_id()) << "on a worker, not the engine's thread";

  // The executor creates nothing for an interface that is no device manager.
  EXPECT_EQ(reply->status, 0x80004002u);
  EXPECT_EQ(reply->objectId, 0xFFFFFFFFu);
  EXPECT_EQ(peer.Packets(), (std::vector<Bytes>{PacketBytes(5, seq, {U32Bytes(0x80004002), U32Bytes(0xFFFFFFFF)})}));
  EXPECT_TRUE(peer.Anomalies().empty());

  const auto log = TakeLog();
  if (testsupport::kCanObserveTraces) {
    EXPECT_TRUE(Contains(log, 4,
                         "DEVICES-TORVE-WIA: Command for create WIA device manager has been received, begin to "
                         "process it."));
  }
}

TEST_F(SessionTest, DestroyReachesTheCallbackAndItsReplyRepeatsTheNumber) {
  const std::uint32_t seq = peer.SendDestroy(0xCAFE0001);
  const auto reply = peer.WaitForDestroyReply(seq);
  ASSERT_TRUE(reply.has_value());
  ASSERT_EQ(host.Calls().size(), 1u);
  EXPECT_EQ(host.Calls()[0].callback, 'D');
  EXPECT_EQ(host.Calls()[0].objectId, 0xCAFE0001u);
  EXPECT_EQ(peer.Packets(), (std::vector<Bytes>{PacketBytes(7, seq, {U32Bytes(kEFail)})}))
      << "an id never handed out";
}

// The host's request arrives in chunks of at most 91 bytes and reaches the
// callbacks joined; the executor's empty answer goes out as BEGIN and END.
TEST_F(SessionTest, DispatchDataIsJoinedAndAnEmptyReplyIsBeginAndEndAlone) {
  const std::size_t sizes[] = {0, 12, 91, 92, 200, 1000};
  for (std::size_t size : sizes) {
    SCOPED_TRACE(testing::Message() << size << " bytes");
    const Bytes request = params::CallOfSize(2, 0x77, size);
    const auto [seq, reply, before] = DispatchTaken(0x77, 0x1234560A, request);
    ASSERT_TRUE(reply.has_value());

    const auto calls = host.Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().sequence, seq);
    EXPECT_EQ(calls.back().objectId, 0x77u);
    EXPECT_EQ(calls.back().method, 0x1234560Au) << "the whole 32-bit method reaches the callback";
    EXPECT_EQ(calls.back().data, request);

    EXPECT_EQ(reply->status, kEFail) << "no object has the id";
    EXPECT_TRUE(reply->data.empty());
    const auto packets = peer.Packets();
    EXPECT_EQ(std::vector<Bytes>(packets.begin() + static_cast<std::ptrdiff_t>(before), packets.end()),
              EmptyDispatchReply(seq, kEFail));
  }
  EXPECT_TRUE(peer.Anomalies().empty());
}

TEST_F(SessionTest, InterleavedDispatchesOfTwoNumbersKeepTheirOwnData) {
  using namespace testbed::wire;
  const std::uint32_t a = 20, b = 22;
  const Bytes dataA = params::CallOfSize(2, 1, 30), dataB = params::CallOfSize(10, 2, 40);
  auto begin = [](std::uint32_t seq, std::uint32_t id, std::size_t length) {
    Bytes f;
    Writer(f).U32(id).U32(2).U32(static_cast<std::uint32_t>(length));
    return Packet(kDispatchBegin, seq, f);
  };
  auto data = [](std::uint32_t seq, const Bytes& whole, std::size_t from, std::size_t to) {
    Bytes f;
    Writer(f).U16(static_cast<std::uint16_t>(to - from)).Raw(std::span(whole).subspan(from, to - from));
    return Packet(kDispatchData, seq, f);
  };
  ASSERT_TRUE(peer.SendAll({begin(a, 1, dataA.size()), begin(b, 2, dataB.size()), data(a, dataA, 0, 10),
                            data(b, dataB, 0, 25), data(b, dataB, 25, 40), data(a, dataA, 10, 30),
                            Packet(kDispatchEnd, b, {}), Packet(kDispatchEnd, a, {})}));
  ASSERT_TRUE(peer.WaitForDispatchReply(a).has_value());
  ASSERT_TRUE(peer.WaitForDispatchReply(b).has_value());
  auto calls = host.Calls();
  ASSERT_EQ(calls.size(), 2u);
  std::sort(calls.begin(), calls.end(), [](const auto& x, const auto& y) { return x.sequence < y.sequence; });
  EXPECT_EQ(calls[0].objectId, 1u);
  EXPECT_EQ(calls[0].data, dataA);
  EXPECT_EQ(calls[1].objectId, 2u);
  EXPECT_EQ(calls[1].data, dataB);
  EXPECT_EQ(peer.WaitForDispatchReply(a)->status, kEFail);
  EXPECT_EQ(peer.WaitForDispatchReply(b)->status, kEFail);
  EXPECT_TRUE(peer.Anomalies().empty());
}

TEST_F(SessionTest, AnnouncedLengthOnlyReservesAndFourGibibytesAreNotTakenUpFront) {
  const Bytes request = params::Call(2, 5).Bytes();
  const std::uint32_t seq = peer.SendDispatch(5, 2, request, std::nullopt, 0xFFFFFFFFu);
  const auto reply = peer.WaitForDispatchReply(seq);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, kEFail);
  ASSERT_EQ(host.Calls().size(), 1u);
  EXPECT_EQ(host.Calls()[0].data, request);
}

TEST_F(SessionTest, BadSequencesFromTheHostAreIgnoredAndTheNextRequestIsServed) {
  using namespace testbed::wire;
  Bytes chunk;
  Writer(chunk).U16(1).U8(0x5A);
  Bytes replyFields;
  Writer(replyFields).U32(0).U32(0);
  ASSERT_TRUE(peer.SendAll({
      Packet(kDispatchData, 30, chunk),       // DATA without BEGIN
      Packet(kDispatchEnd, 30, {}),           // END without BEGIN
      Packet(kCreateReply, 31, replyFields),  // replies for numbers never used
      Packet(kDestroyReply, 33, Bytes(4, 0)),
      Packet(kReplyBegin, 35, replyFields),
      Packet(kReplyData, 35, chunk),
      Packet(kReplyEnd, 35, {}),
  }));
  const Bytes request = params::Call(2, 1).Bytes();
  const std::uint32_t seq = peer.SendDispatch(1, 2, request);
  ASSERT_TRUE(peer.WaitForDispatchReply(seq).has_value());
  // END twice: the second finds nothing pending.
  ASSERT_TRUE(peer.Send(Packet(kDispatchEnd, seq, {})));
  const std::uint32_t next = peer.SendDestroy(3);
  ASSERT_TRUE(peer.WaitForDestroyReply(next).has_value());
  const auto calls = host.Calls();
  ASSERT_EQ(calls.size(), 2u) << "one dispatch and one destroy";
  EXPECT_EQ(calls[0].data, request);
  EXPECT_EQ(calls[1].callback, 'D');
  std::vector<Bytes> expected = EmptyDispatchReply(seq, kEFail);
  expected.push_back(PacketBytes(7, next, {U32Bytes(kEFail)}));
  EXPECT_EQ(peer.Packets(), expected) << "nothing for the junk, nothing for the second END";
  EXPECT_TRUE(peer.Anomalies().empty());
}

}  // namespace
}  // namespace protocolengine
