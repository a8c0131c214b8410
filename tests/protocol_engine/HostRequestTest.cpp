// The host's create, destroy and dispatch requests against the real driver:
// what the registered callbacks receive, and the replies they send back
// through the C API, byte for byte and chunk by chunk.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/ExpectedBytes.h"
#include "support/SessionFixture.h"

namespace protocolengine {
namespace {

using testbed::wire::Bytes;

// Every byte of both GUIDs differs, so that a swapped field or a byte read
// from the wrong offset shows.
constexpr GUID kClsid = {0x04030201, 0x0605, 0x0807, {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10}};
constexpr GUID kIid = {0x14131211, 0x1615, 0x1817, {0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20}};

TEST_F(SessionTest, CreateCallbacksRunOnceEachInOrderWithTheGuidBytesAsReceived) {
  host.SetAnswer([](const CallbackCall&) { return LocalAnswer{0x80070005, 0x1234, {}}; });
  const std::uint32_t seq = peer.SendCreate(kClsid, kIid);
  const auto reply = peer.WaitForCreateReply(seq);
  ASSERT_TRUE(reply.has_value());

  const auto calls = host.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].callback, 'A');
  EXPECT_EQ(calls[1].callback, 'B');
  for (const auto& c : calls) {
    EXPECT_EQ(c.sequence, seq);
    EXPECT_TRUE(IsEqualGUID(c.clsid, kClsid));
    EXPECT_TRUE(IsEqualGUID(c.iid, kIid));
    EXPECT_EQ(c.tag, 0u) << "commands from the channel carry tag 0";
  }
  EXPECT_EQ(calls[0].thread, calls[1].thread) << "both on the worker that took the command";

  EXPECT_EQ(reply->status, 0x80070005u);
  EXPECT_EQ(reply->objectId, 0x1234u);
  ASSERT_EQ(peer.Packets().size(), 1u);
  EXPECT_EQ(peer.Packets()[0], PacketBytes(5, seq, {{0x05, 0x00, 0x07, 0x80}, {0x34, 0x12, 0x00, 0x00}}));

  const auto log = TakeLog();
  if (testsupport::kCanObserveTraces) {
    EXPECT_TRUE(Contains(log, 4,
                         "DEVICES-TORVE-WIA: Command for create WIA device manager has been received, begin to "
                         "process it."));
  }
}

TEST_F(SessionTest, DestroyReachesTheCallbackAndItsReplyRepeatsTheNumber) {
  host.SetAnswer([](const CallbackCall& c) { return LocalAnswer{c.objectId + 1, 0, {}}; });
  const std::uint32_t seq = peer.SendDestroy(0xCAFE0001);
  const auto reply = peer.WaitForDestroyReply(seq);
  ASSERT_TRUE(reply.has_value());
  ASSERT_EQ(host.Calls().size(), 1u);
  EXPECT_EQ(host.Calls()[0].callback, 'D');
  EXPECT_EQ(host.Calls()[0].objectId, 0xCAFE0001u);
  EXPECT_EQ(peer.Packets().at(0), PacketBytes(7, seq, {{0x02, 0x00, 0xFE, 0xCA}}));
}

