/*
 * Serves IWiaDevMgr by forwarding calls to helpers, each with the interface and method name that
 * identifies the call. Device creation and the selection dialog also receive NewRoot, which puts
 * an Item over a freshly built tree, so the helpers need not name the item type themselves. Event
 * registrations, GetImageDlg and AddDeviceDlg end in NotCarriedOut.
 */
#include "DeviceManager.h"

#include "Item.h"
#include "ManagerMethods.h"

namespace testbed::wia {
namespace {

IWiaItem* NewRoot(std::shared_ptr<const DeviceModel> device) {
  std::shared_ptr<DeviceTree> tree = BuildTree(std::move(device));
  // Read before the move below: braced initializers run left to right, so tree could already be
  // empty if its root were fetched there. The raw pointer is valid only while the tree lives,
  // which is why the two are handed over together.
  ItemNode* root = tree->root.get();
  return new Item({std::move(tree), root});
}

}  // namespace

STDMETHODIMP DeviceManager::EnumDeviceInfo(LONG lFlag, IEnumWIA_DEV_INFO** ppIEnum) {
  return EnumerateDevices("IWiaDevMgr::EnumDeviceInfo", lFlag, ppIEnum);
}

STDMETHODIMP DeviceManager::CreateDevice(BSTR bstrDeviceID, IWiaItem** ppWiaItemRoot) {
  CallArguments arguments;
  // A null id leaves text at its default; the pointer itself still goes to CreateDeviceFor, null
  // or not.
  if (bstrDeviceID) arguments.text = bstrDeviceID;
  return CreateDeviceFor("IWiaDevMgr::CreateDevice", std::move(arguments), bstrDeviceID, ppWiaItemRoot, NewRoot);
}

STDMETHODIMP DeviceManager::SelectDeviceDlg(HWND hwndParent, LONG lDeviceType, LONG lFlags, BSTR* pbstrDeviceID,
                                            IWiaItem** ppItemRoot) {
  return SelectDeviceDlgFor("IWiaDevMgr::SelectDeviceDlg", hwndParent, lDeviceType, lFlags, pbstrDeviceID, ppItemRoot,
                            NewRoot);
}

STDMETHODIMP DeviceManager::SelectDeviceDlgID(HWND hwndParent, LONG lDeviceType, LONG lFlags, BSTR* pbstrDeviceID) {
  return SelectDeviceDlgIDFor("IWiaDevMgr::SelectDeviceDlgID", hwndParent, lDeviceType, lFlags, pbstrDeviceID);
}

STDMETHODIMP DeviceManager::GetImageDlg(HWND, LONG, LONG, LONG, IWiaItem*, BSTR, GUID*) {
  return NotCarriedOut("IWiaDevMgr::GetImageDlg");
}

STDMETHODIMP DeviceManager::RegisterEventCallbackProgram(LONG, BSTR, const GUID*, BSTR, BSTR, BSTR, BSTR) {
  return NotCarriedOut("IWiaDevMgr::RegisterEventCallbackProgram");
}

STDMETHODIMP DeviceManager::RegisterEventCallbackInterface(LONG, BSTR, const GUID*, IWiaEventCallback*,
                                                           IUnknown** pEventObject) {
  // Done first, so the out parameter is dealt with whatever result NotCarriedOut returns.
  ClearOut(pEventObject);
  return NotCarriedOut("IWiaDevMgr::RegisterEventCallbackInterface");
}

STDMETHODIMP DeviceManager::RegisterEventCallbackCLSID(LONG, BSTR, const GUID*, const GUID*, BSTR, BSTR, BSTR) {
  return NotCarriedOut("IWiaDevMgr::RegisterEventCallbackCLSID");
}

STDMETHODIMP DeviceManager::AddDeviceDlg(HWND, LONG) { return NotCarriedOut("IWiaDevMgr::AddDeviceDlg"); }

}  // namespace testbed::wia
