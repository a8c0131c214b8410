// The handlers of the WIA 2 transfer of an item.
#include "handlers/HandlerCourse.h"
#include "handlers/HandlerGroups.h"

namespace dromel::QorWiaTransfer {
namespace {

constexpr FailureLine kCancelFailed{
    "Failed to cancel an ongoing transfer operation from a WIA device to the computer", FailureLine::kErrorIs,
    FailureLine::kApplicationMisbehaves};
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
      NotYetBuilt(rCOMMethods::QorWiaTransfer_Download, "QorWiaTransfer::Download"),
      CarriedOut(rCOMMethods::QorWiaTransfer_EnumWIA_FORMAT_INFO, "QorWiaTransfer::EnumWIA_FORMAT_INFO",
                 &EnumWIA_FORMAT_INFO),
      NotCarriedOutEntry(rCOMMethods::QorWiaTransfer_Upload, "QorWiaTransfer::Upload"),
  };
  return kEntries;
}

}  // namespace dromel::QorWiaTransfer
