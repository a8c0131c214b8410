// A Windows event; the creator chooses manual or automatic reset and the
// initial state. Its waits serve the calling thread's apartment.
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
  // On failure raises the standard runtime error "ResetEvent failed!".
  void Reset();
  // True exactly when the wait ends because the event is signalled;
  // INFINITE (0xFFFFFFFF) waits without limit.
  bool Wait(DWORD milliseconds);

 private:
  HANDLE handle_;
};

}  // namespace dromel
