/*
 * Maps each served CLSID to a function that makes its object, and turns a CreateInstance call into
 * a new object. FindServedClass gives the entry a ClassFactory can be built on; the factory keeps
 * a reference to it, which stays valid because the table is static.
 */
#include "ClassFactory.h"

#include "DeviceManager.h"
#include "DeviceManager2.h"
#include "Instrumentation.h"

namespace testbed::wia {
namespace {

template <typename Object, typename Interface>
IUnknown* Make() {
  return static_cast<Interface*>(new Object);
}

const ServedClass kServedClasses[] = {
    {&CLSID_WiaDevMgr, "WiaDevMgr::CreateInstance", &Make<DeviceManager, IWiaDevMgr>},
    {&CLSID_WiaDevMgr2, "WiaDevMgr2::CreateInstance", &Make<DeviceManager2, IWiaDevMgr2>},
};

}  // namespace

std::span<const ServedClass> ServedClasses() { return kServedClasses; }

const ServedClass* FindServedClass(REFCLSID clsid) {
  for (const auto& served : kServedClasses)
    if (IsEqualCLSID(*served.clsid, clsid)) return &served;
  return nullptr;
}

STDMETHODIMP ClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (auto injected = Instrumentation::Instance().Enter(served_.creationPoint)) return *injected;
  if (outer) return CLASS_E_NOAGGREGATION;
  IUnknown* created = served_.create();
  // QueryInterface takes its own reference, so the count goes 1, 2, 1 on success. When the
  // interface is not offered, Release takes it from 1 to 0 and the object is deleted.
  const HRESULT hr = created->QueryInterface(riid, object);
  created->Release();
  return hr;
}

// Nothing to keep loaded: the service lives as long as its module.
STDMETHODIMP ClassFactory::LockServer(BOOL) { return S_OK; }

}  // namespace testbed::wia
