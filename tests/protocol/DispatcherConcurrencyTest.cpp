// Many exchanges from several engine threads at once, against workers that
// sometimes take their time: whatever the interleaving, the packets of one
// dispatch are handled on one queue and in the order in which they were
// delivered.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "support/DispatcherHarness.h"
#include "support/Packets.h"
#include "support/RecordingListener.h"

using namespace dromel;
using namespace protocoltest;

namespace {

constexpr int kEngineThreads = 6;
constexpr int kExchangesPerThread = 150;

// What one exchange was sent as: its packets' codes and, for data, the
// chunk's first byte.
struct Step {
  BYTE code;
  BYTE mark;
  bool operator==(const Step&) const = default;
};

ULONG SequenceOf(int thread, int exchange) { return static_cast<ULONG>(thread * 100000 + exchange * 2 + 1); }

std::vector<Step> Plan(int thread, int exchange) {
  std::vector<Step> steps{{8, 0}};
  const int chunks = 1 + (thread + exchange) % 3;
  for (int i = 0; i < chunks; ++i) steps.push_back({9, static_cast<BYTE>(i + 1)});
  steps.push_back({10, 0});
  return steps;
}

void SendExchange(LocalDispatcher& d, NullChannel& channel, int thread, int exchange) {
  const ULONG seq = SequenceOf(thread, exchange);
  for (const Step& s : Plan(thread, exchange)) {
    if (s.code == 8) d.Send(&channel, Begin(seq));
    if (s.code == 9) d.Send(&channel, Data(seq, {s.mark}));
    if (s.code == 10) d.Send(&channel, End(seq));
  }
  // Replies and other requests run beside the dispatches.
  if (exchange % 5 == 0) d.Send(&channel, ReplyEnd(seq + 1));
  if (exchange % 7 == 0) d.Send(&channel, Create(seq + 1));
}

struct Outcome {
  std::map<ULONG, std::vector<Step>> stepsOf;   // the dispatch packets handled, per sequence number
  std::map<ULONG, std::vector<int>> queuesOf;   // the queue of each of them
  size_t replies = 0;
  size_t repliesElsewhere = 0;  // replies handled off the reply queue
};

Outcome RunExchanges(bool resetting) {
  RecordingListener listener;
  listener.SetHook([](const HandledCommand& c) {
    // Now and then a worker takes its time, so that both request queues are
    // found busy and packets wait in full queues.
    if (c.header.sequence % 11 == 0 || c.header.code == 8) std::this_thread::yield();
    if (c.header.sequence % 13 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
  });
  NullChannel channel;
  auto dispatcher = std::make_unique<LocalDispatcher>();
  dispatcher->AddListener(&listener);
  std::thread::id workers[3];
  for (int i = 0; i < 3; ++i) workers[i] = dispatcher->WorkerIdOf(static_cast<size_t>(i));

  std::atomic<bool> done{false};
  std::thread resetter;
  if (resetting)
    resetter = std::thread([&] {
      while (!done) {
        dispatcher->ResetDispatchState();
        std::this_thread::sleep_for(std::chrono::microseconds(300));
      }
    });
  std::vector<std::thread> engine;
  for (int t = 1; t <= kEngineThreads; ++t)
    engine.emplace_back([&, t] {
      for (int e = 0; e < kExchangesPerThread; ++e) SendExchange(*dispatcher, channel, t, e);
    });
  for (auto& t : engine) t.join();
  done = true;
  if (resetter.joinable()) resetter.join();
  dispatcher.reset();  // every worker finishes its queue first

  Outcome out;
  for (const auto& c : listener.Calls()) {
    const int queue = static_cast<int>(std::find(std::begin(workers), std::end(workers), c.thread) - std::begin(workers));
    const BYTE code = c.header.code;
    if (code >= 11) {
      ++out.replies;
      if (queue != 2) ++out.repliesElsewhere;
    } else if (code >= 8) {
      out.stepsOf[c.header.sequence].push_back({code, code == 9 ? c.tail.at(0) : BYTE{0}});
      out.queuesOf[c.header.sequence].push_back(queue);
    }
  }
  return out;
}

bool IsPrefix(const std::vector<Step>& part, const std::vector<Step>& whole) {
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

bool OnOneRequestQueue(const std::vector<int>& queues) {
  return !queues.empty() && (queues[0] == 0 || queues[0] == 1) &&
         std::all_of(queues.begin(), queues.end(), [&](int q) { return q == queues[0]; });
}

TEST(DispatcherConcurrency, EachDispatchIsHandledWholeInOrderOnOneQueueOrNotAtAll) {
  const Outcome o = RunExchanges(false);
  size_t whole = 0;
  for (int t = 1; t <= kEngineThreads; ++t)
    for (int e = 0; e < kExchangesPerThread; ++e) {
      const ULONG seq = SequenceOf(t, e);
      const auto found = o.stepsOf.find(seq);
      if (found == o.stepsOf.end()) continue;  // its BEGIN found both request queues busy
      SCOPED_TRACE(seq);
      EXPECT_TRUE(found->second == Plan(t, e)) << "handled " << found->second.size() << " of its packets";
      EXPECT_TRUE(OnOneRequestQueue(o.queuesOf.at(seq)));
      ++whole;
    }
  EXPECT_GT(whole, 0u);
  EXPECT_EQ(o.stepsOf.size(), whole) << "no packets of unknown exchanges";
  EXPECT_GT(o.replies, 0u);
  EXPECT_EQ(o.repliesElsewhere, 0u);
}

TEST(DispatcherConcurrency, ResetsCutDispatchesShortButNeverSplitNorReorderThem) {
  const Outcome o = RunExchanges(true);
  for (int t = 1; t <= kEngineThreads; ++t)
    for (int e = 0; e < kExchangesPerThread; ++e) {
      const ULONG seq = SequenceOf(t, e);
      const auto found = o.stepsOf.find(seq);
      if (found == o.stepsOf.end()) continue;
      SCOPED_TRACE(seq);
      EXPECT_TRUE(IsPrefix(found->second, Plan(t, e)));
      EXPECT_TRUE(OnOneRequestQueue(o.queuesOf.at(seq)));
    }
  EXPECT_FALSE(o.stepsOf.empty());
  EXPECT_EQ(o.repliesElsewhere, 0u);
}

}  // namespace
