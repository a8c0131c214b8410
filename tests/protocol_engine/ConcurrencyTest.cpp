// The protocol engine under several threads at once, as the dispatcher's
// workers, the C API's callers and the engine's threads enter it: waiters
// woken by a disconnect, a reconnect that comes at once, commits from both
// request workers, and the pending table used from every side.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <set>
#include <thread>

#include "support/ProtocolFixture.h"

namespace protocolengine {
namespace {

using namespace std::chrono_literals;
using dromel::WIACapabilities;
using host::Bytes;

constexpr GUID kGuid = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};

// The first packet each call sends, so that a test learns the numbers of
// requests made on other threads.
std::vector<ULONG> Numbers(const std::vector<SentByProtocol>& sent) {
  std::vector<ULONG> numbers;
  for (const auto& s : sent)
    if (s.bytes[0] == 4 || s.bytes[0] == 6 || s.bytes[0] == 8) numbers.push_back(*testbed::wire::ReadU32(s.bytes, 1));
  return numbers;
}

TEST_F(ProtocolTest, DisconnectWakesEveryWaiterAndLaterRepliesAreIgnored) {
  auto dispatch = Start<bool>([&] { return CallDispatch(protocol, &channel, {1, 2}).answered; });
  auto create = Start<bool>([&] {
    ULONG status = 0, id = 0;
    return protocol.COMCreate(&channel, &kGuid, &kGuid, &status, &id, 0);
  });
  auto destroy = Start<bool>([&] {
    ULONG status = 0;
    return protocol.COMDestroy(&channel, 5, &status, 0);
  });
  // Create and destroy send one packet each, the dispatch three.
  ASSERT_TRUE(channel.WaitForSent(5));
  const auto numbers = Numbers(channel.Sent());
  ASSERT_EQ(numbers.size(), 3u);

  protocol.OnDisconnected();
  for (auto* call : {dispatch.get(), create.get(), destroy.get()}) {
    const auto answered = call->WaitFor(5s);
    ASSERT_TRUE(answered.has_value()) << "every waiter wakes";
    EXPECT_FALSE(*answered);
  }
  protocol.OnConnected();
  for (ULONG seq : numbers) {
    EXPECT_FALSE(Pending(seq));
    FeedAll(host::CreateReply(seq, 1, 1), host::DestroyReply(seq, 1), host::ReplyBegin(seq, 1, 0), host::ReplyEnd(seq));
    EXPECT_FALSE(Pending(seq));
  }
}

// The record carries the failure: a connection marked connected again
// before the woken caller looks must not turn its empty record into success.
TEST_F(ProtocolTest, CallerWokenByADisconnectFailsEvenWhenReconnectedAtOnce) {
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE(round);
    channel.TakeSent();
    auto call = Start<bool>([&] {
      ULONG status = 0;
      return protocol.COMDestroy(&channel, 1, &status, 0);
    });
    ASSERT_TRUE(channel.WaitForSent(1));
    protocol.OnDisconnected();
    protocol.OnConnected();
    const auto answered = call->WaitFor(5s);
    ASSERT_TRUE(answered.has_value());
    EXPECT_FALSE(*answered);
  }
}

TEST_F(ProtocolTest, NegotiatedSetIsAlwaysOneWholeCommittedSet) {
  WIACapabilities first, second;
  first.flags = {1, 0, 0};
  second.flags = {0, 1, 1};
  Feed(host::Bind(3, 2, {1, 0, 3, 0}));
  std::atomic<bool> stop{false};
  std::set<std::array<BYTE, 3>> seen;
  std::thread reader([&] {
    while (!stop) seen.insert(protocol.GetNegotiatedCapabilities().flags);
  });
  {
    std::jthread a([&] {
      for (int i = 0; i < 2000; ++i) Feed(host::Bind(3, 4, {1, 0, 3, 0}));
    });
    std::jthread b([&] {
      for (int i = 0; i < 2000; ++i) Feed(host::Bind(3, 6, {2, 1, 3, 0, 2, 3, 0}));
    });
  }
  stop = true;
  reader.join();
  for (const auto& flags : seen)
    EXPECT_TRUE(flags == first.flags || flags == second.flags) << int(flags[0]) << int(flags[1]) << int(flags[2]);
}

// Two request workers collect host dispatches while this side's requests
// are made and answered by a third thread, as the reply worker answers them.
TEST_F(ProtocolTest, PendingTableServesEveryThreadAtOnce) {
  std::mutex lock;
  std::condition_variable ready;
  std::deque<ULONG> ended;
  bool stop = false;
  channel.SetObserver([&](const SentByProtocol& s) {
    if (s.bytes[0] != 10) return;
    {
      std::lock_guard guard(lock);
      ended.push_back(*testbed::wire::ReadU32(s.bytes, 1));
    }
    ready.notify_all();
  });
  std::jthread replier([&] {
    for (;;) {
      std::unique_lock guard(lock);
      ready.wait(guard, [&] { return stop || !ended.empty(); });
      if (ended.empty()) return;
      const ULONG seq = ended.front();
      ended.pop_front();
      guard.unlock();
      FeedAll(host::ReplyBegin(seq, seq, 4), host::ReplyData(seq, Bytes(4, static_cast<BYTE>(seq))),
              host::ReplyEnd(seq));
    }
  });
  constexpr int kRounds = 200;
  std::atomic<int> mismatches{0};
  {
    auto worker = [&](ULONG first) {
      for (int i = 0; i < kRounds; ++i) {
        const ULONG seq = first + 4 * static_cast<ULONG>(i);
        FeedAll(host::Begin(seq, seq, 0, 2), host::Data(seq, {1}), host::Data(seq, {2}), host::End(seq));
      }
    };
    std::jthread w0(worker, 0x10000);
    std::jthread w1(worker, 0x10002);
    std::jthread caller([&] {
      for (int i = 0; i < kRounds; ++i) {
        const auto o = CallDispatch(protocol, &channel, {3});
        const Bytes expected(4, static_cast<BYTE>(o.status));
        if (!o.answered || o.reply != expected) ++mismatches;
      }
    });
  }
  {
    std::lock_guard guard(lock);
    stop = true;
  }
  ready.notify_all();
  replier.join();
  channel.SetObserver(nullptr);
  EXPECT_EQ(mismatches.load(), 0);
  const auto recorded = calls.Take();
  ASSERT_EQ(recorded.size(), 2u * kRounds);
  for (const auto& r : recorded) {
    EXPECT_EQ(r.objectId, r.sequence);
    EXPECT_EQ(r.data, (Bytes{1, 2}));
  }
}

}  // namespace
}  // namespace protocolengine
