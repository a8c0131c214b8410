// Calls and dialogs a test keeps open: a held call waits where it stands
// until the test lets it go, oldest first, so that a test can act while a
// WIA method or a dialog is in progress. No hold lasts for ever: one that
// outlives its bound ends by itself and is counted, which a test checks.
// One per module, never destroyed, like the instrumentation.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace testbed::wia {

class Holds {
 public:
  static Holds& Instance();

  // The next `times` calls at the point are held (0 disarms it).
  void Arm(std::string_view point, int times);
  // Whether this call at the point is to be held, consuming one of its times.
  bool Take(std::string_view point);

  // A place in the line of held calls, taken in the order they came.
  using Ticket = std::shared_ptr<bool>;  // true once released
  Ticket Enter();
  enum class End { Released, Gone, Expired };
  // Waits until the ticket is released, `gone` says what is held went away
  // (asked every few milliseconds; may be empty) or the bound passes.
  End Wait(const Ticket& ticket, const std::function<bool()>& gone);

  // Lets the oldest `count` waiting go; a negative count lets all go.
  void Release(int count);
  std::size_t Waiting() const;
  bool WaitUntilWaiting(std::size_t count, std::chrono::milliseconds bound) const;
  long Expired() const;
  // Lets every waiting call go, disarms every point and clears the count.
  void Reset();

 private:
  void Leave(const Ticket& ticket);

  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::map<std::string, int, std::less<>> armed_;
  std::deque<Ticket> waiting_;
  long expired_ = 0;
};

}  // namespace testbed::wia
