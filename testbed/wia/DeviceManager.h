// The WIA 1 device manager (CLSID_WiaDevMgr, IWiaDevMgr).
#pragma once

#include "ComObject.h"
#include "Instrumentation.h"

namespace testbed::wia {

class DeviceManager final : public ComObject<DeviceManager, IWiaDevMgr> {
 public:
  // The devices of the set (ManagerMethods.h).
  STDMETHODIMP EnumDeviceInfo(LONG lFlag, IEnumWIA_DEV_INFO** ppIEnum) override;
  // A new tree for the device of that id.
  STDMETHODIMP CreateDevice(BSTR bstrDeviceID, IWiaItem** ppWiaItemRoot) override;
  // The scripted selection dialog (Dialogs.h). Event registrations and
  // the image dialogs, which transfer files, answer E_NOTIMPL.
  STDMETHODIMP SelectDeviceDlg(HWND hwndParent, LONG lDeviceType, LONG lFlags, BSTR* pbstrDeviceID,
                               IWiaItem** ppItemRoot) override;
  STDMETHODIMP SelectDeviceDlgID(HWND hwndParent, LONG lDeviceType, LONG lFlags, BSTR* pbstrDeviceID) override;
  STDMETHODIMP GetImageDlg(HWND hwndParent, LONG lDeviceType, LONG lFlags, LONG lIntent, IWiaItem* pItemRoot,
                           BSTR bstrFilename, GUID* pguidFormat) override;
  STDMETHODIMP RegisterEventCallbackProgram(LONG lFlags, BSTR bstrDeviceID, const GUID* pEventGUID,
                                            BSTR bstrCommandline, BSTR bstrName, BSTR bstrDescription,
                                            BSTR bstrIcon) override;
  STDMETHODIMP RegisterEventCallbackInterface(LONG lFlags, BSTR bstrDeviceID, const GUID* pEventGUID,
                                              IWiaEventCallback* pIWiaEventCallback,
                                              IUnknown** pEventObject) override;
  STDMETHODIMP RegisterEventCallbackCLSID(LONG lFlags, BSTR bstrDeviceID, const GUID* pEventGUID,
                                          const GUID* pClsID, BSTR bstrName, BSTR bstrDescription,
                                          BSTR bstrIcon) override;
  STDMETHODIMP AddDeviceDlg(HWND hwndParent, LONG lFlags) override;

 private:
  LiveCount live_{ObjectKind::DeviceManager};
};

}  // namespace testbed::wia
