#include "DeviceManager2.h"

#include "ManagerMethods.h"

namespace testbed::wia {

STDMETHODIMP DeviceManager2::EnumDeviceInfo(LONG, IEnumWIA_DEV_INFO** ppIEnum) {
  return EnumerateNoDevices("IWiaDevMgr2::EnumDeviceInfo", ppIEnum);
}

STDMETHODIMP DeviceManager2::CreateDevice(LONG, BSTR, IWiaItem2** ppWiaItem2Root) {
  ClearOut(ppWiaItem2Root);
  return NotCarriedOut("IWiaDevMgr2::CreateDevice");
}

STDMETHODIMP DeviceManager2::SelectDeviceDlg(HWND, LONG, LONG, BSTR*, IWiaItem2** ppItemRoot) {
  ClearOut(ppItemRoot);
  return NotCarriedOut("IWiaDevMgr2::SelectDeviceDlg");
}

STDMETHODIMP DeviceManager2::SelectDeviceDlgID(HWND, LONG, LONG, BSTR*) {
  return NotCarriedOut("IWiaDevMgr2::SelectDeviceDlgID");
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

STDMETHODIMP DeviceManager2::GetImageDlg(LONG, BSTR, HWND, BSTR, BSTR, LONG* plNumFiles, BSTR** ppbstrFilePaths,
                                         IWiaItem2** ppItem) {
  if (plNumFiles) *plNumFiles = 0;
  ClearOut(ppbstrFilePaths);
  ClearOut(ppItem);
  return NotCarriedOut("IWiaDevMgr2::GetImageDlg");
}

}  // namespace testbed::wia