// The host's request arrives in the host's chunks; the reply goes out in
// chunks of at most 91 bytes, all under the request's number.
TEST_F(SessionTest, DispatchDataIsJoinedAndTheReplyIsCutIntoChunks) {
  struct Case {
    std::size_t requestSize;
    std::size_t replySize;
    std::vector<std::size_t> replyChunks;
  } cases[] = {
      {0, 0, {}}, {1, 91, {91}}, {91, 92, {91, 1}}, {200, 200, {91, 91, 18}}, {1000, 3, {3}},
  };
  host.SetAnswer([](const CallbackCall& c) {
    return LocalAnswer{0x00000001, 0, Pattern(c.data.empty() ? 0 : c.data[0], 0x40)};
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.requestSize << " bytes answered with " << c.replySize);
    // The first request byte tells the callback how much to answer.
    Bytes request = Pattern(c.requestSize, static_cast<std::uint8_t>(c.replySize));
    const std::size_t before = peer.Packets().size();
    const std::uint32_t seq = peer.SendDispatch(0x77, 0x1234560A, request);
    const auto reply = peer.WaitForDispatchReply(seq);
    ASSERT_TRUE(reply.has_value());

    const auto calls = host.Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().sequence, seq);
    EXPECT_EQ(calls.back().objectId, 0x77u);
    EXPECT_EQ(calls.back().method, 0x1234560Au) << "the whole 32-bit method reaches the callback";
    EXPECT_EQ(calls.back().data, request);

    EXPECT_EQ(reply->status, 1u);
    EXPECT_EQ(reply->announcedLength, c.replySize);
    EXPECT_EQ(reply->data, Pattern(c.replySize, 0x40));
    EXPECT_EQ(reply->chunkSizes, c.replyChunks);
    const auto packets = peer.Packets();
    ASSERT_EQ(packets.size() - before, c.replyChunks.size() + 2) << "REPLYBEGIN, the chunks, REPLYEND";
    for (std::size_t i = before; i < packets.size(); ++i) {
      const auto header = testbed::wire::ReadHeader(packets[i]);
      ASSERT_TRUE(header.has_value());
      EXPECT_EQ(header->sequence, seq);
      const std::uint8_t code = i == before ? 11 : (i + 1 == packets.size() ? 13 : 12);
      EXPECT_EQ(header->code, code);
    }
    EXPECT_EQ(packets[before], PacketBytes(11, seq, {U32Bytes(1), U32Bytes(static_cast<std::uint32_t>(c.replySize))}));
    EXPECT_EQ(packets.back(), PacketBytes(13, seq, {}));
  }
  EXPECT_TRUE(peer.Anomalies().empty());
}

TEST_F(SessionTest, InterleavedDispatchesOfTwoNumbersKeepTheirOwnData) {
  using namespace testbed::wire;
  const std::uint32_t a = 20, b = 22;
  auto begin = [](std::uint32_t seq, std::uint32_t id) {
    Bytes f;
    Writer(f).U32(id).U32(9).U32(4);
    return Packet(kDispatchBegin, seq, f);
  };
  auto data = [](std::uint32_t seq, Bytes chunk) {
    Bytes f;
    Writer(f).U16(static_cast<std::uint16_t>(chunk.size())).Raw(chunk);
    return Packet(kDispatchData, seq, f);
  };
  ASSERT_TRUE(peer.SendAll({begin(a, 1), begin(b, 2), data(a, {'a', 'b'}), data(b, {'w', 'x'}), data(b, {'y', 'z'}),
                            data(a, {'c', 'd'}), Packet(kDispatchEnd, b, {}), Packet(kDispatchEnd, a, {})}));
  ASSERT_TRUE(peer.WaitForDispatchReply(a).has_value());
  ASSERT_TRUE(peer.WaitForDispatchReply(b).has_value());
  auto calls = host.Calls();
  ASSERT_EQ(calls.size(), 2u);
  std::sort(calls.begin(), calls.end(), [](const auto& x, const auto& y) { return x.sequence < y.sequence; });
  EXPECT_EQ(calls[0].objectId, 1u);
  EXPECT_EQ(calls[0].data, (Bytes{'a', 'b', 'c', 'd'}));
  EXPECT_EQ(calls[1].objectId, 2u);
  EXPECT_EQ(calls[1].data, (Bytes{'w', 'x', 'y', 'z'}));
}

TEST_F(SessionTest, AnnouncedLengthOnlyReservesAndFourGibibytesAreNotTakenUpFront) {
  const Bytes request = {1, 2, 3};
  const std::uint32_t seq = peer.SendDispatch(5, 6, request, std::nullopt, 0xFFFFFFFFu);
  ASSERT_TRUE(peer.WaitForDispatchReply(seq).has_value());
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
  const Bytes request = {7};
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
}

}  // namespace
}  // namespace protocolengine
