// One host-bound request waiting in a callback proxy's queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "win32.h"

namespace dromel {

struct QueuedCallback {
  static constexpr ULONG kOrdinary = 0;
  // The data callback's termination request, the transfer callback's
  // end-of-stream request, and (with an empty request) the stop item.
  static constexpr ULONG kEnd = 0xFFFFFFFF;
  static constexpr ULONG kEndOfTransfer = 0xFFFFFFFE;

  ULONG flag = kOrdinary;
  ULONG remoteId = 0;
  std::vector<std::uint8_t> request;  // a real request is never empty
  ULONG tag = 0;

  static QueuedCallback Stop() { return {kEnd, 0, {}, 0}; }
  bool IsStop() const { return flag == kEnd && request.empty(); }
};

// Room enough for the records a queued request carries before its bytes
// (the method, a few 4-byte values or a transfer record, the array's count),
// so that one reservation holds the whole request.
inline constexpr std::size_t kRequestRecordsBytes = 64;

// A proxy's queue holds at most this many requests; a further callback
// waits until the sending thread has taken one.
inline constexpr std::uint32_t kCallbackQueueCapacity = 64;

}  // namespace dromel
