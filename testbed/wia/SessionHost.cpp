/*
 * Lets processes take turns through a named mutex and gets Wine's own service out of the way.
 * SessionLock keeps the outcome of its wait in result_, which its destructor reads to decide
 * whether there is ownership to give up. StopWineWiaService works apart from the lock and reports
 * no failure to its caller.
 */
#include "SessionHost.h"

#ifdef _WIN32
#include <winsvc.h>

#include <chrono>
#include <thread>

namespace testbed::wia {
namespace {

bool RunningUnderWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  // Wine's ntdll exports this function and Windows' own does not.
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// Owns a service-control handle.
class ServiceHandle {
 public:
  explicit ServiceHandle(SC_HANDLE handle) : handle_(handle) {}
  ~ServiceHandle() {
    if (handle_) CloseServiceHandle(handle_);
  }
  ServiceHandle(const ServiceHandle&) = delete;
  ServiceHandle& operator=(const ServiceHandle&) = delete;
  SC_HANDLE get() const { return handle_; }

 private:
  SC_HANDLE handle_;
};

}  // namespace

SessionLock::SessionLock() {
  // FALSE creates the mutex unowned, so ownership comes from the wait below, whether this process
  // created the mutex or opened an existing one.
  mutex_ = CreateMutexW(nullptr, FALSE, L"Local\\QorWiaTestbedService");
  if (!mutex_) {
    result_ = HRESULT_FROM_WIN32(GetLastError());
    return;
  }
  // Abandoned: the process that held it ended without revoking, and its
  // registrations went with it.
  const DWORD wait = WaitForSingleObject(mutex_, INFINITE);
  result_ = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED ? S_OK : HRESULT_FROM_WIN32(GetLastError());
}

SessionLock::~SessionLock() {
  if (!mutex_) return;
  // A thread whose wait failed does not own the mutex and has just the handle to close.
  if (SUCCEEDED(result_)) ReleaseMutex(mutex_);
  CloseHandle(mutex_);
}

void StopWineWiaService() {
  if (!RunningUnderWine()) return;
  ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager.get()) return;
  ServiceHandle wia(OpenServiceW(manager.get(), L"stisvc", SERVICE_STOP | SERVICE_QUERY_STATUS));
  if (!wia.get()) return;
  SERVICE_STATUS status{};
  if (!QueryServiceStatus(wia.get(), &status) || status.dwCurrentState == SERVICE_STOPPED) return;
  ControlService(wia.get(), SERVICE_CONTROL_STOP, &status);
  // Its class registration goes when it has stopped; a few seconds at most.
  for (int wait = 0; wait < 100 && status.dwCurrentState != SERVICE_STOPPED; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!QueryServiceStatus(wia.get(), &status)) break;
  }
}

}  // namespace testbed::wia
#endif
