// The host's dispatches as the protocol engine collects them, including
// the sequences a faulty host sends, announced lengths that only reserve,
// and the ceiling on what one exchange may collect.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <variant>

#include "support/ProtocolFixture.h"

namespace protocolengine {
namespace {

using namespace std::chrono_literals;
using host::Bytes;
using Direction = dromel::WIAProtocol::Direction;

// Host packets are fed straight into the protocol object, and the tests look at what the callbacks
// received. A dispatch opens with a begin, grows with each data packet and is delivered at its
// end; a disconnect or too much data drops it before that. The first test walks a table of packet
// sequences in which Disconnect stands for a lost connection between packets. The later tests look
// at the memory reserved for an announced length and at the limit on collected bytes, for the
// host's dispatches and for replies to this side's requests.
struct Disconnect {};
using Step = std::variant<Bytes, Disconnect>;

// The defaulted comparison lets whole vectors be compared, so a missing, extra or misordered
// delivery fails the case.
struct Delivered {
  ULONG sequence;
  ULONG objectId;
  std::string data;
  bool operator==(const Delivered&) const = default;
};

// Copies up to the terminating NUL and leaves it out, so Text("ab") is two bytes.
Bytes Text(const char* s) { return Bytes(s, s + std::char_traits<char>::length(s)); }

TEST_F(ProtocolTest, HostDispatchSequencesDeliverOnlyWholeExchanges) {
  using namespace host;
  // The expected deliveries stand in the order of the ends, not of the begins: in the interleaved
  // case 6 ends first and so comes before 5.
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<Delivered> delivered;
  } cases[] = {
      {"begin, two chunks, end",
       {Begin(1, 10, 0, 4), Data(1, Text("ab")), Data(1, Text("cd")), End(1)},
       {{1, 10, "abcd"}}},
      {"no data", {Begin(2, 11, 0, 0), End(2)}, {{2, 11, ""}}},
      {"data and end without begin", {Data(3, Text("x")), End(3)}, {}},
      {"end twice", {Begin(4, 12, 0, 1), Data(4, Text("y")), End(4), End(4)}, {{4, 12, "y"}}},
      {"interleaved numbers",
       {Begin(5, 13, 0, 2), Begin(6, 14, 0, 2), Data(5, Text("p")), Data(6, Text("q")), End(6), Data(5, Text("r")),
        End(5)},
       {{6, 14, "q"}, {5, 13, "pr"}}},
      {"a second begin replaces the first",
       {Begin(7, 15, 0, 1), Data(7, Text("s")), Begin(7, 16, 0, 1), Data(7, Text("t")), End(7)},
       {{7, 16, "t"}}},
      {"more data than announced", {Begin(8, 17, 0, 1), Data(8, Text("uvw")), End(8)}, {{8, 17, "uvw"}}},
      {"chunks and end after a reconnect",
       {Begin(9, 18, 0, 2), Data(9, Text("a")), Disconnect{}, Data(9, Text("b")), End(9)},
       {}},
      {"replies for numbers never used",
       {CreateReply(0x7001, 0, 0), DestroyReply(0x7003, 0), ReplyBegin(0x7005, 0, 1), ReplyData(0x7005, Text("z")),
        ReplyEnd(0x7005)},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Needed in each round, because the previous one finished with a disconnect.
    protocol.OnConnected();
    for (const auto& step : c.steps) {
      if (std::holds_alternative<Disconnect>(step)) {
        // Being connected again at once, the protocol accepts the packets that follow. They
        // deliver nothing because the collection was dropped, not because the connection is down.
        protocol.OnDisconnected();
        protocol.OnConnected();  // and at once connected again
      } else {
        Feed(std::get<Bytes>(step));
      }
    }
    std::vector<Delivered> delivered;
    // Takes the recorded calls out, so each case sees just its own.
    for (const auto& r : calls.Take()) {
      EXPECT_EQ(r.callback, 'X');
      delivered.push_back({r.sequence, r.objectId, std::string(r.data.begin(), r.data.end())});
    }
    EXPECT_EQ(delivered, c.delivered);
    protocol.OnDisconnected();  // no collection carries over into the next case
  }
  EXPECT_TRUE(channel.Sent().empty()) << "the host's requests are answered by the callbacks' owners only";
}

TEST_F(ProtocolTest, AnnouncedLengthsReserveNoMoreThanTheCap) {
  Feed(host::Begin(60, 1, 2, 0xFFFFFFFFu));
  // Fetched before the end packet, while the exchange is still open and in the table.
  const auto incoming = protocol.GetCommandContext(Direction::Incoming, 60);
  ASSERT_TRUE(incoming && incoming->requestData);
  // The begin claims almost 4 GiB. Reserving that much on the host's word could exhaust memory
  // before any data arrived.
  EXPECT_LE(incoming->requestData->capacity(), dromel::kMaxReservedBytes);
  FeedAll(host::Data(60, {1, 2, 3}), host::End(60));
  const auto recorded = calls.Take();
  ASSERT_EQ(recorded.size(), 1u);
  // The announced length is not a condition for delivery either: three bytes and an end are
  // enough.
  EXPECT_EQ(recorded[0].data, (Bytes{1, 2, 3}));

  auto call = Start<DispatchOutcome>([&] { return CallDispatch(protocol, &channel, {1}); });
  const ULONG seq = SentSequence(0);
  // The same claim in a reply, which is collected in the outgoing record instead.
  Feed(host::ReplyBegin(seq, 0, 0xFFFFFFFFu));
  const auto outgoing = protocol.GetCommandContext(Direction::Outgoing, seq);
  ASSERT_TRUE(outgoing);
  // The reply worker alone writes the record until it signals; here that is this thread.
  ASSERT_TRUE(outgoing->replyData);
  EXPECT_LE(outgoing->replyData->capacity(), dromel::kMaxReservedBytes);
  FeedAll(host::ReplyData(seq, {4, 5}), host::ReplyEnd(seq));
  const auto outcome = call->WaitFor(5s);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->reply, (Bytes{4, 5}));
}

class CeilingTest : public ProtocolTest {
 protected:
  // Feeds `total` bytes of DATA (or REPLYDATA) under seq in the largest
  // chunks a packet holds.
  void FeedBytes(ULONG seq, std::size_t total, bool reply) {
    // The 16-bit packet length counts the header too, so a chunk can hold at most 0xFFFF less the
    // header.
    constexpr std::size_t kLargestChunk = 0xFFFF - testbed::wire::kChunkHeaderLength;
    for (std::size_t sent = 0; sent < total;) {
      // The last chunk takes what is left. With a 9-byte header a chunk holds 65526 bytes, so
      // 16777216 bytes need 256 full chunks and one of 2560.
      const std::size_t n = std::min(kLargestChunk, total - sent);
      const Bytes part(n, 0x3C);
      Feed(reply ? host::ReplyData(seq, part) : host::Data(seq, part));
      sent += n;
    }
  }
};

TEST_F(CeilingTest, HostDispatchUpToTheCeilingIsDeliveredAndBeyondItDropped) {
  FeedAll(host::Begin(70, 1, 2, 0));
  // Exactly the limit is still allowed: the dispatch arrives whole and nothing is logged.
  FeedBytes(70, dromel::kMaxExchangeBytes, false);
  Feed(host::End(70));
  auto recorded = calls.Take();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].data.size(), dromel::kMaxExchangeBytes);
  EXPECT_TRUE(TakeLog().empty());

  Feed(host::Begin(72, 1, 2, 0));
  // One byte more makes the final chunk cross the limit, and the whole exchange goes, not just the
  // excess.
  FeedBytes(72, dromel::kMaxExchangeBytes + 1, false);
  EXPECT_FALSE(protocol.HasCommandContext(Direction::Incoming, 72)) << "dropped at the chunk that overflows";
  Feed(host::End(72));
  EXPECT_TRUE(calls.Take().empty()) << "its END is ignored";
  if (testsupport::kCanObserveTraces) {
    const auto log = TakeLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].logClass, 2);
    EXPECT_EQ(log[0].message,
              "DEVICES-TORVE-WIA: Command data of seq number 72 exceeds 16777216 bytes and is "
              "dropped. WIA scanning application might behave unexpectedly.");
  }
}

