// The WIA 1 device manager (CLSID_WiaDevMgr, IWiaDevMgr).
#pragma once

#include "ComObject.h"
#include "Instrumentation.h"

namespace testbed::wia {

class DeviceManager final : public ComObject<DeviceManager, IWiaDevMgr> {
 public:
  // An empty enumeration whatever the flags: no devices are attached.
  STDMETHODIMP EnumDeviceInfo(LONG lFlag, IEnumWIA_DEV_INFO** ppIEnum) override;
  // The rest answer E_NOTIMPL until the service has devices.
  STDMETHODIMP CreateDevice(BSTR bstrDeviceID, IWiaItem** ppWiaItemRoot) override;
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
