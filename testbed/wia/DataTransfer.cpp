/*
 * Answers the data transfer calls of an item: it checks the request against the item's properties
 * and formats, then passes a TransferFile or TransferBanded call a description of the transfer.
 * Each method first reports to Instrumentation, ahead of its own argument checks, so invalid calls
 * are reported too and an injected result replaces the whole call. Ref() supplies the item, and
 * its tree supplies the device.
 */
#include "DataTransfer.h"

#include "FormatEnumerator.h"
#include "Instrumentation.h"
#include "ManagerMethods.h"
#include "TransferBridge.h"

namespace testbed::wia {
namespace {

constexpr ULONG kOptimalBufferSize = 256 * 1024;
constexpr ULONG kMaxBufferSize = 1024 * 1024;

// A format that is missing or not a CLSID gives an empty GUID, which then fails the Offers check
// in ReadyFor.
GUID CurrentFormat(const ItemNode& item) {
  const auto format = item.properties.Get(WIA_IPA_FORMAT);
  return format && format->vt() == VT_CLSID ? *format->get().puuid : GUID{};
}

// The checks every transfer shares: the item set to this medium, the
// format offered for it, paper in a feeder.
HRESULT ReadyFor(const ItemRef& ref, LONG tymed) {
  const ItemNode& item = *ref.node;
  if (!item.CanTransfer()) return E_INVALIDARG;
  if (item.properties.Number(WIA_IPA_TYMED) != tymed) return E_INVALIDARG;
  if (!Offers(item, CurrentFormat(item), tymed)) return E_INVALIDARG;
  // Checked last, so a wrong medium or format answers E_INVALIDARG even when the feeder is empty.
  if (item.IsFeeder() && FeederPages(*ref.tree->device, item) == 0) return WIA_ERROR_PAPER_EMPTY;
  return S_OK;
}

}  // namespace

bool Offers(const ItemNode& item, const GUID& format, LONG tymed) {
  for (const WIA_FORMAT_INFO& offered : item.formats)
    if (IsEqualGUID(offered.guidFormatID, format) && offered.lTymed == tymed) return true;
  return false;
}

STDMETHODIMP DataTransferBase::idtGetData(STGMEDIUM* pMedium, IWiaDataCallback* pIWiaDataCallback) {
  CallArguments arguments;
  // The medium type is reported as the call's flags; a null medium leaves them at their default.
  if (pMedium) arguments.flags = static_cast<LONG>(pMedium->tymed);
  if (auto injected = Instrumentation::Instance().Enter("IWiaDataTransfer::idtGetData", std::move(arguments)))
    return *injected;
  if (!pMedium) return E_INVALIDARG;
  const LONG tymed = static_cast<LONG>(pMedium->tymed);
  if (tymed != TYMED_FILE && tymed != TYMED_MULTIPAGE_FILE) return E_INVALIDARG;
  if (HRESULT hr = ReadyFor(Ref(), tymed); hr != S_OK) return hr;
  return TransferFile(DescribeTransfer(*Ref().tree->device, *Ref().node, tymed), pMedium, pIWiaDataCallback);
}

STDMETHODIMP DataTransferBase::idtGetBandedData(WIA_DATA_TRANSFER_INFO* pWiaDataTransInfo,
                                                IWiaDataCallback* pIWiaDataCallback) {
  CallArguments arguments;
  if (pWiaDataTransInfo) {
    arguments.count = pWiaDataTransInfo->ulBufferSize;
    arguments.section = pWiaDataTransInfo->ulSection;
  }
  if (auto injected = Instrumentation::Instance().Enter("IWiaDataTransfer::idtGetBandedData", std::move(arguments)))
    return *injected;
  if (!pWiaDataTransInfo || !pIWiaDataCallback) return E_INVALIDARG;
  const WIA_DATA_TRANSFER_INFO& info = *pWiaDataTransInfo;
  if (info.ulSize != sizeof(WIA_DATA_TRANSFER_INFO) || info.ulReserved1 || info.ulReserved2 || info.ulReserved3)
    return E_INVALIDARG;
  // With the minimum of 65536 that AddImage sets, a buffer of 65535 bytes is refused and one of
  // 65536 passes. This comes before ReadyFor, so a small buffer is reported ahead of an empty
  // feeder.
  if (info.ulBufferSize < static_cast<ULONG>(Ref().node->properties.Number(WIA_IPA_MIN_BUFFER_SIZE)))
    return E_INVALIDARG;
  if (HRESULT hr = ReadyFor(Ref(), TYMED_CALLBACK); hr != S_OK) return hr;
  return TransferBanded(DescribeTransfer(*Ref().tree->device, *Ref().node, TYMED_CALLBACK), info, pIWiaDataCallback);
}

STDMETHODIMP DataTransferBase::idtQueryGetData(WIA_FORMAT_INFO* pfe) {
  CallArguments arguments;
  if (pfe) {
    arguments.guid = pfe->guidFormatID;
    arguments.flags = pfe->lTymed;
  }
  if (auto injected = Instrumentation::Instance().Enter("IWiaDataTransfer::idtQueryGetData", std::move(arguments)))
    return *injected;
  if (!pfe) return E_INVALIDARG;
  // Asks only what the item offers; its current WIA_IPA_TYMED and format play no part.
  return Offers(*Ref().node, pfe->guidFormatID, pfe->lTymed) ? S_OK : E_INVALIDARG;
}

STDMETHODIMP DataTransferBase::idtEnumWIA_FORMAT_INFO(IEnumWIA_FORMAT_INFO** ppEnum) {
  if (auto injected = Instrumentation::Instance().Enter("IWiaDataTransfer::idtEnumWIA_FORMAT_INFO")) {
    // Only the injected path clears the out pointer here; otherwise EnumerateFormats receives
    // ppEnum as it came, null included.
    ClearOut(ppEnum);
    return *injected;
  }
  return EnumerateFormats(Ref().node->formats, ppEnum);
}

STDMETHODIMP DataTransferBase::idtGetExtendedTransferInfo(WIA_EXTENDED_TRANSFER_INFO* pExtendedTransferInfo) {
  if (auto injected = Instrumentation::Instance().Enter("IWiaDataTransfer::idtGetExtendedTransferInfo"))
    return *injected;
  if (!pExtendedTransferInfo) return E_INVALIDARG;
  pExtendedTransferInfo->ulSize = sizeof(WIA_EXTENDED_TRANSFER_INFO);
  // The same property idtGetBandedData checks against, so a caller that uses this minimum passes
  // that test.
  pExtendedTransferInfo->ulMinBufferSize = static_cast<ULONG>(Ref().node->properties.Number(WIA_IPA_MIN_BUFFER_SIZE));
  pExtendedTransferInfo->ulOptimalBufferSize = kOptimalBufferSize;
  pExtendedTransferInfo->ulMaxBufferSize = kMaxBufferSize;
  pExtendedTransferInfo->ulNumBuffers = 1;
  return S_OK;
}

}  // namespace testbed::wia
