#include "OwnCpu.h"

#include <atomic>

#if defined(_WIN32)
#include "win32.h"
#else
#include <time.h>
#endif

namespace testbed {

namespace {

std::atomic<bool> enabled{false};
std::atomic<std::int64_t> tally{0};  // nanoseconds

constexpr std::int64_t kOff = -1;

// Whether the calling thread is in a stretch of ours: a stretch of ours
// within one, or of theirs outside one, changes nothing.
thread_local bool inOurs = false;

// The calling thread's CPU time so far, or kOff while nobody tallies.
std::int64_t ThreadNanoseconds() {
  if (!enabled.load(std::memory_order_relaxed)) return kOff;
#if defined(_WIN32)
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return kOff;
  const auto ticks = [](const FILETIME& t) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
  };
  return (ticks(kernel) + ticks(user)) * 100;
#else
  timespec now{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) return kOff;
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
#endif
}

// Adds the stretch since `start` with `sign`; a stretch begun before
// tallying started counts nothing.
void Add(std::int64_t start, std::int64_t sign) {
  if (start == kOff) return;
  const std::int64_t end = ThreadNanoseconds();
  if (end != kOff) tally.fetch_add(sign * (end - start), std::memory_order_relaxed);
}

}  // namespace

void OwnCpu::Enable(bool on) {
  tally.store(0);
  enabled.store(on);
}

double OwnCpu::Seconds() { return static_cast<double>(tally.load()) * 1e-9; }

template <bool kOurs>
OwnCpu::Stretch<kOurs>::Stretch() : start_(inOurs != kOurs ? ThreadNanoseconds() : kOff) {
  if (start_ != kOff) inOurs = kOurs;
}

template <bool kOurs>
OwnCpu::Stretch<kOurs>::~Stretch() {
  if (start_ == kOff) return;
  inOurs = !kOurs;
  Add(start_, kOurs ? 1 : -1);
}

template class OwnCpu::Stretch<true>;
template class OwnCpu::Stretch<false>;

}  // namespace testbed