// The call fails as a call of its own (the C API answers a runtime error),
// not as a lost connection: the connection stands and nothing says it fell.
TEST_F(CeilingTest, ReplyBeyondTheCeilingFailsTheRequestButNotTheConnection) {
  // The exception is caught on the thread that made the call and turned into text, so the test
  // thread can compare it. The text "returned" would mean that the call ended normally.
  auto call = Start<std::string>([&] {
    try {
      CallDispatch(protocol, &channel, {1});
      return std::string("returned");
    } catch (const std::length_error& e) {
      return std::string(e.what());
    }
  });
  const ULONG seq = SentSequence(0);
  // The announced 10 bytes do not limit the reply; what counts is the amount collected.
  Feed(host::ReplyBegin(seq, 0, 10));
  FeedBytes(seq, dromel::kMaxExchangeBytes + 1, true);
  const auto outcome = call->WaitFor(5s);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(*outcome, "the reply to seq number " + std::to_string(seq) + " exceeds 16777216 bytes");
  // The failed request has left the table, although the host has not sent its end yet.
  EXPECT_FALSE(Pending(seq));
  EXPECT_TRUE(protocol.IsConnected());
  Feed(host::ReplyEnd(seq));  // the rest of the reply finds nothing
  if (testsupport::kCanObserveTraces) {
    const auto log = TakeLog();
    // A single line means that no message about a lost connection was logged beside this one.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].logClass, 2);
    EXPECT_EQ(log[0].message, "DEVICES-TORVE-WIA: Reply data of seq number " + std::to_string(seq) +
                                  " exceeds 16777216 bytes, the request fails. WIA scanning application might "
                                  "behave unexpectedly.");
  }
}

}  // namespace
}  // namespace protocolengine
