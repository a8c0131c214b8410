// The handlers of the WIA 1 data transfer of an item.
#include "handlers/HandlerCourse.h"
#include "handlers/HandlerGroups.h"

namespace dromel::QorWiaDataTransfer {
namespace {

constexpr FailureLine kEnumFormatInfoFailed{
    "Failed to enumerate the available WIA format information of a WIA device"};

}  // namespace

COMMethodResult idtEnumWIA_FORMAT_INFO(IStream* object, ParamList params, ULONG) {
  const HandlerCall call("QorWiaDataTransfer::idtEnumWIA_FORMAT_INFO", object, params);
  call.TraceEntry();
  return call.ReturningInterface<IWiaDataTransfer, IEnumWIA_FORMAT_INFO>(
      rCOMMethods::QorWiaDataTransfer_idtEnumWIA_FORMAT_INFO, kEnumFormatInfoFailed,
      [](IWiaDataTransfer* transfer, IEnumWIA_FORMAT_INFO** formats) {
        return transfer->idtEnumWIA_FORMAT_INFO(formats);
      });
}

std::span<const HandlerEntry> Entries() {
  static constexpr HandlerEntry kEntries[] = {
      CarriedOut(rCOMMethods::QorWiaDataTransfer_idtEnumWIA_FORMAT_INFO, "QorWiaDataTransfer::idtEnumWIA_FORMAT_INFO",
                 &idtEnumWIA_FORMAT_INFO),
      NotYetBuilt(rCOMMethods::QorWiaDataTransfer_idtGetBandedData, "QorWiaDataTransfer::idtGetBandedData"),
      NotYetBuilt(rCOMMethods::QorWiaDataTransfer_idtGetData, "QorWiaDataTransfer::idtGetData"),
      NotCarriedOutEntry(rCOMMethods::QorWiaDataTransfer_idtGetExtendedTransferInfo, "QorWiaDataTransfer::idtGetExtendedTransferInfo"),
      NotCarriedOutEntry(rCOMMethods::QorWiaDataTransfer_idtQueryGetData, "QorWiaDataTransfer::idtQueryGetData"),
  };
  return kEntries;
}

}  // namespace dromel::QorWiaDataTransfer
