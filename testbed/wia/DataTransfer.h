// IWiaDataTransfer of a WIA 1 item: the formats it offers and the checks
// before a file or banded transfer, which TransferBridge carries out.
//
// idtGetData wants a medium of TYMED_FILE (or TYMED_MULTIPAGE_FILE) that
// matches the item's WIA_IPA_TYMED; idtGetBandedData a callback, an item
// set to TYMED_CALLBACK and a WIA_DATA_TRANSFER_INFO of its own size, with
// the reserved fields zero and a buffer of at least the item's
// WIA_IPA_MIN_BUFFER_SIZE. Either needs the item's format offered for that
// medium and, from a feeder, paper (WIA_ERROR_PAPER_EMPTY). Anything else
// answers E_INVALIDARG.
#pragma once

#include "Device.h"
#include "InterfaceIds.h"

namespace testbed::wia {

// What an item object refers to: its node, kept alive by its tree.
struct ItemRef {
  std::shared_ptr<DeviceTree> tree;
  ItemNode* node;
};

// Whether the item offers the format for the medium.
bool Offers(const ItemNode& item, const GUID& format, LONG tymed);

class DataTransferBase : public IWiaDataTransfer {
 public:
  STDMETHODIMP idtGetData(STGMEDIUM* pMedium, IWiaDataCallback* pIWiaDataCallback) override;
  STDMETHODIMP idtGetBandedData(WIA_DATA_TRANSFER_INFO* pWiaDataTransInfo,
                                IWiaDataCallback* pIWiaDataCallback) override;
  STDMETHODIMP idtQueryGetData(WIA_FORMAT_INFO* pfe) override;
  STDMETHODIMP idtEnumWIA_FORMAT_INFO(IEnumWIA_FORMAT_INFO** ppEnum) override;
  STDMETHODIMP idtGetExtendedTransferInfo(WIA_EXTENDED_TRANSFER_INFO* pExtendedTransferInfo) override;

 protected:
  DataTransferBase() = default;
  ~DataTransferBase() = default;
  virtual const ItemRef& Ref() const = 0;
};

template <>
inline const IID& IidOf<DataTransferBase>() { return IID_IWiaDataTransfer; }

}  // namespace testbed::wia
