// The WIA 2 device manager (CLSID_WiaDevMgr2, IWiaDevMgr2).
#pragma once

#include "ComObject.h"
#include "Instrumentation.h"

namespace testbed::wia {

class DeviceManager2 final : public ComObject<DeviceManager2, IWiaDevMgr2> {
 public:
  // The devices of the set (ManagerMethods.h).
  STDMETHODIMP EnumDeviceInfo(LONG lFlags, IEnumWIA_DEV_INFO** ppIEnum) override;
  // A new tree for the device of that id.
  STDMETHODIMP CreateDevice(LONG lFlags, BSTR bstrDeviceID, IWiaItem2** ppWiaItem2Root) override;
  // The scripted selection dialog (Dialogs.h). Event registrations and
  // the image dialogs, which transfer files, answer E_NOTIMPL.
  STDMETHODIMP SelectDeviceDlg(HWND hwndParent, LONG lDeviceType, LONG lFlags, BSTR* pbstrDeviceID,
                               IWiaItem2** ppItemRoot) override;
  STDMETHODIMP SelectDeviceDlgID(HWND hwndParent, LONG lDeviceType, LONG lFlags, BSTR* pbstrDeviceID) override;
  STDMETHODIMP RegisterEventCallbackInterface(LONG lFlags, BSTR bstrDeviceID, const GUID* pEventGUID,
                                              IWiaEventCallback* pIWiaEventCallback,
                                              IUnknown** pEventObject) override;
  STDMETHODIMP RegisterEventCallbackProgram(LONG lFlags, BSTR bstrDeviceID, const GUID* pEventGUID,
                                            BSTR bstrFullAppName, BSTR bstrCommandLineArg, BSTR bstrName,
                                            BSTR bstrDescription, BSTR bstrIcon) override;
  STDMETHODIMP RegisterEventCallbackCLSID(LONG lFlags, BSTR bstrDeviceID, const GUID* pEventGUID,
                                          const GUID* pClsID, BSTR bstrName, BSTR bstrDescription,
                                          BSTR bstrIcon) override;
  STDMETHODIMP GetImageDlg(LONG lFlags, BSTR bstrDeviceID, HWND hwndParent, BSTR bstrFolderName,
                           BSTR bstrFilename, LONG* plNumFiles, BSTR** ppbstrFilePaths, IWiaItem2** ppItem) override;

 private:
  LiveCount live_{ObjectKind::DeviceManager2};
};

}  // namespace testbed::wia
