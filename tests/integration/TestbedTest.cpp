// The testbed's own promises that other tests rely on: the write function
// under several writing threads and injected failures, the host peer's
// queue, the protocol peer's view of whole and cut-short messages, and both
// ways of answering a device-access request through the driver's
// set-information class 73.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "DriverFixture.h"
#include "HostPeer.h"
#include "HostWire.h"
#include "ProtocolPeer.h"

namespace integration {
namespace {

using namespace std::chrono_literals;
using testbed::CallKind;

std::uint32_t WritePacket(testbed::Engine& engine, std::uint16_t channel, std::vector<std::uint8_t> bytes) {
  return engine.WriteFunction()(0x9ABC, channel, bytes.data(), static_cast<std::uint16_t>(bytes.size()), nullptr, 0);
}

TEST_F(DriverTest, EveryWriteFromEveryThreadReachesTheHostPeerInItsThreadsOrder) {
  testbed::HostPeer peer(engine);
  constexpr int kThreads = 4, kPerThread = 200;
  {
    std::vector<std::jthread> writers;
    for (int t = 0; t < kThreads; ++t)
      writers.emplace_back([&, t] {
        for (int i = 0; i < kPerThread; ++i)
          WritePacket(engine, 7, {static_cast<std::uint8_t>(t), static_cast<std::uint8_t>(i), 0x55});
      });
  }
  std::map<int, int> next;
  for (int n = 0; n < kThreads * kPerThread; ++n) {
    auto packet = peer.WaitForPacket();
    ASSERT_TRUE(packet.has_value()) << "packet " << n;
    ASSERT_EQ(packet->size(), 3u);
    EXPECT_EQ((*packet)[1], next[(*packet)[0]]++) << "thread " << int((*packet)[0]);
  }
  EXPECT_FALSE(peer.WaitForPacket(10ms).has_value());
  const auto sent = engine.SentPackets();
  ASSERT_EQ(sent.size(), static_cast<size_t>(kThreads * kPerThread));
  EXPECT_EQ(sent[0].handleLow, 0x9ABCu);
  EXPECT_EQ(sent[0].channel, 7u);
}

// What long sessions rely on: an engine that keeps no record of writes
// still hands every one to the peer, and records again once asked to.
TEST_F(DriverTest, WritesNotKeptStillReachTheHostPeer) {
  testbed::HostPeer peer(engine);
  engine.KeepWrites(false);
  for (std::uint8_t i = 0; i < 3; ++i) EXPECT_EQ(WritePacket(engine, 7, {i, 0x55}), 0u);
  for (std::uint8_t i = 0; i < 3; ++i) {
    const auto packet = peer.WaitForPacket();
    ASSERT_TRUE(packet.has_value()) << int(i);
    EXPECT_EQ(*packet, (std::vector<std::uint8_t>{i, 0x55}));
  }
  EXPECT_TRUE(engine.SentPackets().empty());
  EXPECT_TRUE(engine.CallsOf(CallKind::Write).empty());

  engine.KeepWrites(true);
  EXPECT_EQ(WritePacket(engine, 7, {9}), 0u);
  ASSERT_TRUE(peer.WaitForPacket().has_value());
  EXPECT_EQ(engine.SentPackets().size(), 1u);
  EXPECT_EQ(engine.CallsOf(CallKind::Write).size(), 1u);
}

TEST_F(DriverTest, InjectedWriteFailuresAnswerTheStatusAndDeliverNothing) {
  testbed::HostPeer peer(engine);
  engine.FailWrites(2, 99);
  EXPECT_EQ(WritePacket(engine, 7, {1}), 99u);
  EXPECT_EQ(WritePacket(engine, 7, {2}), 99u);
  EXPECT_EQ(WritePacket(engine, 7, {3}), 0u);
  engine.FailWritesForever(5);
  EXPECT_EQ(WritePacket(engine, 7, {4}), 5u);
  EXPECT_EQ(WritePacket(engine, 7, {5}), 5u);
  engine.StopFailingWrites();
  EXPECT_EQ(WritePacket(engine, 7, {6}), 0u);

  const auto received = peer.TakeReceived();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0], std::vector<std::uint8_t>{3});
  EXPECT_EQ(received[1], std::vector<std::uint8_t>{6});
  EXPECT_EQ(engine.CallsOf(CallKind::Write).size(), 6u) << "failed writes are recorded too";
}

// The peer's reader takes whatever the driver wrote in one go: a message the
// driver cuts short (a write that failed for good) is recorded as far as it
// went, and a whole one is assembled from its packets.
TEST_F(DriverTest, TheProtocolPeerSeesAMessageCutShortAndAssemblesAWholeOne) {
  using testbed::wire::Bytes;
  testbed::ProtocolPeer peer(engine);
  const auto write = [&](const Bytes& packet) {
    return engine.WriteFunction()(0x9ABC, 7, packet.data(), static_cast<std::uint16_t>(packet.size()), nullptr, 0);
  };
  Bytes fields;
  testbed::wire::Writer(fields).U32(0).U32(3);
  const std::vector<Bytes> whole = testbed::wire::ChunkedExchange(testbed::wire::kReplyBegin, 41, fields,
                                                                  Bytes{7, 8, 9}, peer.ChunkLimit());
  ASSERT_EQ(whole.size(), 3u);
  ASSERT_EQ(write(whole[0]), 0u);
  ASSERT_EQ(write(whole[1]), 0u);
  ASSERT_TRUE(peer.WaitForPackets(2));
  EXPECT_EQ(peer.Packets(), (std::vector<Bytes>{whole[0], whole[1]})) << "BEGIN and DATA of a reply without END";
  EXPECT_FALSE(peer.WaitForDispatchReply(41, 10ms).has_value());
  ASSERT_EQ(write(whole[2]), 0u);
  const auto reply = peer.WaitForDispatchReply(41);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->data, (Bytes{7, 8, 9}));
  EXPECT_EQ(peer.Packets(), whole);
  EXPECT_TRUE(peer.Anomalies().empty());
}

TEST_F(DriverTest, DeviceAccessRequestIsAnsweredFromInsideTheCallOrLater) {
  ASSERT_EQ(Open(), 0u);
  const auto request = engine.RequestFunction();
  std::uint32_t value = 0;

  engine.SetRequestAnswer(testbed::RequestAnswer::Inside, 0x11);
  EXPECT_EQ(request(engine.EngineContext(), 0x53), 0u);
  EXPECT_EQ(engine.QuerySecurityAccess(value).status, 0u);
  EXPECT_EQ(value, 0x11u) << "answered before the request returned";
  EXPECT_EQ(engine.PendingRequests(), 0u);

  engine.SetRequestAnswer(testbed::RequestAnswer::Later, 0x22);
  EXPECT_EQ(request(engine.EngineContext(), 0x53), 0u);
  EXPECT_EQ(engine.QuerySecurityAccess(value).status, 0u);
  EXPECT_EQ(value, 0x11u) << "not answered yet";
  ASSERT_EQ(engine.PendingRequests(), 1u);
  const auto answer = engine.AnswerPendingRequest();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->status, 0u);
  EXPECT_EQ(engine.QuerySecurityAccess(value).status, 0u);
  EXPECT_EQ(value, 0x22u);
  EXPECT_FALSE(engine.AnswerPendingRequest().has_value());

  const auto requests = engine.CallsOf(CallKind::Request);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].value, 0x53u);
  EXPECT_EQ(requests[0].context, engine.EngineContext());
}

}  // namespace
}  // namespace integration
