/*
 * Answers IWiaTransfer for the item that Ref() gives. Download, Cancel and EnumWIA_FORMAT_INFO
 * first pass through Instrumentation, where an injected result replaces the real work. Download
 * hands TransferDownload a reference to cancel_, the atomic flag that Cancel sets, so the two
 * calls share no other state.
 */
#include "Transfer.h"

#include "FormatEnumerator.h"
#include "Instrumentation.h"
#include "ManagerMethods.h"
#include "TransferBridge.h"

namespace testbed::wia {

STDMETHODIMP TransferBase::Download(LONG lFlags, IWiaTransferCallback* pIWiaTransferCallback) {
  CallArguments arguments;
  arguments.flags = lFlags;
  if (auto injected = Instrumentation::Instance().Enter("IWiaTransfer::Download", std::move(arguments)))
    return *injected;
  // These refusals come before the reset of cancel_, so a refused call leaves the flag as it was.
  if (!pIWiaTransferCallback) return E_INVALIDARG;
  const ItemNode& item = *Ref().node;
  if (!item.CanTransfer()) return E_INVALIDARG;
  if (item.IsFeeder() && FeederPages(*Ref().tree->device, item) == 0) return WIA_ERROR_PAPER_EMPTY;
  // A Cancel from before this download does not stop it.
  cancel_ = false;
  return TransferDownload(DescribeTransfer(*Ref().tree->device, item, TYMED_FILE), lFlags, pIWiaTransferCallback,
                          cancel_);
}

STDMETHODIMP TransferBase::Upload(LONG, IStream*, IWiaTransferCallback*) {
  return NotCarriedOut("IWiaTransfer::Upload");
}

STDMETHODIMP TransferBase::Cancel() {
  if (auto injected = Instrumentation::Instance().Enter("IWiaTransfer::Cancel")) return *injected;
  cancel_ = true;
  return S_OK;
}

STDMETHODIMP TransferBase::EnumWIA_FORMAT_INFO(IEnumWIA_FORMAT_INFO** ppEnum) {
  if (auto injected = Instrumentation::Instance().Enter("IWiaTransfer::EnumWIA_FORMAT_INFO")) {
    ClearOut(ppEnum);
    return *injected;
  }
  // The formats come from the item's node, not from its current WIA_IPA_FORMAT.
  return EnumerateFormats(Ref().node->formats, ppEnum);
}

}  // namespace testbed::wia
