/*
 * Serves IWiaDevMgr2 through helpers that take the call's name, and supplies NewRoot where a root
 * item has to be made, here an Item2 over a tree built for that one call. GetImageDlg is the
 * exception: it talks to Instrumentation directly, because it has dialog arguments to report and
 * three outputs to clear.
 */
#include "DeviceManager2.h"

#include "Item2.h"
#include "ManagerMethods.h"

namespace testbed::wia {
namespace {

IWiaItem2* NewRoot(std::shared_ptr<const DeviceModel> device) {
  std::shared_ptr<DeviceTree> tree = BuildTree(std::move(device));
  // Must come before tree is moved from, since a moved-from shared_ptr is null. The node belongs
  // to the tree, so the pointer travels with the shared_ptr that keeps it alive.
  ItemNode* root = tree->root.get();
  return new Item2({std::move(tree), root});
}

}  // namespace

STDMETHODIMP DeviceManager2::EnumDeviceInfo(LONG lFlag, IEnumWIA_DEV_INFO** ppIEnum) {
  return EnumerateDevices("IWiaDevMgr2::EnumDeviceInfo", lFlag, ppIEnum);
}

STDMETHODIMP DeviceManager2::CreateDevice(LONG lFlags, BSTR bstrDeviceID, IWiaItem2** ppWiaItemRoot) {
  CallArguments arguments;
  // The flags travel only inside arguments; CreateDeviceFor gets no separate parameter for them,
  // unlike the id, which is passed both ways when it is not null.
  arguments.flags = lFlags;
  if (bstrDeviceID) arguments.text = bstrDeviceID;
  return CreateDeviceFor("IWiaDevMgr2::CreateDevice", std::move(arguments), bstrDeviceID, ppWiaItemRoot, NewRoot);
}

STDMETHODIMP DeviceManager2::SelectDeviceDlg(HWND hwndParent, LONG lDeviceType, LONG lFlags, BSTR* pbstrDeviceID,
                                            IWiaItem2** ppItemRoot) {
  return SelectDeviceDlgFor("IWiaDevMgr2::SelectDeviceDlg", hwndParent, lDeviceType, lFlags, pbstrDeviceID, ppItemRoot,
                            NewRoot);
}

STDMETHODIMP DeviceManager2::SelectDeviceDlgID(HWND hwndParent, LONG lDeviceType, LONG lFlags, BSTR* pbstrDeviceID) {
  return SelectDeviceDlgIDFor("IWiaDevMgr2::SelectDeviceDlgID", hwndParent, lDeviceType, lFlags, pbstrDeviceID);
}

STDMETHODIMP DeviceManager2::RegisterEventCallbackInterface(LONG, BSTR, const GUID*, IWiaEventCallback*,
                                                            IUnknown** pEventObject) {
  // Precedes the return so that the output is handled on every path.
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
  // The outputs are reset before Enter is asked, so an injected result also leaves a file count of
  // 0 rather than the caller's old value. The count pointer may be null.
  if (plNumFiles) *plNumFiles = 0;
  ClearOut(ppbstrFilePaths);
  ClearOut(ppItem);
  // This method takes no device type, so 0 is passed between the window and the flags.
  if (auto injected = Instrumentation::Instance().Enter("IWiaDevMgr2::GetImageDlg",
                                                        DialogArguments(hwndParent, 0, lFlags)))
    return *injected;
  return E_NOTIMPL;
}

}  // namespace testbed::wia
