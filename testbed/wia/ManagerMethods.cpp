#include "ManagerMethods.h"

#include "DeviceInfoEnumerator.h"
#include "Instrumentation.h"

namespace testbed::wia {

HRESULT EnumerateNoDevices(std::string_view method, IEnumWIA_DEV_INFO** ppIEnum) {
  if (auto injected = Instrumentation::Instance().Enter(method)) {
    ClearOut(ppIEnum);
    return *injected;
  }
  if (!ppIEnum) return E_POINTER;
  *ppIEnum = new DeviceInfoEnumerator;
  return S_OK;
}

HRESULT NotCarriedOut(std::string_view method) {
  if (auto injected = Instrumentation::Instance().Enter(method)) return *injected;
  return E_NOTIMPL;
}

}  // namespace testbed::wia
