// Windows COM serves a local-server class to the whole session, not only to
// the process that registered it: whichever registration came first
// answers every process. Two things must therefore hold while the service
// has its classes registered there.
//
// - No other process serves them at the same time: its objects hand out
//   pointers that are only valid in that process. The service holds a
//   session-wide lock from before it registers until it has revoked, so
//   processes that run it (tests run in parallel under one Wine server) take
//   turns. A process must not ask for the managers while it does not run
//   the service itself: another process's service could answer. To see
//   creation fail, run the service and inject the failure instead.
// - Wine's own WIA service, which answers E_NOTIMPL to everything, is not
//   running: started on demand by any request for CLSID_WiaDevMgr that came
//   while no service was registered, it would otherwise keep answering in
//   the testbed's place.
#pragma once

#ifdef _WIN32
#include "win32.h"

namespace testbed::wia {

// The right to register the service's classes in this session, waited for
// as long as another process holds it. Belongs to the thread that made it,
// which must also end it.
class SessionLock {
 public:
  SessionLock();
  ~SessionLock();
  SessionLock(const SessionLock&) = delete;
  SessionLock& operator=(const SessionLock&) = delete;
  // The wait's failure, S_OK once held.
  HRESULT Result() const { return result_; }

 private:
  HANDLE mutex_ = nullptr;
  HRESULT result_ = E_FAIL;
};

// Stops Wine's WIA service when it runs; nothing outside Wine.
void StopWineWiaService();

}  // namespace testbed::wia
#endif
