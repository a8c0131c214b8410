// This side's synchronous requests and the pending table: replies that end
// an exchange and replies that must not, sends that raise, requests while
// disconnected, and host numbers equal to this side's.
#include <gtest/gtest.h>

#include <functional>

#include "support/ProtocolFixture.h"

namespace protocolengine {
namespace {

using namespace std::chrono_literals;
using host::Bytes;
using Direction = dromel::WIAProtocol::Direction;

// Requests that wait for an answer run on a helper thread through Start, while the test thread
// plays the host. SentSequence must come first, because replies can be built only once the
// request's number is known; Feed then hands in the host's packets and WaitFor collects the
// outcome. Pending looks into the table of waiting requests in between, to tell an exchange that
// has ended from one still open. Requests expected to fail at once are called directly on the test
// thread.
constexpr GUID kClsid = {0x11, 0x22, 0x33, {1, 2, 3, 4, 5, 6, 7, 8}};

// Serves destroy calls as well, which leave objectId at 0.
struct CreateOutcome {
  bool answered = false;
  ULONG status = 0;
  ULONG objectId = 0;
};

TEST_F(ProtocolTest, DispatchReplyEndsTheExchangeWithStatusAndData) {
  auto call = Start<DispatchOutcome>([&] { return CallDispatch(protocol, &channel, {1, 2, 3}); });
  const ULONG seq = SentSequence(0);
  // The host may answer as soon as a packet is out, and a reply that finds no entry would be lost.
  ASSERT_TRUE(Pending(seq)) << "the record is in the table before anything is sent";
  // The two chunks add up to the announced 4 bytes and must be joined in order of arrival.
  FeedAll(host::ReplyBegin(seq, 0x80004005, 4), host::ReplyData(seq, {9, 8}), host::ReplyData(seq, {7, 6}),
          host::ReplyEnd(seq));
  const auto outcome = call->WaitFor(5s);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->answered);
  EXPECT_EQ(outcome->status, 0x80004005u);
  EXPECT_EQ(outcome->reply, (Bytes{9, 8, 7, 6}));
  EXPECT_FALSE(Pending(seq));
}

TEST_F(ProtocolTest, EmptyDispatchReplyAnswersSizeZeroAndLeavesThePointer) {
  auto call = Start<DispatchOutcome>([&] { return CallDispatch(protocol, &channel, {1}); });
  const ULONG seq = SentSequence(0);
  FeedAll(host::ReplyBegin(seq, 7, 0), host::ReplyEnd(seq));
  const auto outcome = call->WaitFor(5s);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->answered);
  EXPECT_EQ(outcome->status, 7u);
  EXPECT_TRUE(outcome->pointerUntouched);
}

// A reply of another kind under the number of a waiting request, or a
// dispatch reply's DATA or END without its BEGIN, must leave the exchange
// waiting for its own reply.
TEST_F(ProtocolTest, RepliesOfAnotherKindLeaveTheExchangeWaitingForItsOwn) {
  {
    SCOPED_TRACE("a waiting dispatch");
    auto call = Start<DispatchOutcome>([&] { return CallDispatch(protocol, &channel, {1}); });
    const ULONG seq = SentSequence(0);
    // Four packets carry the right number but none may count: two are of the wrong kind, and the
    // data and end come before any begin.
    FeedAll(host::CreateReply(seq, 1, 2), host::DestroyReply(seq, 3), host::ReplyData(seq, {4}), host::ReplyEnd(seq));
    EXPECT_TRUE(Pending(seq));
    FeedAll(host::ReplyBegin(seq, 5, 1), host::ReplyData(seq, {6}), host::ReplyEnd(seq));
    const auto outcome = call->WaitFor(5s);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->answered);
    EXPECT_EQ(outcome->status, 5u);
    // The result is {6} and not {4, 6}: the byte that came ahead of the begin was not kept.
    EXPECT_EQ(outcome->reply, (Bytes{6}));
    // Empties the sent list, so that index 0 in the next block is the next request's first packet.
    channel.TakeSent();
  }
  {
    SCOPED_TRACE("a waiting create");
    auto call = Start<CreateOutcome>([&] {
      CreateOutcome o;
      o.answered = protocol.COMCreate(&channel, &kClsid, &kClsid, &o.status, &o.objectId, 0);
      return o;
    });
    const ULONG seq = SentSequence(0);
    // Even a complete dispatch reply, begin and end, must not finish a create.
    FeedAll(host::ReplyBegin(seq, 1, 0), host::ReplyEnd(seq), host::DestroyReply(seq, 2));
    EXPECT_TRUE(Pending(seq));
    Feed(host::CreateReply(seq, 0x80070005, 0x44));
    const auto outcome = call->WaitFor(5s);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->answered);
    EXPECT_EQ(outcome->status, 0x80070005u);
    EXPECT_EQ(outcome->objectId, 0x44u);
    channel.TakeSent();
  }
  {
    SCOPED_TRACE("a waiting destroy");
    auto call = Start<CreateOutcome>([&] {
      CreateOutcome o;
      o.answered = protocol.COMDestroy(&channel, 9, &o.status, 0);
      return o;
    });
    const ULONG seq = SentSequence(0);
    Feed(host::CreateReply(seq, 1, 2));
    EXPECT_TRUE(Pending(seq));
    // The stray create reply carried status 1, so 0x10 in the outcome shows which packet ended the
    // wait.
    Feed(host::DestroyReply(seq, 0x10));
    const auto outcome = call->WaitFor(5s);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->answered);
    EXPECT_EQ(outcome->status, 0x10u);
  }
}

