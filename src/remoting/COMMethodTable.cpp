#include "remoting/COMMethodTable.h"

#include "common/DeveloperTrace.h"

namespace dromel {
namespace {

// The form of every method that is not carried out: it reads nothing, makes
// no WIA call and answers E_FAIL without reply bytes.
COMMethodHandler NotCarriedOut(const char* logName) {
  return [logName](IStream*, ParamList, ULONG) {
    TRACE_INFO("method not carried out", logName);
    return COMMethodResult{E_FAIL, {}};
  };
}

struct MethodEntry {
  rCOMMethods method;
  const char* logName;
};

}  // namespace

COMMethodTableType InitCOMMethodTable() {
  // Every value from 0 to 103 but the host-bound 81, 92 and 93.
  static constexpr MethodEntry kMethods[] = {
      {rCOMMethods::QorWiaDevMgr_AddDeviceDlg, "QorWiaDevMgr::AddDeviceDlg"},
      {rCOMMethods::QorWiaDevMgr_CreateDevice, "QorWiaDevMgr::CreateDevice"},
      {rCOMMethods::QorWiaDevMgr_EnumDeviceInfo, "QorWiaDevMgr::EnumDeviceInfo"},
      {rCOMMethods::QorWiaDevMgr_GetImageDlg, "QorWiaDevMgr::GetImageDlg"},
      {rCOMMethods::QorWiaDevMgr_RegisterEventCallbackCLSID, "QorWiaDevMgr::RegisterEventCallbackCLSID"},
      {rCOMMethods::QorWiaDevMgr_RegisterEventCallbackInterface, "QorWiaDevMgr::RegisterEventCallbackInterface"},
      {rCOMMethods::QorWiaDevMgr_RegisterEventCallbackProgram, "QorWiaDevMgr::RegisterEventCallbackProgram"},
      {rCOMMethods::QorWiaDevMgr_SelectDeviceDlg, "QorWiaDevMgr::SelectDeviceDlg"},
      {rCOMMethods::QorWiaDevMgr_SelectDeviceDlgID, "QorWiaDevMgr::SelectDeviceDlgID"},
      {rCOMMethods::QorWiaDevMgr2_CreateDevice, "QorWiaDevMgr2::CreateDevice"},
      {rCOMMethods::QorWiaDevMgr2_EnumDeviceInfo, "QorWiaDevMgr2::EnumDeviceInfo"},
      {rCOMMethods::QorWiaDevMgr2_GetImageDlg, "QorWiaDevMgr2::GetImageDlg"},
      {rCOMMethods::QorWiaDevMgr2_RegisterEventCallbackCLSID, "QorWiaDevMgr2::RegisterEventCallbackCLSID"},
      {rCOMMethods::QorWiaDevMgr2_RegisterEventCallbackInterface, "QorWiaDevMgr2::RegisterEventCallbackInterface"},
      {rCOMMethods::QorWiaDevMgr2_RegisterEventCallbackProgram, "QorWiaDevMgr2::RegisterEventCallbackProgram"},
      {rCOMMethods::QorWiaDevMgr2_SelectDeviceDlg, "QorWiaDevMgr2::SelectDeviceDlg"},
      {rCOMMethods::QorWiaDevMgr2_SelectDeviceDlgID, "QorWiaDevMgr2::SelectDeviceDlgID"},
      {rCOMMethods::QorEnumWIA_DEV_INFO_Clone, "QorEnumWIA_DEV_INFO::Clone"},
      {rCOMMethods::QorEnumWIA_DEV_INFO_GetCount, "QorEnumWIA_DEV_INFO::GetCount"},
      {rCOMMethods::QorEnumWIA_DEV_INFO_Next, "QorEnumWIA_DEV_INFO::Next"},
      {rCOMMethods::QorEnumWIA_DEV_INFO_Reset, "QorEnumWIA_DEV_INFO::Reset"},
      {rCOMMethods::QorEnumWIA_DEV_INFO_Skip, "QorEnumWIA_DEV_INFO::Skip"},
      {rCOMMethods::QorWiaPropertyStorage_Commit, "QorWiaPropertyStorage::Commit"},
      {rCOMMethods::QorWiaPropertyStorage_DeleteMultiple, "QorWiaPropertyStorage::DeleteMultiple"},
      {rCOMMethods::QorWiaPropertyStorage_DeletePropertyNames, "QorWiaPropertyStorage::DeletePropertyNames"},
      {rCOMMethods::QorWiaPropertyStorage_Enum, "QorWiaPropertyStorage::Enum"},
      {rCOMMethods::QorWiaPropertyStorage_GetCount, "QorWiaPropertyStorage::GetCount"},
      {rCOMMethods::QorWiaPropertyStorage_GetPropertyAttributes, "QorWiaPropertyStorage::GetPropertyAttributes"},
      {rCOMMethods::QorWiaPropertyStorage_GetPropertyStream, "QorWiaPropertyStorage::GetPropertyStream"},
      {rCOMMethods::QorWiaPropertyStorage_QueryInterface, "QorWiaPropertyStorage::QueryInterface"},
      {rCOMMethods::QorWiaPropertyStorage_ReadMultiple, "QorWiaPropertyStorage::ReadMultiple"},
      {rCOMMethods::QorWiaPropertyStorage_ReadPropertyNames, "QorWiaPropertyStorage::ReadPropertyNames"},
      {rCOMMethods::QorWiaPropertyStorage_Revert, "QorWiaPropertyStorage::Revert"},
      {rCOMMethods::QorWiaPropertyStorage_SetClass, "QorWiaPropertyStorage::SetClass"},
      {rCOMMethods::QorWiaPropertyStorage_SetPropertyStream, "QorWiaPropertyStorage::SetPropertyStream"},
      {rCOMMethods::QorWiaPropertyStorage_SetTimes, "QorWiaPropertyStorage::SetTimes"},
      {rCOMMethods::QorWiaPropertyStorage_Stat, "QorWiaPropertyStorage::Stat"},
      {rCOMMethods::QorWiaPropertyStorage_WriteMultiple, "QorWiaPropertyStorage::WriteMultiple"},
      {rCOMMethods::QorWiaPropertyStorage_WritePropertyNames, "QorWiaPropertyStorage::WritePropertyNames"},
      {rCOMMethods::QorWiaItem_AnalyzeItem, "QorWiaItem::AnalyzeItem"},
      {rCOMMethods::QorWiaItem_CreateChildItem, "QorWiaItem::CreateChildItem"},
      {rCOMMethods::QorWiaItem_DeleteItem, "QorWiaItem::DeleteItem"},
      {rCOMMethods::QorWiaItem_DeviceCommand, "QorWiaItem::DeviceCommand"},
      {rCOMMethods::QorWiaItem_DeviceDlg, "QorWiaItem::DeviceDlg"},
      {rCOMMethods::QorWiaItem_Diagnostic, "QorWiaItem::Diagnostic"},
      {rCOMMethods::QorWiaItem_DumpDrvItemData, "QorWiaItem::DumpDrvItemData"},
      {rCOMMethods::QorWiaItem_DumpItemData, "QorWiaItem::DumpItemData"},
      {rCOMMethods::QorWiaItem_DumpTreeItemData, "QorWiaItem::DumpTreeItemData"},
      {rCOMMethods::QorWiaItem_EnumChildItems, "QorWiaItem::EnumChildItems"},
      {rCOMMethods::QorWiaItem_EnumDeviceCapabilities, "QorWiaItem::EnumDeviceCapabilities"},
      {rCOMMethods::QorWiaItem_EnumRegisterEventInfo, "QorWiaItem::EnumRegisterEventInfo"},
      {rCOMMethods::QorWiaItem_FindItemByName, "QorWiaItem::FindItemByName"},
      {rCOMMethods::QorWiaItem_GetItemType, "QorWiaItem::GetItemType"},
      {rCOMMethods::QorWiaItem_GetRootItem, "QorWiaItem::GetRootItem"},
      {rCOMMethods::QorWiaItem_QueryInterface, "QorWiaItem::QueryInterface"},
      {rCOMMethods::QorWiaItem2_CheckExtension, "QorWiaItem2::CheckExtension"},
      {rCOMMethods::QorWiaItem2_CreateChildItem, "QorWiaItem2::CreateChildItem"},
      {rCOMMethods::QorWiaItem2_DeleteItem, "QorWiaItem2::DeleteItem"},
      {rCOMMethods::QorWiaItem2_DeviceCommand, "QorWiaItem2::DeviceCommand"},
      {rCOMMethods::QorWiaItem2_DeviceDlg, "QorWiaItem2::DeviceDlg"},
      {rCOMMethods::QorWiaItem2_Diagnostic, "QorWiaItem2::Diagnostic"},
      {rCOMMethods::QorWiaItem2_EnumChildItems, "QorWiaItem2::EnumChildItems"},
      {rCOMMethods::QorWiaItem2_EnumDeviceCapabilities, "QorWiaItem2::EnumDeviceCapabilities"},
      {rCOMMethods::QorWiaItem2_EnumRegisterEventInfo, "QorWiaItem2::EnumRegisterEventInfo"},
      {rCOMMethods::QorWiaItem2_FindItemByName, "QorWiaItem2::FindItemByName"},
      {rCOMMethods::QorWiaItem2_GetExtension, "QorWiaItem2::GetExtension"},
      {rCOMMethods::QorWiaItem2_GetItemCategory, "QorWiaItem2::GetItemCategory"},
      {rCOMMethods::QorWiaItem2_GetItemType, "QorWiaItem2::GetItemType"},
      {rCOMMethods::QorWiaItem2_GetParentItem, "QorWiaItem2::GetParentItem"},
      {rCOMMethods::QorWiaItem2_GetPreviewComponent, "QorWiaItem2::GetPreviewComponent"},
      {rCOMMethods::QorWiaItem2_GetRootItem, "QorWiaItem2::GetRootItem"},
      {rCOMMethods::QorWiaItem2_QueryInterface, "QorWiaItem2::QueryInterface"},
      {rCOMMethods::QorWiaDataTransfer_idtEnumWIA_FORMAT_INFO, "QorWiaDataTransfer::idtEnumWIA_FORMAT_INFO"},
      {rCOMMethods::QorWiaDataTransfer_idtGetBandedData, "QorWiaDataTransfer::idtGetBandedData"},
      {rCOMMethods::QorWiaDataTransfer_idtGetData, "QorWiaDataTransfer::idtGetData"},
      {rCOMMethods::QorWiaDataTransfer_idtGetExtendedTransferInfo, "QorWiaDataTransfer::idtGetExtendedTransferInfo"},
      {rCOMMethods::QorWiaDataTransfer_idtQueryGetData, "QorWiaDataTransfer::idtQueryGetData"},
      {rCOMMethods::QorWiaTransfer_Cancel, "QorWiaTransfer::Cancel"},
      {rCOMMethods::QorWiaTransfer_Download, "QorWiaTransfer::Download"},
      {rCOMMethods::QorWiaTransfer_EnumWIA_FORMAT_INFO, "QorWiaTransfer::EnumWIA_FORMAT_INFO"},
      {rCOMMethods::QorWiaTransfer_Upload, "QorWiaTransfer::Upload"},
      {rCOMMethods::QorEnumWiaItem2_Clone, "QorEnumWiaItem2::Clone"},
      {rCOMMethods::QorEnumWiaItem2_GetCount, "QorEnumWiaItem2::GetCount"},
      {rCOMMethods::QorEnumWiaItem2_Next, "QorEnumWiaItem2::Next"},
      {rCOMMethods::QorEnumWiaItem2_Reset, "QorEnumWiaItem2::Reset"},
      {rCOMMethods::QorEnumWiaItem2_Skip, "QorEnumWiaItem2::Skip"},
      {rCOMMethods::QorEnumWIA_FORMAT_INFO_Clone, "QorEnumWIA_FORMAT_INFO::Clone"},
      {rCOMMethods::QorEnumWIA_FORMAT_INFO_GetCount, "QorEnumWIA_FORMAT_INFO::GetCount"},
      {rCOMMethods::QorEnumWIA_FORMAT_INFO_Next, "QorEnumWIA_FORMAT_INFO::Next"},
      {rCOMMethods::QorEnumWIA_FORMAT_INFO_Reset, "QorEnumWIA_FORMAT_INFO::Reset"},
      {rCOMMethods::QorEnumWIA_FORMAT_INFO_Skip, "QorEnumWIA_FORMAT_INFO::Skip"},
      {rCOMMethods::QorEnumSTATPROPSTG_Clone, "QorEnumSTATPROPSTG::Clone"},
      {rCOMMethods::QorEnumSTATPROPSTG_Next, "QorEnumSTATPROPSTG::Next"},
      {rCOMMethods::QorEnumSTATPROPSTG_Reset, "QorEnumSTATPROPSTG::Reset"},
      {rCOMMethods::QorEnumSTATPROPSTG_Skip, "QorEnumSTATPROPSTG::Skip"},
      {rCOMMethods::QorEnumWiaItem2_QueryInterface, "QorEnumWiaItem2::QueryInterface"},
      {rCOMMethods::QorEnumSTATPROPSTG_QueryInterface, "QorEnumSTATPROPSTG::QueryInterface"},
      {rCOMMethods::QorEnumWiaItem_Reset, "QorEnumWiaItem::Reset"},
      {rCOMMethods::QorEnumWiaItem_QueryInterface, "QorEnumWiaItem::QueryInterface"},
      {rCOMMethods::QorEnumWiaItem_Next, "QorEnumWiaItem::Next"},
      {rCOMMethods::QorEnumWiaItem_GetCount, "QorEnumWiaItem::GetCount"},
  };
  COMMethodTableType table;
  // Each handler takes the list by value: it works on its own copy, and the
  // caller's stays as it was.
  for (const auto& entry : kMethods) table.emplace(entry.method, NotCarriedOut(entry.logName));
  return table;
}

bool FindCOMMethod(rCOMMethods method, COMMethodHandler& handler) {
  auto it = COMMethodTable.find(method);
  if (it == COMMethodTable.end()) return false;
  handler = it->second;
  return true;
}

}  // namespace dromel
