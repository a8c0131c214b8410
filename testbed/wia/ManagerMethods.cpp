/*
 * Holds the steps the device managers share, plus the standard answer for unsupported methods.
 * Entry points record the call and honour an injected result before they touch the configured
 * devices or show a dialog. FindDevice and SelectDeviceFor do no recording themselves, so their
 * callers must call Enter first.
 */
#include "ManagerMethods.h"

#include "Configuration.h"
#include "DeviceInfoEnumerator.h"
#include "Dialogs.h"
#include "Instrumentation.h"

namespace testbed::wia {

HRESULT EnumerateDevices(std::string_view method, LONG flags, IEnumWIA_DEV_INFO** ppIEnum) {
  CallArguments arguments;
  arguments.flags = flags;
  if (auto injected = Instrumentation::Instance().Enter(method, std::move(arguments))) {
    ClearOut(ppIEnum);
    return *injected;
  }
  if (!ppIEnum) return E_POINTER;
  *ppIEnum = nullptr;
  // Both known bits may be set together or left out; one unknown bit is enough to refuse the call.
  if (flags & ~(WIA_DEVINFO_ENUM_LOCAL | WIA_DEVINFO_ENUM_ALL)) return E_INVALIDARG;
  *ppIEnum = new DeviceInfoEnumerator(Configuration::Instance().CurrentDevices());
  return S_OK;
}

HRESULT FindDevice(BSTR id, std::shared_ptr<const DeviceModel>* device) {
  // A null BSTR stands for an empty string by convention, so both forms are refused alike.
  if (!id || !*id) return E_INVALIDARG;
  for (const auto& candidate : *Configuration::Instance().CurrentDevices()) {
    if (candidate->id == id) {
      *device = candidate;
      return S_OK;
    }
  }
  // Despite the S in its name, this is a failure code in the WIA headers, so the FAILED test in
  // CreateDeviceFor stops on it.
  return WIA_S_NO_DEVICE_AVAILABLE;
}

HRESULT SelectDeviceFor(const char* method, HWND owner, LONG deviceType, LONG flags, BSTR* pbstrDeviceID,
                        std::shared_ptr<const DeviceModel>* device) {
  if (pbstrDeviceID) *pbstrDeviceID = nullptr;
  // The id was nulled first, so it stays null on each path that chooses no device. Only S_OK lets
  // the code below read *device.
  if (HRESULT hr = SelectDevice(method, owner, deviceType, flags, device); hr != S_OK) return hr;
  if (pbstrDeviceID) {
    *pbstrDeviceID = SysAllocStringLen((*device)->id.data(), static_cast<UINT>((*device)->id.size()));
    if (!*pbstrDeviceID) return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT NotCarriedOut(std::string_view method) {
  if (auto injected = Instrumentation::Instance().Enter(method)) return *injected;
  return E_NOTIMPL;
}

CallArguments DialogArguments(HWND owner, LONG deviceType, LONG flags) {
  CallArguments arguments;
  arguments.owner = owner;
  arguments.deviceType = deviceType;
  arguments.flags = flags;
  return arguments;
}

HRESULT SelectDeviceDlgIDFor(const char* method, HWND owner, LONG deviceType, LONG flags, BSTR* pbstrDeviceID) {
  if (auto injected = Instrumentation::Instance().Enter(method, DialogArguments(owner, deviceType, flags))) {
    ClearOut(pbstrDeviceID);
    return *injected;
  }
  // Here the id is the sole result and is required, while SelectDeviceFor accepts null for callers
  // that want only the device.
  if (!pbstrDeviceID) return E_POINTER;
  std::shared_ptr<const DeviceModel> device;
  return SelectDeviceFor(method, owner, deviceType, flags, pbstrDeviceID, &device);
}

}  // namespace testbed::wia
