#include "DeviceManager2.h"

#include "Item2.h"
#include "ManagerMethods.h"

namespace testbed::wia {
namespace {

CallArguments DialogArguments(HWND owner, LONG deviceType, LONG flags) {
  CallArguments arguments;
  arguments.owner = owner;
  arguments.deviceType = deviceType;
  arguments.flags = flags;
  return arguments;
}

IWiaItem2* NewRoot(std::shared_ptr<const DeviceModel> device) {
  std::shared_ptr<DeviceTree> tree = BuildTree(std::move(device));
  ItemNode* root = tree->root.get();
  return new Item2({std::move(tree), root});
}

}  // namespace

STDMETHODIMP DeviceManager2::EnumDeviceInfo(LONG lFlag, IEnumWIA_DEV_INFO** ppIEnum) {
  return EnumerateDevices("IWiaDevMgr2::EnumDeviceInfo", lFlag, ppIEnum);
}

STDMETHODIMP DeviceManager2::CreateDevice(LONG lFlags, BSTR bstrDeviceID, IWiaItem2** ppWiaItemRoot) {
  CallArguments arguments;
  arguments.flags = lFlags;
  if (bstrDeviceID) arguments.text = bstrDeviceID;
  if (auto injected = Instrumentation::Instance().Enter("IWiaDevMgr2::CreateDevice", std::move(arguments))) {
    ClearOut(ppWiaItemRoot);
    return *injected;
  }
  if (!ppWiaItemRoot) return E_POINTER;
  *ppWiaItemRoot = nullptr;
  std::shared_ptr<const DeviceModel> device;
  if (HRESULT hr = FindDevice(bstrDeviceID, &device); FAILED(hr)) return hr;
  *ppWiaItemRoot = NewRoot(std::move(device));
  return S_OK;
}

STDMETHODIMP DeviceManager2::SelectDeviceDlg(HWND hwndParent, LONG lDeviceType, LONG lFlags, BSTR* pbstrDeviceID,
                                            IWiaItem2** ppItemRoot) {
  if (auto injected = Instrumentation::Instance().Enter("IWiaDevMgr2::SelectDeviceDlg",
                                                        DialogArguments(hwndParent, lDeviceType, lFlags))) {
    ClearOut(ppItemRoot);
    return *injected;
  }
  if (!ppItemRoot) return E_POINTER;
  *ppItemRoot = nullptr;
  std::shared_ptr<const DeviceModel> device;
  if (HRESULT hr = SelectDeviceFor("IWiaDevMgr2::SelectDeviceDlg", hwndParent, lDeviceType, lFlags, pbstrDeviceID,
                                   &device);
      hr != S_OK)
    return hr;
  *ppItemRoot = NewRoot(std::move(device));
  return S_OK;
}

STDMETHODIMP DeviceManager2::SelectDeviceDlgID(HWND hwndParent, LONG lDeviceType, LONG lFlags, BSTR* pbstrDeviceID) {
  if (auto injected = Instrumentation::Instance().Enter("IWiaDevMgr2::SelectDeviceDlgID",
                                                        DialogArguments(hwndParent, lDeviceType, lFlags))) {
    ClearOut(pbstrDeviceID);
    return *injected;
  }
  if (!pbstrDeviceID) return E_POINTER;
  std::shared_ptr<const DeviceModel> device;
  return SelectDeviceFor("IWiaDevMgr2::SelectDeviceDlgID", hwndParent, lDeviceType, lFlags, pbstrDeviceID, &device);
}

STDMETHODIMP DeviceManager2::RegisterEventCallbackInterface(LONG, BSTR, const GUID*, IWiaEventCallback*,
                                                            IUnknown** pEventObject) {
  ClearOut(pEventObject);
  return NotCarriedOut("IWiaDevMgr2::RegisterEventCallbackInterface");
}

STDMETHODIMP DeviceManager2::RegisterEventCallbackProgram(LONG, BSTR, const GUID*, BSTR, BSTR, BSTR, BSTR, BSTR) {
  return NotCarriedOut("IWiaDevMgr2::RegisterEventCallbackProgram");
}

STDMETHODIMP DeviceManager2::RegisterEventCallbackCLSID(LONG, BSTR, const GUID*, const GUID*, BSTR, BSTR, BSTR) {
  return NotCarriedOut("IWiaDevMgr2::RegisterEventCallbackCLSID");
}

// Transfers files: not carried out (E_NOTIMPL) unless a fault is injected.
STDMETHODIMP DeviceManager2::GetImageDlg(LONG lFlags, BSTR, HWND hwndParent, BSTR, BSTR, LONG* plNumFiles,
                                         BSTR** ppbstrFilePaths, IWiaItem2** ppItem) {
  if (plNumFiles) *plNumFiles = 0;
  ClearOut(ppbstrFilePaths);
  ClearOut(ppItem);
  if (auto injected = Instrumentation::Instance().Enter("IWiaDevMgr2::GetImageDlg",
                                                        DialogArguments(hwndParent, 0, lFlags)))
    return *injected;
  return E_NOTIMPL;
}

}  // namespace testbed::wia