TEST_F(ProtocolTest, SynchronousRequestWhoseSendRaisesLeavesNoPendingEntry) {
  channel.FailWrites(true);
  ULONG status = 0, id = 0, size = 0;
  BYTE* reply = nullptr;
  const BYTE byte = 1;
  const std::function<void()> requests[] = {
      [&] { protocol.COMCreate(&channel, &kClsid, &kClsid, &status, &id, 0); },
      [&] { protocol.COMDestroy(&channel, 1, &status, 0); },
      [&] { protocol.COMDispatch(&channel, 1, 2, &byte, 1, &status, &reply, &size, 0); },
  };
  for (const auto& request : requests) {
    // The counter holds the number the next request will take, so it has to be read before the
    // call. The request throws and hands nothing back from which the number could be learned.
    const ULONG seq = dromel::SequenceCounter.load();
    EXPECT_THROW(request(), dromel::WIAEx);
    EXPECT_FALSE(Pending(seq));
  }
}

// Requests need a connection because they wait for an answer; replies wait for nothing and are
// sent regardless.
TEST_F(ProtocolTest, WhileDisconnectedRequestsFailUnsentAndRepliesStillGoOut) {
  protocol.OnDisconnected();
  ULONG status = 0, id = 0, size = 0;
  BYTE* reply = nullptr;
  const BYTE byte = 1;
  const ULONG before = dromel::SequenceCounter.load();
  EXPECT_FALSE(protocol.COMCreate(&channel, &kClsid, &kClsid, &status, &id, 0));
  EXPECT_FALSE(protocol.COMDestroy(&channel, 1, &status, 0));
  EXPECT_FALSE(protocol.COMDispatch(&channel, 1, 2, &byte, 1, &status, &reply, &size, 0));
  EXPECT_TRUE(channel.Sent().empty());
  EXPECT_EQ(dromel::SequenceCounter.load(), before) << "no number is taken";

  protocol.COMCreateReply(&channel, 2, 0, 3, 0);
  protocol.COMDestroyReply(&channel, 4, 0, 0);
  protocol.COMDispatchReply(&channel, 6, 0, &byte, 1, 0);
  const auto sent = channel.Sent();
  ASSERT_EQ(sent.size(), 5u);
  // Create and destroy replies are one packet each, types 5 and 7. The dispatch reply is begin,
  // data and end, types 11, 12 and 13, which makes five.
  const BYTE codes[] = {5, 7, 11, 12, 13};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(sent[i].bytes[0], codes[i]);
}

// The host's dispatch open under a number, then this side's request takes
// the very number: both exchanges complete with their own data.
TEST_F(ProtocolTest, HostDispatchUnderThisSidesNumberKeepsBothExchanges) {
  const ULONG seq = 0x501;
  // Setting the counter forces the clash: the next request takes 0x501, the number the host has
  // already opened.
  const ULONG saved = dromel::SequenceCounter.exchange(seq);
  FeedAll(host::Begin(seq, 0x71, 0x72, 2), host::Data(seq, {'h', 'o'}));
  auto call = Start<DispatchOutcome>([&] { return CallDispatch(protocol, &channel, {'o', 'u', 't'}); });
  ASSERT_EQ(SentSequence(0), seq);
  EXPECT_TRUE(protocol.HasCommandContext(Direction::Incoming, seq));
  // The host's data and the reply data alternate under one number. The packet type tells them
  // apart, and the table keeps incoming and outgoing entries separately, so "st" joins "ho" while
  // "in" goes to the caller.
  FeedAll(host::ReplyBegin(seq, 0x44, 2), host::Data(seq, {'s', 't'}), host::ReplyData(seq, {'i', 'n'}));
  Feed(host::End(seq));
  EXPECT_TRUE(Pending(seq)) << "the host's END ends only the host's exchange";
  Feed(host::ReplyEnd(seq));
  const auto outcome = call->WaitFor(5s);
  // Put back once the call has finished and before the assertions below, which may leave the test
  // early.
  dromel::SequenceCounter = saved;
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->answered);
  EXPECT_EQ(outcome->status, 0x44u);
  EXPECT_EQ(outcome->reply, (Bytes{'i', 'n'}));
  const auto recorded = calls.Take();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].objectId, 0x71u);
  EXPECT_EQ(recorded[0].method, 0x72u);
  // Four bytes arrive although the begin announced 2.
  EXPECT_EQ(recorded[0].data, (Bytes{'h', 'o', 's', 't'}));
}

TEST_F(ProtocolTest, CreateAndDestroyRequestsReachTheCallbacksInOrder) {
  constexpr GUID iid = {0xA1A2A3A4, 0xB1B2, 0xC1C2, {0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8}};
  FeedAll(host::Create(40, kClsid, iid), host::Destroy(42, 0xFEED));
  const auto recorded = calls.Take();
  // One create packet produces two callbacks, A and then B, both with number 40 and the same
  // GUIDs. The destroy adds D, for three in all.
  ASSERT_EQ(recorded.size(), 3u);
  EXPECT_EQ(recorded[0].callback, 'A');
  EXPECT_EQ(recorded[1].callback, 'B');
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(recorded[i].sequence, 40u);
    EXPECT_TRUE(IsEqualGUID(recorded[i].clsid, kClsid));
    EXPECT_TRUE(IsEqualGUID(recorded[i].iid, iid));
  }
  EXPECT_EQ(recorded[2].callback, 'D');
  EXPECT_EQ(recorded[2].sequence, 42u);
  EXPECT_EQ(recorded[2].objectId, 0xFEEDu);
  EXPECT_FALSE(protocol.HasCommandContext(Direction::Incoming, 40)) << "a create leaves no pending entry";
}

}  // namespace
}  // namespace protocolengine
