// The handlers of the WIA 1 items and root items.
#include "handlers/HandlerCourse.h"
#include "handlers/HandlerGroups.h"

namespace dromel::QorWiaItem {

std::span<const HandlerEntry> Entries() {
  static constexpr HandlerEntry kEntries[] = {
      NotCarriedOutEntry(rCOMMethods::QorWiaItem_AnalyzeItem, "QorWiaItem::AnalyzeItem"),
      NotCarriedOutEntry(rCOMMethods::QorWiaItem_CreateChildItem, "QorWiaItem::CreateChildItem"),
      NotCarriedOutEntry(rCOMMethods::QorWiaItem_DeleteItem, "QorWiaItem::DeleteItem"),
      NotCarriedOutEntry(rCOMMethods::QorWiaItem_DeviceCommand, "QorWiaItem::DeviceCommand"),
      NotYetBuilt(rCOMMethods::QorWiaItem_DeviceDlg, "QorWiaItem::DeviceDlg"),
      NotCarriedOutEntry(rCOMMethods::QorWiaItem_Diagnostic, "QorWiaItem::Diagnostic"),
      NotCarriedOutEntry(rCOMMethods::QorWiaItem_DumpDrvItemData, "QorWiaItem::DumpDrvItemData"),
      NotCarriedOutEntry(rCOMMethods::QorWiaItem_DumpItemData, "QorWiaItem::DumpItemData"),
      NotCarriedOutEntry(rCOMMethods::QorWiaItem_DumpTreeItemData, "QorWiaItem::DumpTreeItemData"),
      NotYetBuilt(rCOMMethods::QorWiaItem_EnumChildItems, "QorWiaItem::EnumChildItems"),
      NotCarriedOutEntry(rCOMMethods::QorWiaItem_EnumDeviceCapabilities, "QorWiaItem::EnumDeviceCapabilities"),
      NotCarriedOutEntry(rCOMMethods::QorWiaItem_EnumRegisterEventInfo, "QorWiaItem::EnumRegisterEventInfo"),
      NotCarriedOutEntry(rCOMMethods::QorWiaItem_FindItemByName, "QorWiaItem::FindItemByName"),
      NotYetBuilt(rCOMMethods::QorWiaItem_GetItemType, "QorWiaItem::GetItemType"),
      NotYetBuilt(rCOMMethods::QorWiaItem_GetRootItem, "QorWiaItem::GetRootItem"),
      NotYetBuilt(rCOMMethods::QorWiaItem_QueryInterface, "QorWiaItem::QueryInterface"),
  };
  return kEntries;
}

}  // namespace dromel::QorWiaItem
