// The testbed's own CPU time on the threads it shares with the driver (the
// engine's writes on the driver's threads, the host peer's reader around
// its deliveries into the driver), tallied only while a benchmark asks, so
// that the driver's part of a whole-stack run can be told apart. Intervals
// nest: a delivery into the driver inside a tallied stretch is taken out,
// and an engine write the driver makes inside that delivery is put back.
#pragma once

#include <cstdint>

namespace testbed {

class OwnCpu {
 public:
  // Starts tallying from zero, or stops.
  static void Enable(bool on);
  // What was tallied since Enable(true).
  static double Seconds();

  // A stretch of the calling thread's CPU that is the testbed's (Ours) or,
  // inside one of ours, the driver's (Theirs).
  template <bool kOurs>
  class Stretch {
   public:
    Stretch();
    ~Stretch();
    Stretch(const Stretch&) = delete;
    Stretch& operator=(const Stretch&) = delete;

   private:
    std::int64_t start_;
  };
  using Ours = Stretch<true>;
  using Theirs = Stretch<false>;
};

}  // namespace testbed
