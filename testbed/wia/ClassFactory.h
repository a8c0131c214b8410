// The classes the service serves and the class object of each.
#pragma once

#include <span>
#include <string_view>

#include "ComObject.h"

namespace testbed::wia {

struct ServedClass {
  const CLSID* clsid;
  // The instrumentation point of a creation request, "WiaDevMgr::CreateInstance".
  std::string_view creationPoint;
  // A new object with one reference, owned by the caller.
  IUnknown* (*create)();
};

// CLSID_WiaDevMgr and CLSID_WiaDevMgr2.
std::span<const ServedClass> ServedClasses();
// One of them; null for any other class.
const ServedClass* FindServedClass(REFCLSID clsid);

class ClassFactory final : public ComObject<ClassFactory, IClassFactory> {
 public:
  explicit ClassFactory(const ServedClass& served) : served_(served) {}

  // Counts the request; an injected fault answers instead of a new object.
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
  STDMETHODIMP LockServer(BOOL lock) override;

 private:
  const ServedClass& served_;
};

}  // namespace testbed::wia
