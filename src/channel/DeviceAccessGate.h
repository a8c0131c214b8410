// Where a create waits for the engine's device-access value. Both request
// workers may wait at once, and an answer may come at any moment: before a
// create has asked, while it asks, or after it waits.
//
// Creates that join between two wake-ups form one round; a wake-up ends the
// round it finds, with the value as it stands then, and a create that joins
// afterwards starts the next round. No create can take, or discard, the
// wake-up of another, whenever it joins or begins to wait.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "win32.h"

namespace dromel {

inline constexpr ULONG kAccessUnknown = 0x7FFFFFFF;
inline constexpr ULONG kAccessBlocked = 0x00800000;

class DeviceAccessGate {
 public:
  struct Round;
  using Ticket = std::shared_ptr<Round>;

  // The gate reads the value that its waker stores before each wake-up.
  explicit DeviceAccessGate(const std::atomic<ULONG>& value) : value_(value) {}
  DeviceAccessGate(const DeviceAccessGate&) = delete;
  DeviceAccessGate& operator=(const DeviceAccessGate&) = delete;

  // Joins the current round, before the create asks the engine; null when
  // the value is known already, so there is nothing to wait for. A value
  // stored before a wake-up takes the gate's lock is seen here, and a later
  // wake-up finds this create in its round.
  Ticket Join();
  // Waits until the ticket's round has been ended and answers the value that
  // its wake-up found (still unknown when the wake-up brought none).
  ULONG Wait(const Ticket& ticket);
  // Ends the current round. Store the value first.
  void Wake();

 private:
  const std::atomic<ULONG>& value_;
  std::mutex lock_;
  Ticket current_;  // null while nobody waits
};

}  // namespace dromel
