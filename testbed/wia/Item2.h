// A WIA 2 item (IWiaItem2) with its property storage and, when it can be
// transferred, IWiaTransfer; the root item of a device is one too (counted
// as a Device2). Each hand-out is a new object over the same node.
#pragma once

#include "Enumerator.h"
#include "PropertyStorage.h"
#include "Transfer.h"

namespace testbed::wia {

class Item2 final : public ComObject<Item2, IWiaItem2, PropertyStorageBase, TransferBase> {
 public:
  explicit Item2(ItemRef ref)
      : ref_(std::move(ref)), live_(ref_.node->IsRoot() ? ObjectKind::Device2 : ObjectKind::Item2) {}

  // No IWiaTransfer on a root or folder.
  STDMETHODIMP QueryInterface(REFIID riid, void** object) override;

  STDMETHODIMP CreateChildItem(LONG lItemFlags, LONG lCreationFlags, BSTR bstrItemName,
                               IWiaItem2** ppIWiaItem2) override;
  STDMETHODIMP DeleteItem(LONG lFlags) override;
  // Folders only; with a category, only the children of that category.
  STDMETHODIMP EnumChildItems(const GUID* pCategoryGUID, IEnumWiaItem2** ppIEnumWiaItem2) override;
  STDMETHODIMP FindItemByName(LONG lFlags, BSTR bstrFullItemName, IWiaItem2** ppIWiaItem2) override;
  STDMETHODIMP GetItemCategory(GUID* pItemCategoryGUID) override;
  STDMETHODIMP GetItemType(LONG* pItemType) override;
  // Transfers files: not carried out (E_NOTIMPL) unless a fault is injected.
  STDMETHODIMP DeviceDlg(LONG lFlags, HWND hwndParent, BSTR bstrFolderName, BSTR bstrFilename, LONG* plNumFiles,
                         BSTR** ppbstrFilePaths, IWiaItem2** ppItem) override;
  STDMETHODIMP DeviceCommand(LONG lFlags, const GUID* pCmdGUID, IWiaItem2** ppIWiaItem2) override;
  STDMETHODIMP EnumDeviceCapabilities(LONG lFlags, IEnumWIA_DEV_CAPS** ppIEnumWIA_DEV_CAPS) override;
  STDMETHODIMP CheckExtension(LONG lFlags, BSTR bstrName, REFIID riidExtensionInterface,
                              BOOL* pbExtensionExists) override;
  STDMETHODIMP GetExtension(LONG lFlags, BSTR bstrName, REFIID riidExtensionInterface, void** ppOut) override;
  // E_INVALIDARG for the root, which has none.
  STDMETHODIMP GetParentItem(IWiaItem2** ppIWiaItem2) override;
  STDMETHODIMP GetRootItem(IWiaItem2** ppIWiaItem2) override;
  STDMETHODIMP GetPreviewComponent(LONG lFlags, IWiaPreview** ppWiaPreview) override;
  STDMETHODIMP EnumRegisterEventInfo(LONG lFlags, const GUID* pEventGUID, IEnumWIA_DEV_CAPS** ppIEnum) override;
  STDMETHODIMP Diagnostic(ULONG ulSize, BYTE* pBuffer) override;

 protected:
  PropertySet& Properties() override { return ref_.node->properties; }
  const ItemRef& Ref() const override { return ref_; }

 private:
  ItemRef ref_;
  LiveCount live_;
};

struct Item2Traits {
  using Interface = IEnumWiaItem2;
  using Element = ItemRef;
  using Out = IWiaItem2*;
  static constexpr const char* kName = "IEnumWiaItem2";
  static constexpr ObjectKind kKind = ObjectKind::Item2Enumerator;
  static HRESULT Copy(const Element& from, Out* to) {
    *to = new Item2(from);
    return S_OK;
  }
  static void Release(Out* element) { ReleaseInterface(element); }
};

using Item2Enumerator = Enumerator<Item2Traits>;

}  // namespace testbed::wia
