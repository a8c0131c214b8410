// The handlers of the enumerator of WIA 1 child items.
#include "handlers/HandlerCourse.h"
#include "handlers/HandlerGroups.h"

namespace dromel::QorEnumWiaItem {

COMMethodResult Clone(IStream*, ParamList, ULONG) { return NotCarriedOut("QorEnumWiaItem::Clone"); }
COMMethodResult Skip(IStream*, ParamList, ULONG) { return NotCarriedOut("QorEnumWiaItem::Skip"); }

std::span<const HandlerEntry> Entries() {
  static constexpr HandlerEntry kEntries[] = {
      NotYetBuilt(rCOMMethods::QorEnumWiaItem_Reset, "QorEnumWiaItem::Reset"),
      NotYetBuilt(rCOMMethods::QorEnumWiaItem_QueryInterface, "QorEnumWiaItem::QueryInterface"),
      NotYetBuilt(rCOMMethods::QorEnumWiaItem_Next, "QorEnumWiaItem::Next"),
      NotYetBuilt(rCOMMethods::QorEnumWiaItem_GetCount, "QorEnumWiaItem::GetCount"),
  };
  return kEntries;
}

}  // namespace dromel::QorEnumWiaItem
