// Adds the duration of one protocol operation to its developer trace line.
// The line is formatted only while the developer trace listens when the
// timer starts: every call of the protocol makes one, and a line nobody
// reads must not cost the call its formatting.
#pragma once

#include <chrono>
#include <string>

#include "common/AlwaysOnLog.h"

namespace dromel {

class ScopedCallTimer {
 public:
  explicit ScopedCallTimer(const char* format, ...) DROMEL_PRINTF(2, 3);
  ~ScopedCallTimer();
  ScopedCallTimer(const ScopedCallTimer&) = delete;
  ScopedCallTimer& operator=(const ScopedCallTimer&) = delete;

  void Append(const char* format, ...) DROMEL_PRINTF(2, 3);
  // The whole line as the destructor writes it, after elapsedMs; without
  // a listener only the duration's part.
  std::string Line(float elapsedMs) const;

 private:
  bool listened_;
  std::string line_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace dromel
