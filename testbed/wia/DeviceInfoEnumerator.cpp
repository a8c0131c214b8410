/*
 * Answers the IEnumWIA_DEV_INFO calls for an enumeration that yields no elements. No position is
 * kept, so Reset has nothing to rewind and Clone copies no state. Instrumentation is asked first
 * in each method, so an injected result comes back before arguments are checked or outputs
 * written.
 */
#include "DeviceInfoEnumerator.h"

namespace testbed::wia {

STDMETHODIMP DeviceInfoEnumerator::Next(ULONG celt, IWiaPropertyStorage** rgelt, ULONG* pceltFetched) {
  if (auto injected = Instrumentation::Instance().Enter("IEnumWIA_DEV_INFO::Next")) return *injected;
  // Cleared ahead of the checks below, so a caller refused with E_POINTER still reads a count of
  // 0.
  if (pceltFetched) *pceltFetched = 0;
  if (celt == 0) return S_OK;
  if (!rgelt) return E_POINTER;
  // As for any enumerator: asked for more than one, the caller must take the count.
  if (celt > 1 && !pceltFetched) return E_INVALIDARG;
  // Next(1) delivers 0 of 1, hence S_FALSE; rgelt is left unwritten.
  return S_FALSE;
}

STDMETHODIMP DeviceInfoEnumerator::Skip(ULONG celt) {
  if (auto injected = Instrumentation::Instance().Enter("IEnumWIA_DEV_INFO::Skip")) return *injected;
  // Skip(0) moves nowhere and succeeds; Skip(1) already passes the end.
  return celt == 0 ? S_OK : S_FALSE;
}

STDMETHODIMP DeviceInfoEnumerator::Reset() {
  if (auto injected = Instrumentation::Instance().Enter("IEnumWIA_DEV_INFO::Reset")) return *injected;
  return S_OK;
}

STDMETHODIMP DeviceInfoEnumerator::Clone(IEnumWIA_DEV_INFO** ppIEnum) {
  if (auto injected = Instrumentation::Instance().Enter("IEnumWIA_DEV_INFO::Clone")) return *injected;
  if (!ppIEnum) return E_POINTER;
  *ppIEnum = new DeviceInfoEnumerator;
  return S_OK;
}

STDMETHODIMP DeviceInfoEnumerator::GetCount(ULONG* celt) {
  if (auto injected = Instrumentation::Instance().Enter("IEnumWIA_DEV_INFO::GetCount")) return *injected;
  if (!celt) return E_POINTER;
  *celt = 0;
  return S_OK;
}

}  // namespace testbed::wia
