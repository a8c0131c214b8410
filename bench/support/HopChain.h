// The baseline of a round trip through threads: a ring of bare hand-offs.
// The caller hands a token to the first of `hops - 1` threads, each hands
// it on to the next, and the last one back to the caller, so one round trip
// is `hops` hand-offs and no work. Each hand-off is the plain blocking kind
// (a flag under a mutex and a condition variable that wakes the waiter),
// as the driver's queues and the host peer's use.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace benchsupport {

class HopChain {
 public:
  // At least one hop (the caller hands the token to itself).
  explicit HopChain(std::size_t hops);
  ~HopChain();
  HopChain(const HopChain&) = delete;
  HopChain& operator=(const HopChain&) = delete;

  // Sends the token round once and waits for it to come back.
  void RoundTrip();

 private:
  // Where one thread of the ring waits for the token; slot 0 is the caller's.
  struct Slot {
    std::mutex lock;
    std::condition_variable arrived;
    bool token = false;
    bool stop = false;
  };
  static void Hand(Slot& to);
  // False once the ring is stopping.
  static bool Take(Slot& at);
  void Relay(std::size_t index);

  std::vector<std::unique_ptr<Slot>> slots_;
  std::vector<std::thread> threads_;  // last: they start once the slots exist
};

}  // namespace benchsupport
