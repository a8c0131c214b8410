// The handlers of the enumerator of property descriptions.
#include "handlers/HandlerCourse.h"
#include "handlers/HandlerGroups.h"

namespace dromel::QorEnumSTATPROPSTG {

std::span<const HandlerEntry> Entries() {
  static constexpr HandlerEntry kEntries[] = {
      NotCarriedOutEntry(rCOMMethods::QorEnumSTATPROPSTG_Clone, "QorEnumSTATPROPSTG::Clone"),
      NotYetBuilt(rCOMMethods::QorEnumSTATPROPSTG_Next, "QorEnumSTATPROPSTG::Next"),
      NotCarriedOutEntry(rCOMMethods::QorEnumSTATPROPSTG_Reset, "QorEnumSTATPROPSTG::Reset"),
      NotCarriedOutEntry(rCOMMethods::QorEnumSTATPROPSTG_Skip, "QorEnumSTATPROPSTG::Skip"),
      NotYetBuilt(rCOMMethods::QorEnumSTATPROPSTG_QueryInterface, "QorEnumSTATPROPSTG::QueryInterface"),
  };
  return kEntries;
}

}  // namespace dromel::QorEnumSTATPROPSTG
