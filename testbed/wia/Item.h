// A WIA 1 item (IWiaItem) with its property storage and, when it can be
// transferred, IWiaDataTransfer; the root item of a device is one too
// (counted as a Device). Each hand-out (CreateDevice, EnumChildItems,
// GetRootItem, FindItemByName, DeviceDlg) is a new object over the same
// node of the tree.
#pragma once

#include "DataTransfer.h"
#include "Enumerator.h"
#include "PropertyStorage.h"

namespace testbed::wia {

class Item final : public ComObject<Item, IWiaItem, PropertyStorageBase, DataTransferBase> {
 public:
  explicit Item(ItemRef ref)
      : ref_(std::move(ref)), live_(ref_.node->IsRoot() ? ObjectKind::Device : ObjectKind::Item) {}

  // No IWiaDataTransfer on a root or folder.
  STDMETHODIMP QueryInterface(REFIID riid, void** object) override;

  STDMETHODIMP GetItemType(LONG* pItemType) override;
  STDMETHODIMP AnalyzeItem(LONG lFlags) override;
  // Folders only (the root included); E_INVALIDARG for others.
  STDMETHODIMP EnumChildItems(IEnumWiaItem** ppIEnumWiaItem) override;
  STDMETHODIMP DeleteItem(LONG lFlags) override;
  STDMETHODIMP CreateChildItem(LONG lFlags, BSTR bstrItemName, BSTR bstrFullItemName, IWiaItem** ppIWiaItem) override;
  STDMETHODIMP EnumRegisterEventInfo(LONG lFlags, const GUID* pEventGUID, IEnumWIA_DEV_CAPS** ppIEnum) override;
  // S_FALSE with no item when no item of the device has that full name.
  STDMETHODIMP FindItemByName(LONG lFlags, BSTR bstrFullItemName, IWiaItem** ppIWiaItem) override;
  // The scripted item dialog (Dialogs.h); the chosen items in an array
  // from CoTaskMemAlloc that the caller frees after releasing them.
  STDMETHODIMP DeviceDlg(HWND hwndParent, LONG lFlags, LONG lIntent, LONG* plItemCount, IWiaItem*** ppIWiaItem) override;
  STDMETHODIMP DeviceCommand(LONG lFlags, const GUID* pCmdGUID, IWiaItem** pIWiaItem) override;
  STDMETHODIMP GetRootItem(IWiaItem** ppIWiaItem) override;
  STDMETHODIMP EnumDeviceCapabilities(LONG lFlags, IEnumWIA_DEV_CAPS** ppIEnumWIA_DEV_CAPS) override;
  STDMETHODIMP DumpItemData(BSTR* bstrData) override;
  STDMETHODIMP DumpDrvItemData(BSTR* bstrData) override;
  STDMETHODIMP DumpTreeItemData(BSTR* bstrData) override;
  STDMETHODIMP Diagnostic(ULONG ulSize, BYTE* pBuffer) override;

 protected:
  PropertySet& Properties() override { return ref_.node->properties; }
  const ItemRef& Ref() const override { return ref_; }

 private:
  ItemRef ref_;
  LiveCount live_;
};

struct ItemTraits {
  using Interface = IEnumWiaItem;
  using Element = ItemRef;
  using Out = IWiaItem*;
  static constexpr const char* kName = "IEnumWiaItem";
  static constexpr ObjectKind kKind = ObjectKind::ItemEnumerator;
  static HRESULT Copy(const Element& from, Out* to) {
    *to = new Item(from);
    return S_OK;
  }
  static void Release(Out* element) { ReleaseInterface(element); }
};

using ItemEnumerator = Enumerator<ItemTraits>;

}  // namespace testbed::wia
