#include "DeviceManager.h"

#include "Item.h"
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

IWiaItem* NewRoot(std::shared_ptr<const DeviceModel> device) {
  std::shared_ptr<DeviceTree> tree = BuildTree(std::move(device));
  ItemNode* root = tree->root.get();
  return new Item({std::move(tree), root});
}

}  // namespace

STDMETHODIMP DeviceManager::EnumDeviceInfo(LONG lFlag, IEnumWIA_DEV_INFO** ppIEnum) {
  return EnumerateDevices("IWiaDevMgr::EnumDeviceInfo", lFlag, ppIEnum);
}

STDMETHODIMP DeviceManager::CreateDevice(BSTR bstrDeviceID, IWiaItem** ppWiaItemRoot) {
  CallArguments arguments;
  if (bstrDeviceID) arguments.text = bstrDeviceID;
  if (auto injected = Instrumentation::Instance().Enter("IWiaDevMgr::CreateDevice", std::move(arguments))) {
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

STDMETHODIMP DeviceManager::SelectDeviceDlg(HWND hwndParent, LONG lDeviceType, LONG lFlags, BSTR* pbstrDeviceID,
                                            IWiaItem** ppItemRoot) {
  if (auto injected = Instrumentation::Instance().Enter("IWiaDevMgr::SelectDeviceDlg",
                                                        DialogArguments(hwndParent, lDeviceType, lFlags))) {
    ClearOut(ppItemRoot);
    return *injected;
  }
  if (!ppItemRoot) return E_POINTER;
  *ppItemRoot = nullptr;
  std::shared_ptr<const DeviceModel> device;
  if (HRESULT hr = SelectDeviceFor("IWiaDevMgr::SelectDeviceDlg", hwndParent, lDeviceType, lFlags, pbstrDeviceID,
                                   &device);
      hr != S_OK)
    return hr;
  *ppItemRoot = NewRoot(std::move(device));
  return S_OK;
}

STDMETHODIMP DeviceManager::SelectDeviceDlgID(HWND hwndParent, LONG lDeviceType, LONG lFlags, BSTR* pbstrDeviceID) {
  if (auto injected = Instrumentation::Instance().Enter("IWiaDevMgr::SelectDeviceDlgID",
                                                        DialogArguments(hwndParent, lDeviceType, lFlags))) {
    ClearOut(pbstrDeviceID);
    return *injected;
  }
  if (!pbstrDeviceID) return E_POINTER;
  std::shared_ptr<const DeviceModel> device;
  return SelectDeviceFor("IWiaDevMgr::SelectDeviceDlgID", hwndParent, lDeviceType, lFlags, pbstrDeviceID, &device);
}

STDMETHODIMP DeviceManager::GetImageDlg(HWND, LONG, LONG, LONG, IWiaItem*, BSTR, GUID*) {
  return NotCarriedOut("IWiaDevMgr::GetImageDlg");
}

STDMETHODIMP DeviceManager::RegisterEventCallbackProgram(LONG, BSTR, const GUID*, BSTR, BSTR, BSTR, BSTR) {
  return NotCarriedOut("IWiaDevMgr::RegisterEventCallbackProgram");
}

STDMETHODIMP DeviceManager::RegisterEventCallbackInterface(LONG, BSTR, const GUID*, IWiaEventCallback*,
                                                           IUnknown** pEventObject) {
  ClearOut(pEventObject);
  return NotCarriedOut("IWiaDevMgr::RegisterEventCallbackInterface");
}

STDMETHODIMP DeviceManager::RegisterEventCallbackCLSID(LONG, BSTR, const GUID*, const GUID*, BSTR, BSTR, BSTR) {
  return NotCarriedOut("IWiaDevMgr::RegisterEventCallbackCLSID");
}

STDMETHODIMP DeviceManager::AddDeviceDlg(HWND, LONG) { return NotCarriedOut("IWiaDevMgr::AddDeviceDlg"); }

}  // namespace testbed::wia
