// Adds the duration of one protocol operation to its developer trace line.
#pragma once

#include <chrono>
#include <sstream>

#include "common/AlwaysOnLog.h"

namespace dromel {

class ScopedCallTimer {
 public:
  explicit ScopedCallTimer(const char* format, ...) DROMEL_PRINTF(2, 3);
  ~ScopedCallTimer();
  ScopedCallTimer(const ScopedCallTimer&) = delete;
  ScopedCallTimer& operator=(const ScopedCallTimer&) = delete;

  void Append(const char* format, ...) DROMEL_PRINTF(2, 3);
  // The whole line as the destructor writes it, after elapsedMs.
  std::string Line(float elapsedMs) const;

 private:
  std::ostringstream line_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace dromel
