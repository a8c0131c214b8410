// The bind handshake as the host starts it, against the real driver: the
// responses byte for byte, the odd fresh numbers they take, capability lists
// with bad counts and lengths, and a response whose send keeps failing.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "support/ExpectedBytes.h"
#include "support/SessionFixture.h"

namespace protocolengine {
namespace {

using testbed::wire::Bytes;
using namespace std::chrono_literals;

// The response's bytes with its sequence number zeroed, so that tables can
// hold them.
Bytes WithoutSequence(Bytes packet) {
  for (std::size_t i = 1; i < 5 && i < packet.size(); ++i) packet[i] = 0;
  return packet;
}

// The first exchange of the process: nothing has taken a number before it.
TEST_F(SessionTest, FirstNumbersThisSideTakesAreOneThenThree) {
  const std::uint8_t ids[] = {0, 1, 2};
  const auto first = peer.Bind(ids);
  const auto second = peer.Bind(ids);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->header.sequence, 1u);
  EXPECT_EQ(second->header.sequence, 3u);
}

TEST_F(SessionTest, BindResponsesByteForByte) {
  struct Case {
    const char* what;
    Bytes requestBody;
    Bytes response;  // sequence number zeroed
  } cases[] = {
      {"ids 0 and 2", {2, 0, 3, 0, 2, 3, 0}, {2, 0, 0, 0, 0, 14, 0, 2, 0, 3, 0, 2, 3, 0}},
      {"only the unknown id 7", {1, 7, 3, 0}, {2, 0, 0, 0, 0, 8, 0, 0}},
      {"every id and an unknown one",
       {4, 2, 3, 0, 9, 3, 0, 1, 3, 0, 0, 3, 0},
       {2, 0, 0, 0, 0, 17, 0, 3, 0, 3, 0, 1, 3, 0, 2, 3, 0}},
      {"count 4 over two entries", {4, 1, 3, 0, 2, 3, 0}, {2, 0, 0, 0, 0, 14, 0, 2, 1, 3, 0, 2, 3, 0}},
      {"count 0 over one entry", {0, 1, 3, 0}, {2, 0, 0, 0, 0, 8, 0, 0}},
      {"an entry whose length skips two bytes",
       {2, 0, 5, 0, 0xEE, 0xEE, 2, 3, 0},
       {2, 0, 0, 0, 0, 14, 0, 2, 0, 3, 0, 2, 3, 0}},
      {"the second entry cut by the end", {2, 1, 3, 0, 2, 3}, {2, 0, 0, 0, 0, 11, 0, 1, 1, 3, 0}},
      {"one id twice", {2, 1, 3, 0, 1, 3, 0}, {2, 0, 0, 0, 0, 11, 0, 1, 1, 3, 0}},
  };
  std::set<std::uint32_t> numbers;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::uint32_t requestSequence = peer.SendBindMessage(testbed::wire::kBindRequest, c.requestBody);
    const auto response = peer.WaitForBindResponse();
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(WithoutSequence(response->packet), c.response);
    EXPECT_EQ(response->header.sequence % 2, 1u) << "this side's numbers are odd";
    EXPECT_NE(response->header.sequence, requestSequence) << "the response takes a fresh number";
    EXPECT_TRUE(numbers.insert(response->header.sequence).second) << "each response takes a number of its own";
  }
  EXPECT_TRUE(peer.Anomalies().empty());
}

TEST_F(SessionTest, HandshakeTheHostCompletesLeavesTheDriverSilentAndReady) {
  const std::uint8_t ids[] = {1, 5};
  const auto response = peer.Bind(ids);
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->entries, (std::vector<testbed::wire::CapabilityEntry>{{1, 3}}));
  // The commit has no answer; a request that follows is served as usual
  // (an id never handed out: E_FAIL).
  const std::uint32_t destroy = peer.SendDestroy(0x42);
  ASSERT_TRUE(peer.WaitForDestroyReply(destroy).has_value());
  const auto packets = peer.Packets();
  ASSERT_EQ(packets.size(), 2u) << "the bind response and the destroy reply, nothing for the commit";
  EXPECT_EQ(packets[1], PacketBytes(testbed::wire::kDestroyReply, destroy, {U32Bytes(0x80004005)}));
  EXPECT_TRUE(peer.DriverBindMessages().empty()) << "the driver starts no handshake of its own";
}

TEST_F(SessionTest, BindResponseWhoseWritesKeepFailingReachesTheWorkersLogAndNothingHangs) {
  engine.FailWritesForever(5);
  const std::uint8_t ids[] = {0};
  peer.SendBindMessage(testbed::wire::kBindRequest, testbed::wire::CapabilityList(ids));
  // The channel tries 15 times, then the failure passes to the worker.
  ASSERT_TRUE(engine.WaitForCalls(testbed::CallKind::Write, 15, 20s));
  engine.StopFailingWrites();
  const auto later = peer.Bind(ids, 20s);
  ASSERT_TRUE(later.has_value()) << "the worker goes on after the failure";
  EXPECT_EQ(later->entries, (std::vector<testbed::wire::CapabilityEntry>{{0, 3}}));
  EXPECT_EQ(engine.CallsOf(testbed::CallKind::Write).size(), 16u);
  if (!testsupport::kCanObserveTraces) return;
  const auto log = TakeLog();
  EXPECT_TRUE(Contains(log, 2,
                       "DEVICES-TORVE-WIA: processing cmd from virtual channel failed, exception caught: Failed to "
                       "send data! ZEP error code = 5. WIA scanning application might behave unexpectedly."));
}

}  // namespace
}  // namespace protocolengine
