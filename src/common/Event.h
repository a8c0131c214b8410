// A Windows event; the creator chooses manual or automatic reset and the
// initial state.
#pragma once

#include "win32.h"

namespace dromel {

class Event {
 public:
  Event(bool manualReset, bool initiallySignalled);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  // True exactly when the wait ends because the event is signalled;
  // INFINITE (0xFFFFFFFF) waits without limit.
  bool Wait(DWORD milliseconds);

 private:
  HANDLE handle_;
};

}  // namespace dromel
