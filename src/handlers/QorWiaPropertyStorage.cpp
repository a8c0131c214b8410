// The handlers of the property storages of devices, items and device information.
#include "handlers/HandlerCourse.h"
#include "handlers/HandlerGroups.h"

namespace dromel::QorWiaPropertyStorage {

std::span<const HandlerEntry> Entries() {
  static constexpr HandlerEntry kEntries[] = {
      NotCarriedOutEntry(rCOMMethods::QorWiaPropertyStorage_Commit, "QorWiaPropertyStorage::Commit"),
      NotCarriedOutEntry(rCOMMethods::QorWiaPropertyStorage_DeleteMultiple, "QorWiaPropertyStorage::DeleteMultiple"),
      NotCarriedOutEntry(rCOMMethods::QorWiaPropertyStorage_DeletePropertyNames, "QorWiaPropertyStorage::DeletePropertyNames"),
      NotYetBuilt(rCOMMethods::QorWiaPropertyStorage_Enum, "QorWiaPropertyStorage::Enum"),
      NotCarriedOutEntry(rCOMMethods::QorWiaPropertyStorage_GetCount, "QorWiaPropertyStorage::GetCount"),
      NotYetBuilt(rCOMMethods::QorWiaPropertyStorage_GetPropertyAttributes, "QorWiaPropertyStorage::GetPropertyAttributes"),
      NotCarriedOutEntry(rCOMMethods::QorWiaPropertyStorage_GetPropertyStream, "QorWiaPropertyStorage::GetPropertyStream"),
      NotYetBuilt(rCOMMethods::QorWiaPropertyStorage_QueryInterface, "QorWiaPropertyStorage::QueryInterface"),
      NotYetBuilt(rCOMMethods::QorWiaPropertyStorage_ReadMultiple, "QorWiaPropertyStorage::ReadMultiple"),
      NotCarriedOutEntry(rCOMMethods::QorWiaPropertyStorage_ReadPropertyNames, "QorWiaPropertyStorage::ReadPropertyNames"),
      NotCarriedOutEntry(rCOMMethods::QorWiaPropertyStorage_Revert, "QorWiaPropertyStorage::Revert"),
      NotCarriedOutEntry(rCOMMethods::QorWiaPropertyStorage_SetClass, "QorWiaPropertyStorage::SetClass"),
      NotCarriedOutEntry(rCOMMethods::QorWiaPropertyStorage_SetPropertyStream, "QorWiaPropertyStorage::SetPropertyStream"),
      NotCarriedOutEntry(rCOMMethods::QorWiaPropertyStorage_SetTimes, "QorWiaPropertyStorage::SetTimes"),
      NotCarriedOutEntry(rCOMMethods::QorWiaPropertyStorage_Stat, "QorWiaPropertyStorage::Stat"),
      NotYetBuilt(rCOMMethods::QorWiaPropertyStorage_WriteMultiple, "QorWiaPropertyStorage::WriteMultiple"),
      NotCarriedOutEntry(rCOMMethods::QorWiaPropertyStorage_WritePropertyNames, "QorWiaPropertyStorage::WritePropertyNames"),
  };
  return kEntries;
}

}  // namespace dromel::QorWiaPropertyStorage
