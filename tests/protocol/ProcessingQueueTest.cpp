/*
 * Checks a bounded queue's contract: first-in first-out order over a wrapping ring, a Push that
 * waits while the queue is full, a Pop that waits while it is empty, and destruction of what is
 * still held. The single-threaded tests stay within capacity, since one Push or Pop too many would
 * hang them. The blocking tests run the waiting call on a second thread and release it from the
 * test's own thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "protocol/ProcessingQueue.h"

using namespace dromel;
using namespace std::chrono_literals;

namespace {

// A waiter that has not finished within this long is taken to be blocked;
// the check never decides a pass by timing, only a failure to block.
constexpr auto kBlockedFor = 50ms;

// Leaves the result in the future, so the caller can still call get() afterwards.
template <class F>
bool FinishesSoon(std::future<F>& f) {
  return f.wait_for(kBlockedFor) == std::future_status::ready;
}

// A move-only element that reports its destruction while it still holds a
// value (moved-from shells report nothing).
struct Tracked {
  Tracked() = default;
  Tracked(int v, std::vector<int>* log) : value(v), destroyed(log) {}
  // Clearing the source's log pointer leaves one reporter per value, however often the queue moves
  // it.
  Tracked(Tracked&& o) noexcept : value(o.value), destroyed(o.destroyed) { o.destroyed = nullptr; }
  // A value the target still held is overwritten without being reported.
  Tracked& operator=(Tracked&& o) noexcept {
    value = o.value;
    destroyed = o.destroyed;
    o.destroyed = nullptr;
    return *this;
  }
  Tracked(const Tracked&) = delete;
  Tracked& operator=(const Tracked&) = delete;
  ~Tracked() {
    if (destroyed) destroyed->push_back(value);
  }
  int value = 0;
  std::vector<int>* destroyed = nullptr;
};

TEST(ProcessingQueue, ANewQueueIsEmptyNotBusyAndAtSequenceZero) {
  ProcessingQueue<int> q(16);
  EXPECT_EQ(q.Capacity(), 16u);
  EXPECT_EQ(q.Count(), 0u);
  EXPECT_FALSE(q.IsBusy());
  EXPECT_EQ(q.GetSequence(), 0u);
  q.SetBusy(true);
  q.SetSequence(0xFFFFFFFF);
  EXPECT_TRUE(q.IsBusy());
  EXPECT_EQ(q.GetSequence(), 0xFFFFFFFFu);
}

TEST(ProcessingQueue, AQueueHoldsAtLeastOneElement) {
  EXPECT_THROW(ProcessingQueue<int>(0), std::invalid_argument);
  ProcessingQueue<int> one(1);
  one.Push(5);
  int out = 0;
  one.Pop(out);
  EXPECT_EQ(out, 5);
}

TEST(ProcessingQueue, ElementsLeaveInOrderAndTheIndicesWrap) {
  ProcessingQueue<std::unique_ptr<int>> q(16);
  int next = 0;
  // The second round starts at slot 10, fills up to 15 and carries on at 0, so the wrap falls
  // inside a round.
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < 10; ++i) q.Push(std::make_unique<int>(round * 10 + i));
    for (int i = 0; i < 10; ++i) {
      std::unique_ptr<int> out;
      q.Pop(out);
      ASSERT_TRUE(out);
      EXPECT_EQ(*out, next++);
    }
  }
  EXPECT_EQ(q.WriteIndex(), 8u);  // 40 modulo 16
  EXPECT_EQ(q.ReadIndex(), 8u);
  EXPECT_EQ(q.Count(), 0u);
}

TEST(ProcessingQueue, AFullQueueBlocksThePushUntilOnePop) {
  ProcessingQueue<int> q(16);
  for (int i = 0; i < 16; ++i) q.Push(int{i});
  // The future is declared after the queue, so its destructor waits for the thread before the
  // queue it refers to goes away.
  auto pusher = std::async(std::launch::async, [&] { q.Push(16); });
  EXPECT_FALSE(FinishesSoon(pusher));
  int out = -1;
  q.Pop(out);
  EXPECT_EQ(out, 0);
  // Waits for the push to complete; only then is the count settled at 16 - 1 + 1.
  pusher.get();
  EXPECT_EQ(q.Count(), 16u);
}

TEST(ProcessingQueue, AnEmptyQueueBlocksThePopUntilAPush) {
  ProcessingQueue<int> q(4);
  auto popper = std::async(std::launch::async, [&] {
    int out = 0;
    q.Pop(out);
    return out;
  });
  EXPECT_FALSE(FinishesSoon(popper));
  q.Push(42);
  EXPECT_EQ(popper.get(), 42);
}

TEST(ProcessingQueue, DestructionDestroysExactlyTheHeldElementsOldestFirst) {
  std::vector<int> destroyed;
  {
    ProcessingQueue<Tracked> q(4);
    // Values 5 and 6 land in slots 0 and 1, so destroying in slot order would give 5, 6, 3, 4 and
    // fail.
    for (int i = 1; i <= 6; ++i) {
      q.Push(Tracked(i, &destroyed));
      if (i == 2 || i == 4) {  // the ring wraps: 3, 4, 5, 6 remain, from slot 2
        Tracked out;
        q.Pop(out);
      }
    }
    destroyed.clear();  // the two popped ones went with their receivers
  }
  EXPECT_EQ(destroyed, (std::vector<int>{3, 4, 5, 6}));
}

TEST(ProcessingQueue, ManyProducersOneConsumerLoseAndReorderNothing) {
  constexpr int kProducers = 4, kEach = 2000;
  ProcessingQueue<std::pair<int, int>> q(16);
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p)
    producers.emplace_back([&q, p] {
      for (int i = 0; i < kEach; ++i) q.Push({p, i});
    });
  // Order is promised only within one producer, so each has its own next expected number.
  std::vector<int> nextOf(kProducers, 0);
  for (int n = 0; n < kProducers * kEach; ++n) {
    std::pair<int, int> item;
    q.Pop(item);
    EXPECT_EQ(item.second, nextOf[item.first]) << "producer " << item.first;
    ++nextOf[item.first];
  }
  // Must come before the vector is destroyed, as destroying a joinable thread ends the program.
  for (auto& t : producers) t.join();
  EXPECT_EQ(q.Count(), 0u);
}

}  // namespace
