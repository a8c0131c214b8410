// The handlers of the enumerator of device information property storages.
#include "handlers/HandlerCourse.h"
#include "handlers/HandlerGroups.h"

namespace dromel::QorEnumWIA_DEV_INFO {

std::span<const HandlerEntry> Entries() {
  static constexpr HandlerEntry kEntries[] = {
      NotCarriedOutEntry(rCOMMethods::QorEnumWIA_DEV_INFO_Clone, "QorEnumWIA_DEV_INFO::Clone"),
      NotYetBuilt(rCOMMethods::QorEnumWIA_DEV_INFO_GetCount, "QorEnumWIA_DEV_INFO::GetCount"),
      NotYetBuilt(rCOMMethods::QorEnumWIA_DEV_INFO_Next, "QorEnumWIA_DEV_INFO::Next"),
      NotYetBuilt(rCOMMethods::QorEnumWIA_DEV_INFO_Reset, "QorEnumWIA_DEV_INFO::Reset"),
      NotCarriedOutEntry(rCOMMethods::QorEnumWIA_DEV_INFO_Skip, "QorEnumWIA_DEV_INFO::Skip"),
  };
  return kEntries;
}

}  // namespace dromel::QorEnumWIA_DEV_INFO
