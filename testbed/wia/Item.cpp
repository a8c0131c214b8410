/*
 * Answers WIA 1 item calls from one node of a device's item tree, both held in ref_. An
 * implemented WIA method reports to Instrumentation first, and an injected result ends the call
 * before arguments are checked or the node is read. Navigation hands out new Item objects that
 * carry the same tree with another node, so items share node state but not object identity.
 * Operations that are not offered clear any out pointer and end in NotCarriedOut.
 */
#include "Item.h"

#include "Dialogs.h"
#include "ManagerMethods.h"

namespace testbed::wia {

STDMETHODIMP Item::QueryInterface(REFIID riid, void** object) {
  // The class derives from DataTransferBase whatever its node is, so the refusal must come before
  // the base answers. A null object skips this test and is left to ComObject.
  if (object && IsEqualIID(riid, IID_IWiaDataTransfer) && !ref_.node->CanTransfer()) {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  return ComObject::QueryInterface(riid, object);
}

STDMETHODIMP Item::GetItemType(LONG* pItemType) {
  if (auto injected = Instrumentation::Instance().Enter("IWiaItem::GetItemType")) return *injected;
  // A missing plain value output answers E_INVALIDARG, while a missing interface output in the
  // methods below answers E_POINTER.
  if (!pItemType) return E_INVALIDARG;
  *pItemType = ref_.node->type;
  return S_OK;
}

STDMETHODIMP Item::AnalyzeItem(LONG) { return NotCarriedOut("IWiaItem::AnalyzeItem"); }

STDMETHODIMP Item::EnumChildItems(IEnumWiaItem** ppIEnumWiaItem) {
  if (auto injected = Instrumentation::Instance().Enter("IWiaItem::EnumChildItems")) {
    ClearOut(ppIEnumWiaItem);
    return *injected;
  }
  if (!ppIEnumWiaItem) return E_POINTER;
  *ppIEnumWiaItem = nullptr;
  if (!ref_.node->IsFolder()) return E_INVALIDARG;
  // The direct children are captured now as references; Item objects are made only when the
  // enumerator copies an element out. An empty folder still gives S_OK, with an enumerator that
  // has nothing to return.
  auto children = std::make_shared<std::vector<ItemRef>>();
  for (const auto& child : ref_.node->children) children->push_back({ref_.tree, child.get()});
  *ppIEnumWiaItem = new ItemEnumerator(std::move(children));
  return S_OK;
}

STDMETHODIMP Item::DeleteItem(LONG) { return NotCarriedOut("IWiaItem::DeleteItem"); }

STDMETHODIMP Item::CreateChildItem(LONG, BSTR, BSTR, IWiaItem** ppIWiaItem) {
  // NotCarriedOut never sees the out pointer, so it is cleared here for both an injected result
  // and E_NOTIMPL.
  ClearOut(ppIWiaItem);
  return NotCarriedOut("IWiaItem::CreateChildItem");
}

STDMETHODIMP Item::EnumRegisterEventInfo(LONG, const GUID*, IEnumWIA_DEV_CAPS** ppIEnum) {
  ClearOut(ppIEnum);
  return NotCarriedOut("IWiaItem::EnumRegisterEventInfo");
}

STDMETHODIMP Item::FindItemByName(LONG lFlags, BSTR bstrFullItemName, IWiaItem** ppIWiaItem) {
  CallArguments arguments;
  arguments.flags = lFlags;
  if (bstrFullItemName) arguments.text = bstrFullItemName;
  if (auto injected = Instrumentation::Instance().Enter("IWiaItem::FindItemByName", std::move(arguments))) {
    ClearOut(ppIWiaItem);
    return *injected;
  }
  if (!ppIWiaItem) return E_POINTER;
  *ppIWiaItem = nullptr;
  if (!bstrFullItemName) return E_INVALIDARG;
  // The search starts at the root, so the result does not depend on which item of the tree was
  // asked.
  ItemNode* found = FindItemByFullName(*ref_.tree->root, bstrFullItemName);
  // S_FALSE passes SUCCEEDED, so a caller must compare with S_OK or test the pointer, which is
  // null here.
  if (!found) return S_FALSE;
  *ppIWiaItem = new Item({ref_.tree, found});
  return S_OK;
}

STDMETHODIMP Item::DeviceDlg(HWND hwndParent, LONG lFlags, LONG lIntent, LONG* plItemCount, IWiaItem*** ppIWiaItem) {
  CallArguments arguments;
  arguments.owner = hwndParent;
  arguments.flags = lFlags;
  arguments.intent = lIntent;
  if (auto injected = Instrumentation::Instance().Enter("IWiaItem::DeviceDlg", std::move(arguments))) {
    if (plItemCount) *plItemCount = 0;
    ClearOut(ppIWiaItem);
    return *injected;
  }
  if (!plItemCount || !ppIWiaItem) return E_POINTER;
  *plItemCount = 0;
  *ppIWiaItem = nullptr;
  std::vector<ItemNode*> chosen;
  // Anything but S_OK, even another success code, ends the call with count 0 and a null array.
  if (HRESULT hr = ChooseItems("IWiaItem::DeviceDlg", hwndParent, lFlags, lIntent, *ref_.tree, &chosen); hr != S_OK)
    return hr;
  // One block holds just the interface pointers: three chosen items need 24 bytes with 8-byte
  // pointers. It is filled completely before the outputs are set.
  auto** items = static_cast<IWiaItem**>(CoTaskMemAlloc(chosen.size() * sizeof(IWiaItem*)));
  if (!items) return E_OUTOFMEMORY;
  for (std::size_t i = 0; i < chosen.size(); ++i) items[i] = new Item({ref_.tree, chosen[i]});
  *plItemCount = static_cast<LONG>(chosen.size());
  *ppIWiaItem = items;
  return S_OK;
}

STDMETHODIMP Item::DeviceCommand(LONG, const GUID*, IWiaItem** pIWiaItem) {
  ClearOut(pIWiaItem);
  return NotCarriedOut("IWiaItem::DeviceCommand");
}

STDMETHODIMP Item::GetRootItem(IWiaItem** ppIWiaItem) {
  if (auto injected = Instrumentation::Instance().Enter("IWiaItem::GetRootItem")) {
    ClearOut(ppIWiaItem);
    return *injected;
  }
  if (!ppIWiaItem) return E_POINTER;
  *ppIWiaItem = new Item({ref_.tree, ref_.tree->root.get()});
  return S_OK;
}

STDMETHODIMP Item::EnumDeviceCapabilities(LONG, IEnumWIA_DEV_CAPS** ppIEnumWIA_DEV_CAPS) {
  ClearOut(ppIEnumWIA_DEV_CAPS);
  return NotCarriedOut("IWiaItem::EnumDeviceCapabilities");
}

STDMETHODIMP Item::DumpItemData(BSTR* bstrData) {
  ClearOut(bstrData);
  return NotCarriedOut("IWiaItem::DumpItemData");
}

STDMETHODIMP Item::DumpDrvItemData(BSTR* bstrData) {
  ClearOut(bstrData);
  return NotCarriedOut("IWiaItem::DumpDrvItemData");
}

STDMETHODIMP Item::DumpTreeItemData(BSTR* bstrData) {
  ClearOut(bstrData);
  return NotCarriedOut("IWiaItem::DumpTreeItemData");
}

STDMETHODIMP Item::Diagnostic(ULONG, BYTE*) { return NotCarriedOut("IWiaItem::Diagnostic"); }

}  // namespace testbed::wia
