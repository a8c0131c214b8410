// Critical sections, events and waits.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include <unistd.h>

#include "handles.h"
#include "qor/session.h"
#include "win32.h"

namespace {

// Builds critical sections, events, sleeping and thread ids on the C++ standard library. A
// critical section is a recursive mutex constructed inside the caller's own structure, so it must
// be initialized before it is entered and deleted after its last use. Events live in the handle
// table instead: each call looks the handle up as an EventObject and sets the last error if that
// fails. Two atomics let other code make event creation fail or watch calls to Sleep.
static_assert(sizeof(std::recursive_mutex) <= sizeof(CRITICAL_SECTION::opaque));
static_assert(alignof(std::recursive_mutex) <= alignof(CRITICAL_SECTION));

std::recursive_mutex* MutexOf(LPCRITICAL_SECTION cs) {
  // The mutex was placed into raw bytes, so launder is needed to reach the object living there.
  return std::launder(reinterpret_cast<std::recursive_mutex*>(cs->opaque));
}

class EventObject final : public qorplat::KernelObject {
 public:
  EventObject(bool manual, bool initial) : manual_(manual), signalled_(initial) {}

  void Set() {
    {
      std::lock_guard lock(mutex_);
      signalled_ = true;
    }
    if (manual_)
      cv_.notify_all();
    else
      cv_.notify_one();
  }
  void Reset() {
    std::lock_guard lock(mutex_);
    signalled_ = false;
  }
  // A wait of 0 ms just tests the state. The predicate is checked under the mutex, so a spurious
  // wakeup does not end the wait.
  bool Wait(DWORD ms) {
    std::unique_lock lock(mutex_);
    auto ready = [this] { return signalled_; };
    if (ms == INFINITE)
      cv_.wait(lock, ready);
    else if (!cv_.wait_for(lock, std::chrono::milliseconds(ms), ready))
      return false;
    // An auto-reset event is consumed by the wait that sees it, so two Sets before one wait
    // release only that one wait.
    if (!manual_) signalled_ = false;
    return true;
  }

 private:
  const bool manual_;
  bool signalled_;
  std::mutex mutex_;
  std::condition_variable cv_;
};

std::atomic<unsigned> g_failCreateEvents{0};

// A failed exchange reloads n, so racing callers each take a separate count and it never drops
// below zero. With a count of 2, two calls return true and the third false.
bool TakeInjectedFailure(std::atomic<unsigned>& counter) {
  unsigned n = counter.load();
  while (n > 0)
    if (counter.compare_exchange_weak(n, n - 1)) return true;
  return false;
}

}  // namespace

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD) {
  new (cs->opaque) std::recursive_mutex;
  return TRUE;
}
void InitializeCriticalSection(LPCRITICAL_SECTION cs) { InitializeCriticalSectionAndSpinCount(cs, 0); }
void DeleteCriticalSection(LPCRITICAL_SECTION cs) { MutexOf(cs)->~recursive_mutex(); }
void EnterCriticalSection(LPCRITICAL_SECTION cs) { MutexOf(cs)->lock(); }
void LeaveCriticalSection(LPCRITICAL_SECTION cs) { MutexOf(cs)->unlock(); }

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR) {
  if (TakeInjectedFailure(g_failCreateEvents)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return qorplat::AddHandle(std::make_unique<EventObject>(manualReset != FALSE, initialState != FALSE));
}

BOOL SetEvent(HANDLE event) {
  auto e = qorplat::FindHandleAs<EventObject>(event);
  if (!e) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  e->Set();
  return TRUE;
}

BOOL ResetEvent(HANDLE event) {
  auto e = qorplat::FindHandleAs<EventObject>(event);
  if (!e) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  e->Reset();
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  auto e = qorplat::FindHandleAs<EventObject>(handle);
  if (!e) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return e->Wait(milliseconds) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

BOOL CloseHandle(HANDLE handle) {
  if (!qorplat::RemoveHandle(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

namespace {
std::atomic<qorplat::QorSleepObserver> g_sleepObserver{nullptr};
}

void Sleep(DWORD milliseconds) {
  if (auto observer = g_sleepObserver.load()) observer(milliseconds);
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

DWORD GetCurrentThreadId() {
  static std::atomic<DWORD> next{1000};
  // Drawn at a thread's first call and then kept: the first thread to ask gets 1000, the next
  // 1004.
  thread_local DWORD id = next.fetch_add(4);
  return id;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)); }

BOOL GetProcessHandleCount(HANDLE process, LPDWORD count) {
  // Only the pseudo handle -1 is accepted; it is not an entry in the handle table.
  if (process != GetCurrentProcess()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!count) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *count = static_cast<DWORD>(qorplat::HandleCount());
  return TRUE;
}

namespace qorplat {
void QorFailNextCreateEvents(unsigned count) { g_failCreateEvents.store(count); }
void QorSetSleepObserver(QorSleepObserver observer) { g_sleepObserver.store(observer); }
}  // namespace qorplat
