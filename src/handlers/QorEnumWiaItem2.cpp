// The handlers of the enumerator of WIA 2 child items.
#include "handlers/HandlerCourse.h"
#include "handlers/HandlerGroups.h"

namespace dromel::QorEnumWiaItem2 {

std::span<const HandlerEntry> Entries() {
  static constexpr HandlerEntry kEntries[] = {
      NotCarriedOutEntry(rCOMMethods::QorEnumWiaItem2_Clone, "QorEnumWiaItem2::Clone"),
      NotYetBuilt(rCOMMethods::QorEnumWiaItem2_GetCount, "QorEnumWiaItem2::GetCount"),
      NotYetBuilt(rCOMMethods::QorEnumWiaItem2_Next, "QorEnumWiaItem2::Next"),
      NotCarriedOutEntry(rCOMMethods::QorEnumWiaItem2_Reset, "QorEnumWiaItem2::Reset"),
      NotCarriedOutEntry(rCOMMethods::QorEnumWiaItem2_Skip, "QorEnumWiaItem2::Skip"),
      NotYetBuilt(rCOMMethods::QorEnumWiaItem2_QueryInterface, "QorEnumWiaItem2::QueryInterface"),
  };
  return kEntries;
}

}  // namespace dromel::QorEnumWiaItem2
