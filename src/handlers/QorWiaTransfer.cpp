// The handlers of the WIA 2 transfer of an item.
#include "handlers/HandlerCourse.h"
#include "handlers/HandlerGroups.h"

namespace dromel::QorWiaTransfer {

std::span<const HandlerEntry> Entries() {
  static constexpr HandlerEntry kEntries[] = {
      NotYetBuilt(rCOMMethods::QorWiaTransfer_Cancel, "QorWiaTransfer::Cancel"),
      NotYetBuilt(rCOMMethods::QorWiaTransfer_Download, "QorWiaTransfer::Download"),
      NotYetBuilt(rCOMMethods::QorWiaTransfer_EnumWIA_FORMAT_INFO, "QorWiaTransfer::EnumWIA_FORMAT_INFO"),
      NotCarriedOutEntry(rCOMMethods::QorWiaTransfer_Upload, "QorWiaTransfer::Upload"),
  };
  return kEntries;
}

}  // namespace dromel::QorWiaTransfer
