// The device enumeration that EnumDeviceInfo hands out. No devices are
// attached yet, so it is empty: Next finds nothing and GetCount answers 0.
#pragma once

#include "ComObject.h"
#include "Instrumentation.h"

namespace testbed::wia {

class DeviceInfoEnumerator final : public ComObject<DeviceInfoEnumerator, IEnumWIA_DEV_INFO> {
 public:
  STDMETHODIMP Next(ULONG celt, IWiaPropertyStorage** rgelt, ULONG* pceltFetched) override;
  STDMETHODIMP Skip(ULONG celt) override;
  STDMETHODIMP Reset() override;
  STDMETHODIMP Clone(IEnumWIA_DEV_INFO** ppIEnum) override;
  STDMETHODIMP GetCount(ULONG* celt) override;

 private:
  LiveCount live_{ObjectKind::DeviceInfoEnumerator};
};

}  // namespace testbed::wia
