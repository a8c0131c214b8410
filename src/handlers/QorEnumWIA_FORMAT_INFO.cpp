// The handlers of the enumerator of transfer formats.
#include "handlers/HandlerCourse.h"
#include "handlers/HandlerGroups.h"

namespace dromel::QorEnumWIA_FORMAT_INFO {

std::span<const HandlerEntry> Entries() {
  static constexpr HandlerEntry kEntries[] = {
      NotCarriedOutEntry(rCOMMethods::QorEnumWIA_FORMAT_INFO_Clone, "QorEnumWIA_FORMAT_INFO::Clone"),
      NotYetBuilt(rCOMMethods::QorEnumWIA_FORMAT_INFO_GetCount, "QorEnumWIA_FORMAT_INFO::GetCount"),
      NotYetBuilt(rCOMMethods::QorEnumWIA_FORMAT_INFO_Next, "QorEnumWIA_FORMAT_INFO::Next"),
      NotYetBuilt(rCOMMethods::QorEnumWIA_FORMAT_INFO_Reset, "QorEnumWIA_FORMAT_INFO::Reset"),
      NotCarriedOutEntry(rCOMMethods::QorEnumWIA_FORMAT_INFO_Skip, "QorEnumWIA_FORMAT_INFO::Skip"),
  };
  return kEntries;
}

}  // namespace dromel::QorEnumWIA_FORMAT_INFO
