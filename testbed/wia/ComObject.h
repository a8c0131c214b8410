// Reference counting and QueryInterface for the service's objects: a
// thread-safe count, a table of the interfaces the object offers (the
// first also answers IUnknown) and, on Windows, IMarshal (InprocMarshal.h).
#pragma once

#include <atomic>

#include "InprocMarshal.h"
#include "InterfaceIds.h"

namespace testbed::wia {

#ifdef _WIN32
using MarshalBase = InprocMarshal;
#else
class MarshalBase {};
#endif

// Derived is final and made with new; its last release deletes it.
template <typename Derived, typename First, typename... Rest>
class ComObject : public First, public Rest..., public MarshalBase {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = Find(riid);
    if (!*object) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete static_cast<Derived*>(this);
    return left;
  }

 protected:
  ComObject() = default;
  ~ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

 private:
  void* Find(REFIID riid) {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IidOf<First>())) return static_cast<First*>(this);
    void* found = nullptr;
    (void)((found = Match<Rest>(riid)) || ...);
#ifdef _WIN32
    if (!found && IsEqualIID(riid, IID_IMarshal) && this->CanMarshal()) found = static_cast<IMarshal*>(this);
#endif
    return found;
  }

  template <typename Interface>
  void* Match(REFIID riid) {
    return IsEqualIID(riid, IidOf<Interface>()) ? static_cast<Interface*>(this) : nullptr;
  }

  std::atomic<ULONG> refs_{1};
};

}  // namespace testbed::wia
