// Kernel objects behind HANDLE values: a registry of live objects so that a
// stale or foreign handle is refused instead of followed.
#pragma once

#include <cstddef>
#include <memory>

#include "win32.h"

namespace qorplat {

class KernelObject {
 public:
  virtual ~KernelObject() = default;
};

HANDLE AddHandle(std::unique_ptr<KernelObject> object);
// The object stays alive while the caller holds the returned pointer, even
// when another thread closes the handle meanwhile.
std::shared_ptr<KernelObject> FindHandle(HANDLE handle);
bool RemoveHandle(HANDLE handle);
// The handles open now, of every kind.
std::size_t HandleCount();

template <class T>
std::shared_ptr<T> FindHandleAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(FindHandle(handle));
}

}  // namespace qorplat
