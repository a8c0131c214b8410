// Static storage for an object that must outlive every thread that may still
// wait on it at process exit: it is built in place and never destroyed.
#pragma once

#include <new>
#include <utility>

namespace dromel {

template <class T>
class NeverDestroyed {
 public:
  template <class... Args>
  explicit NeverDestroyed(Args&&... args) {
    new (storage_) T(std::forward<Args>(args)...);
  }
  NeverDestroyed(const NeverDestroyed&) = delete;
  NeverDestroyed& operator=(const NeverDestroyed&) = delete;

  T& Get() { return *std::launder(reinterpret_cast<T*>(storage_)); }
  T* operator->() { return &Get(); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace dromel
