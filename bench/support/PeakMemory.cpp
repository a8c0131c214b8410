#include "PeakMemory.h"

#include <malloc.h>

#include <fstream>
#include <string>

namespace benchsupport {
namespace {

// A "Name:   1234 kB" line of /proc/self/status, in bytes.
std::uint64_t StatusBytes(const std::string& name) {
  std::ifstream in("/proc/self/status");
  std::string key;
  std::uint64_t kilobytes = 0;
  std::string unit;
  while (in >> key) {
    if (key == name + ":") {
      in >> kilobytes;
      return kilobytes * 1024;
    }
    std::getline(in, unit);
  }
  return 0;
}

}  // namespace

PeakMemory::PeakMemory() {
  // What an earlier benchmark freed but the allocator kept resident would
  // otherwise be reused unseen, and this one's growth read as none. The trim
  // does not reach a thread arena's top, which can keep a freed block of
  // many megabytes: a figure is the row's own only in a fresh process, as
  // scripts/bench.sh runs each memory row.
  malloc_trim(0);
  // Writing 5 to clear_refs sets the peak (VmHWM) back to the current size.
  std::ofstream("/proc/self/clear_refs") << "5";
  start_ = StatusBytes("VmRSS");
}

std::uint64_t PeakMemory::Growth() const {
  const std::uint64_t peak = StatusBytes("VmHWM");
  return peak > start_ ? peak - start_ : 0;
}

}  // namespace benchsupport
