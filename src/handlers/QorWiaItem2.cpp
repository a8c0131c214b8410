// The handlers of the WIA 2 items and root items.
#include "handlers/HandlerCourse.h"
#include "handlers/HandlerGroups.h"

namespace dromel::QorWiaItem2 {

std::span<const HandlerEntry> Entries() {
  static constexpr HandlerEntry kEntries[] = {
      NotCarriedOutEntry(rCOMMethods::QorWiaItem2_CheckExtension, "QorWiaItem2::CheckExtension"),
      NotCarriedOutEntry(rCOMMethods::QorWiaItem2_CreateChildItem, "QorWiaItem2::CreateChildItem"),
      NotCarriedOutEntry(rCOMMethods::QorWiaItem2_DeleteItem, "QorWiaItem2::DeleteItem"),
      NotCarriedOutEntry(rCOMMethods::QorWiaItem2_DeviceCommand, "QorWiaItem2::DeviceCommand"),
      NotCarriedOutEntry(rCOMMethods::QorWiaItem2_DeviceDlg, "QorWiaItem2::DeviceDlg"),
      NotCarriedOutEntry(rCOMMethods::QorWiaItem2_Diagnostic, "QorWiaItem2::Diagnostic"),
      NotYetBuilt(rCOMMethods::QorWiaItem2_EnumChildItems, "QorWiaItem2::EnumChildItems"),
      NotCarriedOutEntry(rCOMMethods::QorWiaItem2_EnumDeviceCapabilities, "QorWiaItem2::EnumDeviceCapabilities"),
      NotCarriedOutEntry(rCOMMethods::QorWiaItem2_EnumRegisterEventInfo, "QorWiaItem2::EnumRegisterEventInfo"),
      NotCarriedOutEntry(rCOMMethods::QorWiaItem2_FindItemByName, "QorWiaItem2::FindItemByName"),
      NotCarriedOutEntry(rCOMMethods::QorWiaItem2_GetExtension, "QorWiaItem2::GetExtension"),
      NotYetBuilt(rCOMMethods::QorWiaItem2_GetItemCategory, "QorWiaItem2::GetItemCategory"),
      NotYetBuilt(rCOMMethods::QorWiaItem2_GetItemType, "QorWiaItem2::GetItemType"),
      NotCarriedOutEntry(rCOMMethods::QorWiaItem2_GetParentItem, "QorWiaItem2::GetParentItem"),
      NotCarriedOutEntry(rCOMMethods::QorWiaItem2_GetPreviewComponent, "QorWiaItem2::GetPreviewComponent"),
      NotCarriedOutEntry(rCOMMethods::QorWiaItem2_GetRootItem, "QorWiaItem2::GetRootItem"),
      NotYetBuilt(rCOMMethods::QorWiaItem2_QueryInterface, "QorWiaItem2::QueryInterface"),
  };
  return kEntries;
}

}  // namespace dromel::QorWiaItem2
