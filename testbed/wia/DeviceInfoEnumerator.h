// The device enumeration that EnumDeviceInfo hands out: one
// device-information storage per device of the set as it was when the
// enumeration was made.
#pragma once

#include "Enumerator.h"
#include "PropertyStorage.h"

namespace testbed::wia {

struct DeviceInfoTraits {
  using Interface = IEnumWIA_DEV_INFO;
  using Element = std::shared_ptr<const DeviceModel>;
  using Out = IWiaPropertyStorage*;
  static constexpr const char* kName = "IEnumWIA_DEV_INFO";
  static constexpr ObjectKind kKind = ObjectKind::DeviceInfoEnumerator;
  static HRESULT Copy(const Element& from, Out* to) {
    *to = new DeviceInfoStorage(*from);
    return S_OK;
  }
  static void Release(Out* element) { ReleaseInterface(element); }
};

using DeviceInfoEnumerator = Enumerator<DeviceInfoTraits>;

}  // namespace testbed::wia
