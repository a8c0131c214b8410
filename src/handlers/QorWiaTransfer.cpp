// The handlers of the WIA 2 transfer of an item.
#include "handlers/HandlerCourse.h"
#include "handlers/HandlerGroups.h"
#include "handlers/QorWiaTransferCallback.h"

namespace dromel::QorWiaTransfer {
namespace {

constexpr FailureLine kCancelFailed{
    "Failed to cancel an ongoing transfer operation from a WIA device to the computer", FailureLine::kErrorIs,
    FailureLine::kApplicationMisbehaves};
constexpr FailureLine kDownloadFailed{"Failed to download data from a WIA device"};
constexpr FailureLine kEnumFormatInfoFailed{"Failed to retrieve a list of WIA format information from a WIA device",
                                            FailureLine::kErrorIs, FailureLine::kApplicationMisbehaves};

}  // namespace

// Arrives as a dispatch of its own, so it runs on the other request worker
// while a Download on the same item waits in its handler.
COMMethodResult Cancel(IStream* object, ParamList params, ULONG) {
  const HandlerCall call("QorWiaTransfer::Cancel", object, params);
  call.TraceEntry();
  ComRef<IWiaTransfer> transfer;
  if (const HRESULT hr = call.Target(transfer); FAILED(hr)) return {hr, {}};
  const HRESULT hr = transfer->Cancel();
  if (FAILED(hr)) return call.Failed(hr, &kCancelFailed);
  return {hr, {}};
}

COMMethodResult Download(IStream* object, ParamList params, ULONG tag) {
  const HandlerCall call("QorWiaTransfer::Download", object, params);
  call.TraceEntry(tag);
  const int remoteId = call.Input<in_param<int>>(2);
  const long flags = call.Input<in_param<long>>(3);
  ComRef<QorWiaTransferCallback> proxy;
  MakeProxy(proxy, remoteId, tag);
  ComRef<IWiaTransfer> transfer;
  if (const HRESULT hr = call.Target(transfer); FAILED(hr)) return {hr, {}};
  const HRESULT hr = transfer->Download(static_cast<LONG>(flags), proxy.get());
  // Until the host has answered the end-of-transfer request, so that every
  // request of the transfer has reached it before the reply; nothing to
  // wait for when WIA ended the transfer without that message.
  proxy->WaitForEnd();
  if (FAILED(hr)) return call.Failed(hr, &kDownloadFailed);
  return {hr, {}};
}

COMMethodResult EnumWIA_FORMAT_INFO(IStream* object, ParamList params, ULONG) {
  const HandlerCall call("QorWiaTransfer::EnumWIA_FORMAT_INFO", object, params);
  call.TraceEntry();
  return call.ReturningInterface<IWiaTransfer, IEnumWIA_FORMAT_INFO>(
      rCOMMethods::QorWiaTransfer_EnumWIA_FORMAT_INFO, kEnumFormatInfoFailed,
      [](IWiaTransfer* transfer, IEnumWIA_FORMAT_INFO** formats) { return transfer->EnumWIA_FORMAT_INFO(formats); });
}

std::span<const HandlerEntry> Entries() {
  static constexpr HandlerEntry kEntries[] = {
      CarriedOut(rCOMMethods::QorWiaTransfer_Cancel, "QorWiaTransfer::Cancel", &Cancel),
      CarriedOut(rCOMMethods::QorWiaTransfer_Download, "QorWiaTransfer::Download", &Download),
      CarriedOut(rCOMMethods::QorWiaTransfer_EnumWIA_FORMAT_INFO, "QorWiaTransfer::EnumWIA_FORMAT_INFO",
                 &EnumWIA_FORMAT_INFO),
      NotCarriedOutEntry(rCOMMethods::QorWiaTransfer_Upload, "QorWiaTransfer::Upload"),
  };
  return kEntries;
}

}  // namespace dromel::QorWiaTransfer
