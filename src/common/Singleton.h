// One process-wide instance per long-lived component, built on first request
// under the class's own lock and never destroyed: its threads run until the
// process ends, so nothing may tear it down under them.
#pragma once

#include "common/CriticalSection.h"

namespace dromel {

template <class T>
class Singleton {
 public:
  static T* GetInstance() {
    ScopedLock guard(lock_);
    if (!instance_) instance_ = new T();  // a throwing constructor leaves the pointer null
    return instance_;
  }

 protected:
  Singleton() = default;

 private:
  // Defined for each T among the driver's static objects, whose order of
  // construction is fixed in one translation unit.
  static CriticalSection lock_;
  static T* instance_;
};

template <class T>
T* Singleton<T>::instance_ = nullptr;

}  // namespace dromel
