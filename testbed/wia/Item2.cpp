/*
 * Answers WIA 2 item calls from the node in ref_, with the same pattern of instrumentation first,
 * then argument checks, then the tree. Moving to a child, parent, root or named item creates a new
 * Item2 over the same tree, so property changes made through one object show through others on
 * that node. Unlike the WIA 1 item, it can filter children by category and step up to a parent.
 * Its device dialog records its arguments but has no implementation behind it.
 */
#include "Item2.h"

#include "ManagerMethods.h"

namespace testbed::wia {

STDMETHODIMP Item2::QueryInterface(REFIID riid, void** object) {
  // Only the transfer interface depends on the node; other interface requests go straight to the
  // base. The out pointer is nulled because COM expects that with E_NOINTERFACE.
  if (object && IsEqualIID(riid, IID_IWiaTransfer) && !ref_.node->CanTransfer()) {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  return ComObject::QueryInterface(riid, object);
}

STDMETHODIMP Item2::CreateChildItem(LONG, LONG, BSTR, IWiaItem2** ppIWiaItem2) {
  ClearOut(ppIWiaItem2);
  return NotCarriedOut("IWiaItem2::CreateChildItem");
}

STDMETHODIMP Item2::DeleteItem(LONG) { return NotCarriedOut("IWiaItem2::DeleteItem"); }

STDMETHODIMP Item2::EnumChildItems(const GUID* pCategoryGUID, IEnumWiaItem2** ppIEnumWiaItem2) {
  CallArguments arguments;
  // The category is recorded only when given, since a null pointer is a valid request for all
  // children.
  if (pCategoryGUID) arguments.guid = *pCategoryGUID;
  if (auto injected = Instrumentation::Instance().Enter("IWiaItem2::EnumChildItems", std::move(arguments))) {
    ClearOut(ppIEnumWiaItem2);
    return *injected;
  }
  if (!ppIEnumWiaItem2) return E_POINTER;
  *ppIEnumWiaItem2 = nullptr;
  // The folder test comes before the category filter, so a non-folder answers E_INVALIDARG
  // whatever category was asked for.
  if (!ref_.node->IsFolder()) return E_INVALIDARG;
  // With three children, two of them in the requested category, the list gets two references in
  // tree order. If none match, the call still succeeds with an empty enumerator.
  auto children = std::make_shared<std::vector<ItemRef>>();
  for (const auto& child : ref_.node->children)
    if (!pCategoryGUID || IsEqualGUID(*pCategoryGUID, child->category)) children->push_back({ref_.tree, child.get()});
  *ppIEnumWiaItem2 = new Item2Enumerator(std::move(children));
  return S_OK;
}

STDMETHODIMP Item2::FindItemByName(LONG lFlags, BSTR bstrFullItemName, IWiaItem2** ppIWiaItem2) {
  CallArguments arguments;
  arguments.flags = lFlags;
  // A null name is left out of the recorded arguments, because this runs before the check that
  // rejects it.
  if (bstrFullItemName) arguments.text = bstrFullItemName;
  if (auto injected = Instrumentation::Instance().Enter("IWiaItem2::FindItemByName", std::move(arguments))) {
    ClearOut(ppIWiaItem2);
    return *injected;
  }
  if (!ppIWiaItem2) return E_POINTER;
  *ppIWiaItem2 = nullptr;
  if (!bstrFullItemName) return E_INVALIDARG;
  // The full name is resolved from the root rather than from this node, so any item of the device
  // can find any other.
  ItemNode* found = FindItemByFullName(*ref_.tree->root, bstrFullItemName);
  if (!found) return S_FALSE;
  *ppIWiaItem2 = new Item2({ref_.tree, found});
  return S_OK;
}

STDMETHODIMP Item2::GetItemCategory(GUID* pItemCategoryGUID) {
  if (auto injected = Instrumentation::Instance().Enter("IWiaItem2::GetItemCategory")) return *injected;
  // As with GetItemType, a null output is E_INVALIDARG here, and an injected result leaves the
  // caller's value untouched.
  if (!pItemCategoryGUID) return E_INVALIDARG;
  *pItemCategoryGUID = ref_.node->category;
  return S_OK;
}

STDMETHODIMP Item2::GetItemType(LONG* pItemType) {
  if (auto injected = Instrumentation::Instance().Enter("IWiaItem2::GetItemType")) return *injected;
  if (!pItemType) return E_INVALIDARG;
  *pItemType = ref_.node->type;
  return S_OK;
}

STDMETHODIMP Item2::DeviceDlg(LONG lFlags, HWND hwndParent, BSTR, BSTR, LONG* plNumFiles, BSTR** ppbstrFilePaths,
                              IWiaItem2** ppItem) {
  // All outputs are cleared before Enter, so the injected path and E_NOTIMPL both leave a zero
  // count and null pointers.
  if (plNumFiles) *plNumFiles = 0;
  ClearOut(ppbstrFilePaths);
  ClearOut(ppItem);
  // NotCarriedOut takes only a method name; this body repeats its steps in order to record the
  // flags and owner window as well.
  CallArguments arguments;
  arguments.flags = lFlags;
  arguments.owner = hwndParent;
  if (auto injected = Instrumentation::Instance().Enter("IWiaItem2::DeviceDlg", std::move(arguments)))
    return *injected;
  return E_NOTIMPL;
}

STDMETHODIMP Item2::DeviceCommand(LONG, const GUID*, IWiaItem2** ppIWiaItem2) {
  ClearOut(ppIWiaItem2);
  return NotCarriedOut("IWiaItem2::DeviceCommand");
}

STDMETHODIMP Item2::EnumDeviceCapabilities(LONG, IEnumWIA_DEV_CAPS** ppIEnumWIA_DEV_CAPS) {
  ClearOut(ppIEnumWIA_DEV_CAPS);
  return NotCarriedOut("IWiaItem2::EnumDeviceCapabilities");
}

STDMETHODIMP Item2::CheckExtension(LONG, BSTR, REFIID, BOOL* pbExtensionExists) {
  // ClearOut accepts only pointers to pointers, so the BOOL is reset by hand.
  if (pbExtensionExists) *pbExtensionExists = FALSE;
  return NotCarriedOut("IWiaItem2::CheckExtension");
}

STDMETHODIMP Item2::GetExtension(LONG, BSTR, REFIID, void** ppOut) {
  ClearOut(ppOut);
  return NotCarriedOut("IWiaItem2::GetExtension");
}

STDMETHODIMP Item2::GetParentItem(IWiaItem2** ppIWiaItem2) {
  if (auto injected = Instrumentation::Instance().Enter("IWiaItem2::GetParentItem")) {
    ClearOut(ppIWiaItem2);
    return *injected;
  }
  if (!ppIWiaItem2) return E_POINTER;
  *ppIWiaItem2 = nullptr;
  // The out pointer is already null at this point, so asking the root for its parent leaves no
  // stale interface behind.
  if (!ref_.node->parent) return E_INVALIDARG;
  *ppIWiaItem2 = new Item2({ref_.tree, ref_.node->parent});
  return S_OK;
}

STDMETHODIMP Item2::GetRootItem(IWiaItem2** ppIWiaItem2) {
  if (auto injected = Instrumentation::Instance().Enter("IWiaItem2::GetRootItem")) {
    ClearOut(ppIWiaItem2);
    return *injected;
  }
  // Called on the root itself, this still creates a separate object over the same node.
  if (!ppIWiaItem2) return E_POINTER;
  *ppIWiaItem2 = new Item2({ref_.tree, ref_.tree->root.get()});
  return S_OK;
}

STDMETHODIMP Item2::GetPreviewComponent(LONG, IWiaPreview** ppWiaPreview) {
  ClearOut(ppWiaPreview);
  return NotCarriedOut("IWiaItem2::GetPreviewComponent");
}

STDMETHODIMP Item2::EnumRegisterEventInfo(LONG, const GUID*, IEnumWIA_DEV_CAPS** ppIEnum) {
  ClearOut(ppIEnum);
  return NotCarriedOut("IWiaItem2::EnumRegisterEventInfo");
}

STDMETHODIMP Item2::Diagnostic(ULONG, BYTE*) { return NotCarriedOut("IWiaItem2::Diagnostic"); }

}  // namespace testbed::wia
