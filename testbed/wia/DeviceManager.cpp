#include "DeviceManager.h"

#include "ManagerMethods.h"

namespace testbed::wia {

STDMETHODIMP DeviceManager::EnumDeviceInfo(LONG, IEnumWIA_DEV_INFO** ppIEnum) {
  return EnumerateNoDevices("IWiaDevMgr::EnumDeviceInfo", ppIEnum);
}

STDMETHODIMP DeviceManager::CreateDevice(BSTR, IWiaItem** ppWiaItemRoot) {
  ClearOut(ppWiaItemRoot);
  return NotCarriedOut("IWiaDevMgr::CreateDevice");
}

STDMETHODIMP DeviceManager::SelectDeviceDlg(HWND, LONG, LONG, BSTR*, IWiaItem** ppItemRoot) {
  ClearOut(ppItemRoot);
  return NotCarriedOut("IWiaDevMgr::SelectDeviceDlg");
}

STDMETHODIMP DeviceManager::SelectDeviceDlgID(HWND, LONG, LONG, BSTR*) {
  return NotCarriedOut("IWiaDevMgr::SelectDeviceDlgID");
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
