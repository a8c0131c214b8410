// The driver's answer to a request that found both request queues inside
// dispatches (one still finishing the call it has just answered), and the
// host's way with it: send the request again.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

namespace testbed {

// RPC_E_SERVERCALL_RETRYLATER.
inline constexpr std::uint32_t kRetryLater = 0x8001010A;
inline constexpr int kRetryAttempts = 100;

// Sends through `send` (which answers the sequence it sent) and waits
// through `wait` (which answers the optional reply) until the answer is not
// retry-later, at most kRetryAttempts times. The pause starts short and
// doubles up to a millisecond: the usual cause, a queue still leaving the
// call it has just answered, passes in microseconds, while a dialog holding
// both queues may take the whole of the attempts.
template <class Send, class Wait>
auto UntilTaken(Send&& send, Wait&& wait) {
  auto reply = wait(send());
  auto pause = std::chrono::microseconds(50);
  for (int attempt = 1; reply && reply->status == kRetryLater && attempt < kRetryAttempts; ++attempt) {
    std::this_thread::sleep_for(pause);
    pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(1));
    reply = wait(send());
  }
  return reply;
}

}  // namespace testbed
