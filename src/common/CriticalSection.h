// A Windows critical section and the guard that holds it for a scope.
#pragma once

#include "win32.h"

namespace dromel {

class CriticalSection {
 public:
  explicit CriticalSection(DWORD spinCount);
  ~CriticalSection();
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Enter() { EnterCriticalSection(&section_); }
  void Leave() { LeaveCriticalSection(&section_); }

 private:
  CRITICAL_SECTION section_{};
};

class ScopedLock {
 public:
  explicit ScopedLock(CriticalSection& section) : section_(&section) { section_->Enter(); }
  ~ScopedLock() { section_->Leave(); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  CriticalSection* section_;
};

}  // namespace dromel
