// What the two device managers share: the device enumeration, finding a
// device by id, the selection dialog, and the answer of a method the
// service does not carry out.
#pragma once

#include <memory>
#include <string_view>

#include "Device.h"
#include "Instrumentation.h"

namespace testbed::wia {

// EnumDeviceInfo: WIA_DEVINFO_ENUM_LOCAL, WIA_DEVINFO_ENUM_ALL or 0 (every
// device is local); other flags answer E_INVALIDARG.
HRESULT EnumerateDevices(std::string_view method, LONG flags, IEnumWIA_DEV_INFO** ppIEnum);

// CreateDevice's lookup: E_INVALIDARG without an id,
// WIA_S_NO_DEVICE_AVAILABLE for one no device of the set has.
HRESULT FindDevice(BSTR id, std::shared_ptr<const DeviceModel>* device);

// SelectDeviceDlg and SelectDeviceDlgID of either manager: the id for the
// caller (when it asked for it) and the device chosen.
HRESULT SelectDeviceFor(const char* method, HWND owner, LONG deviceType, LONG flags, BSTR* pbstrDeviceID,
                        std::shared_ptr<const DeviceModel>* device);

// Counts the call; the injected result if any, else E_NOTIMPL.
HRESULT NotCarriedOut(std::string_view method);

// Clears an out pointer on the way to a failure answer, as COM callers expect.
template <typename T>
void ClearOut(T** out) {
  if (out) *out = nullptr;
}

// The arguments a dialog was shown with.
CallArguments DialogArguments(HWND owner, LONG deviceType, LONG flags);

// CreateDevice of either manager: the call counted with its arguments, an
// injected result, else the root item (made by newRoot) of the device with
// that id.
template <typename Root, typename NewRoot>
HRESULT CreateDeviceFor(std::string_view method, CallArguments arguments, BSTR id, Root** root, NewRoot newRoot) {
  if (auto injected = Instrumentation::Instance().Enter(method, std::move(arguments))) {
    ClearOut(root);
    return *injected;
  }
  if (!root) return E_POINTER;
  *root = nullptr;
  std::shared_ptr<const DeviceModel> device;
  if (HRESULT hr = FindDevice(id, &device); FAILED(hr)) return hr;
  *root = newRoot(std::move(device));
  return S_OK;
}

// SelectDeviceDlg of either manager: the chosen device's root item.
template <typename Root, typename NewRoot>
HRESULT SelectDeviceDlgFor(const char* method, HWND owner, LONG deviceType, LONG flags, BSTR* pbstrDeviceID,
                           Root** root, NewRoot newRoot) {
  if (auto injected = Instrumentation::Instance().Enter(method, DialogArguments(owner, deviceType, flags))) {
    ClearOut(root);
    return *injected;
  }
  if (!root) return E_POINTER;
  *root = nullptr;
  std::shared_ptr<const DeviceModel> device;
  if (HRESULT hr = SelectDeviceFor(method, owner, deviceType, flags, pbstrDeviceID, &device); hr != S_OK) return hr;
  *root = newRoot(std::move(device));
  return S_OK;
}

// SelectDeviceDlgID of either manager: the chosen device's id alone.
HRESULT SelectDeviceDlgIDFor(const char* method, HWND owner, LONG deviceType, LONG flags, BSTR* pbstrDeviceID);

}  // namespace testbed::wia
