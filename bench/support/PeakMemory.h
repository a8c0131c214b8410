// The process's peak resident memory, restarted from what it holds now, so
// a benchmark reads the growth of one piece of work. Linux only; elsewhere
// every figure is 0.
#pragma once

#include <cstdint>

namespace benchsupport {

class PeakMemory {
 public:
  // Restarts the peak at the current resident size and remembers that size.
  PeakMemory();
  // Bytes the peak rose above the size at the start.
  std::uint64_t Growth() const;

 private:
  std::uint64_t start_ = 0;
};

}  // namespace benchsupport
