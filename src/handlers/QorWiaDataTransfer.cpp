// The handlers of the WIA 1 data transfer of an item.
#include "handlers/HandlerCourse.h"
#include "handlers/HandlerGroups.h"

namespace dromel::QorWiaDataTransfer {

std::span<const HandlerEntry> Entries() {
  static constexpr HandlerEntry kEntries[] = {
      NotYetBuilt(rCOMMethods::QorWiaDataTransfer_idtEnumWIA_FORMAT_INFO, "QorWiaDataTransfer::idtEnumWIA_FORMAT_INFO"),
      NotYetBuilt(rCOMMethods::QorWiaDataTransfer_idtGetBandedData, "QorWiaDataTransfer::idtGetBandedData"),
      NotYetBuilt(rCOMMethods::QorWiaDataTransfer_idtGetData, "QorWiaDataTransfer::idtGetData"),
      NotCarriedOutEntry(rCOMMethods::QorWiaDataTransfer_idtGetExtendedTransferInfo, "QorWiaDataTransfer::idtGetExtendedTransferInfo"),
      NotCarriedOutEntry(rCOMMethods::QorWiaDataTransfer_idtQueryGetData, "QorWiaDataTransfer::idtQueryGetData"),
  };
  return kEntries;
}

}  // namespace dromel::QorWiaDataTransfer
