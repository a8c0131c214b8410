// The one-byte number of every remoted WIA method and host-bound request.
#pragma once

#include <cstdint>

namespace dromel {

// Grouped by interface; within a group in the order the host numbers them.
// Each name is the handler group and the method.
enum class rCOMMethods : std::uint8_t {
  // Each group starts at a written number and the rest count up from it. A name inserted in the
  // middle shifts those after it, and the compiler accepts the overlap that follows: one more
  // entry here would give QorWiaDevMgr_SelectDeviceDlgID the value 9, which is already
  // QorWiaDevMgr2_CreateDevice.
  QorWiaDevMgr_AddDeviceDlg = 0,
  QorWiaDevMgr_CreateDevice,
  QorWiaDevMgr_EnumDeviceInfo,
  QorWiaDevMgr_GetImageDlg,
  QorWiaDevMgr_RegisterEventCallbackCLSID,
  QorWiaDevMgr_RegisterEventCallbackInterface,
  QorWiaDevMgr_RegisterEventCallbackProgram,
  QorWiaDevMgr_SelectDeviceDlg,
  QorWiaDevMgr_SelectDeviceDlgID,

  // The same methods in the same order as the group above without AddDeviceDlg, so each number is
  // its counterpart's plus 8: CreateDevice is 1 there and 9 here.
  QorWiaDevMgr2_CreateDevice = 9,
  QorWiaDevMgr2_EnumDeviceInfo,
  QorWiaDevMgr2_GetImageDlg,
  QorWiaDevMgr2_RegisterEventCallbackCLSID,
  QorWiaDevMgr2_RegisterEventCallbackInterface,
  QorWiaDevMgr2_RegisterEventCallbackProgram,
  QorWiaDevMgr2_SelectDeviceDlg,
  QorWiaDevMgr2_SelectDeviceDlgID,

  QorEnumWIA_DEV_INFO_Clone = 17,
  QorEnumWIA_DEV_INFO_GetCount,
  QorEnumWIA_DEV_INFO_Next,
  QorEnumWIA_DEV_INFO_Reset,
  QorEnumWIA_DEV_INFO_Skip,

  QorWiaPropertyStorage_Commit = 22,
  QorWiaPropertyStorage_DeleteMultiple,
  QorWiaPropertyStorage_DeletePropertyNames,
  QorWiaPropertyStorage_Enum,
  QorWiaPropertyStorage_GetCount,
  QorWiaPropertyStorage_GetPropertyAttributes,
  QorWiaPropertyStorage_GetPropertyStream,
  QorWiaPropertyStorage_QueryInterface,
  QorWiaPropertyStorage_ReadMultiple,
  QorWiaPropertyStorage_ReadPropertyNames,
  QorWiaPropertyStorage_Revert,
  QorWiaPropertyStorage_SetClass,
  QorWiaPropertyStorage_SetPropertyStream,
  QorWiaPropertyStorage_SetTimes,
  QorWiaPropertyStorage_Stat,
  QorWiaPropertyStorage_WriteMultiple,
  QorWiaPropertyStorage_WritePropertyNames,

  // There is no fixed distance to the QorWiaItem2 group, whose methods differ: CreateChildItem is
  // 40 here and 56 there, but EnumChildItems is 48 and 61.
  QorWiaItem_AnalyzeItem = 39,
  QorWiaItem_CreateChildItem,
  QorWiaItem_DeleteItem,
  QorWiaItem_DeviceCommand,
  QorWiaItem_DeviceDlg,
  QorWiaItem_Diagnostic,
  QorWiaItem_DumpDrvItemData,
  QorWiaItem_DumpItemData,
  QorWiaItem_DumpTreeItemData,
  QorWiaItem_EnumChildItems,
  QorWiaItem_EnumDeviceCapabilities,
  QorWiaItem_EnumRegisterEventInfo,
  QorWiaItem_FindItemByName,
  QorWiaItem_GetItemType,
  QorWiaItem_GetRootItem,
  QorWiaItem_QueryInterface,

  QorWiaItem2_CheckExtension = 55,
  QorWiaItem2_CreateChildItem,
  QorWiaItem2_DeleteItem,
  QorWiaItem2_DeviceCommand,
  QorWiaItem2_DeviceDlg,
  QorWiaItem2_Diagnostic,
  QorWiaItem2_EnumChildItems,
  QorWiaItem2_EnumDeviceCapabilities,
  QorWiaItem2_EnumRegisterEventInfo,
  QorWiaItem2_FindItemByName,
  QorWiaItem2_GetExtension,
  QorWiaItem2_GetItemCategory,
  QorWiaItem2_GetItemType,
  QorWiaItem2_GetParentItem,
  QorWiaItem2_GetPreviewComponent,
  QorWiaItem2_GetRootItem,
  QorWiaItem2_QueryInterface,

  QorWiaDataTransfer_idtEnumWIA_FORMAT_INFO = 72,
  QorWiaDataTransfer_idtGetBandedData,
  QorWiaDataTransfer_idtGetData,
  QorWiaDataTransfer_idtGetExtendedTransferInfo,
  QorWiaDataTransfer_idtQueryGetData,

  QorWiaTransfer_Cancel = 77,
  QorWiaTransfer_Download,
  QorWiaTransfer_EnumWIA_FORMAT_INFO,
  QorWiaTransfer_Upload,

  // Host-bound: the banded-data callback.
  QorWiaDataCallback_BandedDataCallback = 81,

  // Clone, GetCount, Next, Reset and Skip keep this order in the groups at 17, 82 and 87.
  QorEnumWiaItem2_Clone = 82,
  QorEnumWiaItem2_GetCount,
  QorEnumWiaItem2_Next,
  QorEnumWiaItem2_Reset,
  QorEnumWiaItem2_Skip,

  QorEnumWIA_FORMAT_INFO_Clone = 87,
  QorEnumWIA_FORMAT_INFO_GetCount,
  QorEnumWIA_FORMAT_INFO_Next,
  QorEnumWIA_FORMAT_INFO_Reset,
  QorEnumWIA_FORMAT_INFO_Skip,

  // Host-bound: the transfer callback's two requests.
  QorWiaTransferCallback_GetNextStream = 92,
  QorWiaTransferCallback_TransferCallback,

  // Has no GetCount, so Next is the second number here (95) and not the third as in the groups at
  // 82 and 87.
  QorEnumSTATPROPSTG_Clone = 94,
  QorEnumSTATPROPSTG_Next,
  QorEnumSTATPROPSTG_Reset,
  QorEnumSTATPROPSTG_Skip,

  // These two stand apart from their groups: the number after QorEnumWiaItem2_Skip, 87, already
  // belongs to the next group. Both are written out, so neither depends on its neighbour.
  QorEnumWiaItem2_QueryInterface = 98,
  QorEnumSTATPROPSTG_QueryInterface = 99,

  // IEnumWiaItem's Clone and Skip have no number.
  QorEnumWiaItem_Reset = 100,
  QorEnumWiaItem_QueryInterface,
  QorEnumWiaItem_Next,
  QorEnumWiaItem_GetCount,

  // Host-bound: one block of an acquired image file.
  QorWiaDataCallback_FileXFerCallback = 104,
};

// Equals the highest enumerator, and the values from 0 to 104 have no gaps, so a received byte
// names a method exactly when it is at most this. It is a separate literal: a method added as 105
// needs it raised as well.
inline constexpr unsigned kLastCOMMethod = 104;

}  // namespace dromel
