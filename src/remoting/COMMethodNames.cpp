/*
 * Turns a method number into its log name by indexing a fixed table, where the position of a
 * string is the number itself. The lookup keeps no state that changes and takes no lock, so calls
 * from several threads need no ordering. What it hands back points at a string literal that lives
 * as long as the module, so a caller may keep the pointer and must not free it. A number outside
 * the table yields a placeholder text rather than null, so the result can go straight into a %s
 * format.
 */
#include "remoting/COMMethodNames.h"

namespace dromel {

// The order of the strings carries the meaning: the numbers beside them are only comments, and
// nothing here compares them with rCOMMethods. A new name therefore goes at the end, since one
// inserted at 17 would make 18 log the old 17, QorEnumWIA_DEV_INFO_Clone, and shift the rest the
// same way. A dropped comma does similar damage and still compiles, because adjacent literals join
// into one and the later names move down by one.
const char* GetCOMMethodName(std::uint32_t method) {
  // The handler class, an underscore and the method; one text (100) departs
  // from the rule and is kept as the host's logs know it.
  static constexpr const char* kNames[] = {
    "QorWiaDevMgr_AddDeviceDlg",  // 0
    "QorWiaDevMgr_CreateDevice",  // 1
    "QorWiaDevMgr_EnumDeviceInfo",  // 2
    "QorWiaDevMgr_GetImageDlg",  // 3
    "QorWiaDevMgr_RegisterEventCallbackCLSID",  // 4
    "QorWiaDevMgr_RegisterEventCallbackInterface",  // 5
    "QorWiaDevMgr_RegisterEventCallbackProgram",  // 6
    "QorWiaDevMgr_SelectDeviceDlg",  // 7
    "QorWiaDevMgr_SelectDeviceDlgID",  // 8
    "QorWiaDevMgr2_CreateDevice",  // 9
    "QorWiaDevMgr2_EnumDeviceInfo",  // 10
    "QorWiaDevMgr2_GetImageDlg",  // 11
    "QorWiaDevMgr2_RegisterEventCallbackCLSID",  // 12
    "QorWiaDevMgr2_RegisterEventCallbackInterface",  // 13
    "QorWiaDevMgr2_RegisterEventCallbackProgram",  // 14
    "QorWiaDevMgr2_SelectDeviceDlg",  // 15
    "QorWiaDevMgr2_SelectDeviceDlgID",  // 16
    "QorEnumWIA_DEV_INFO_Clone",  // 17
    "QorEnumWIA_DEV_INFO_GetCount",  // 18
    "QorEnumWIA_DEV_INFO_Next",  // 19
    "QorEnumWIA_DEV_INFO_Reset",  // 20
    "QorEnumWIA_DEV_INFO_Skip",  // 21
    "QorWiaPropertyStorage_Commit",  // 22
    "QorWiaPropertyStorage_DeleteMultiple",  // 23
    "QorWiaPropertyStorage_DeletePropertyNames",  // 24
    "QorWiaPropertyStorage_Enum",  // 25
    "QorWiaPropertyStorage_GetCount",  // 26
    "QorWiaPropertyStorage_GetPropertyAttributes",  // 27
    "QorWiaPropertyStorage_GetPropertyStream",  // 28
    "QorWiaPropertyStorage_QueryInterface",  // 29
    "QorWiaPropertyStorage_ReadMultiple",  // 30
    "QorWiaPropertyStorage_ReadPropertyNames",  // 31
    "QorWiaPropertyStorage_Revert",  // 32
    "QorWiaPropertyStorage_SetClass",  // 33
    "QorWiaPropertyStorage_SetPropertyStream",  // 34
    "QorWiaPropertyStorage_SetTimes",  // 35
    "QorWiaPropertyStorage_Stat",  // 36
    "QorWiaPropertyStorage_WriteMultiple",  // 37
    "QorWiaPropertyStorage_WritePropertyNames",  // 38
    "QorWiaItem_AnalyzeItem",  // 39
    "QorWiaItem_CreateChildItem",  // 40
    "QorWiaItem_DeleteItem",  // 41
    "QorWiaItem_DeviceCommand",  // 42
    "QorWiaItem_DeviceDlg",  // 43
    "QorWiaItem_Diagnostic",  // 44
    "QorWiaItem_DumpDrvItemData",  // 45
    "QorWiaItem_DumpItemData",  // 46
    "QorWiaItem_DumpTreeItemData",  // 47
    "QorWiaItem_EnumChildItems",  // 48
    "QorWiaItem_EnumDeviceCapabilities",  // 49
    "QorWiaItem_EnumRegisterEventInfo",  // 50
    "QorWiaItem_FindItemByName",  // 51
    "QorWiaItem_GetItemType",  // 52
    "QorWiaItem_GetRootItem",  // 53
    "QorWiaItem_QueryInterface",  // 54
    "QorWiaItem2_CheckExtension",  // 55
    "QorWiaItem2_CreateChildItem",  // 56
    "QorWiaItem2_DeleteItem",  // 57
    "QorWiaItem2_DeviceCommand",  // 58
    "QorWiaItem2_DeviceDlg",  // 59
    "QorWiaItem2_Diagnostic",  // 60
    "QorWiaItem2_EnumChildItems",  // 61
    "QorWiaItem2_EnumDeviceCapabilities",  // 62
    "QorWiaItem2_EnumRegisterEventInfo",  // 63
    "QorWiaItem2_FindItemByName",  // 64
    "QorWiaItem2_GetExtension",  // 65
    "QorWiaItem2_GetItemCategory",  // 66
    "QorWiaItem2_GetItemType",  // 67
    "QorWiaItem2_GetParentItem",  // 68
    "QorWiaItem2_GetPreviewComponent",  // 69
    "QorWiaItem2_GetRootItem",  // 70
    "QorWiaItem2_QueryInterface",  // 71
    "QorWiaDataTransfer_idtEnumWIA_FORMAT_INFO",  // 72
    "QorWiaDataTransfer_idtGetBandedData",  // 73
    "QorWiaDataTransfer_idtGetData",  // 74
    "QorWiaDataTransfer_idtGetExtendedTransferInfo",  // 75
    "QorWiaDataTransfer_idtQueryGetData",  // 76
    "QorWiaTransfer_Cancel",  // 77
    "QorWiaTransfer_Download",  // 78
    "QorWiaTransfer_EnumWIA_FORMAT_INFO",  // 79
    "QorWiaTransfer_Upload",  // 80
    "QorWiaDataCallback_BandedDataCallback",  // 81
    "QorEnumWiaItem2_Clone",  // 82
    "QorEnumWiaItem2_GetCount",  // 83
    "QorEnumWiaItem2_Next",  // 84
    "QorEnumWiaItem2_Reset",  // 85
    "QorEnumWiaItem2_Skip",  // 86
    "QorEnumWIA_FORMAT_INFO_Clone",  // 87
    "QorEnumWIA_FORMAT_INFO_GetCount",  // 88
    "QorEnumWIA_FORMAT_INFO_Next",  // 89
    "QorEnumWIA_FORMAT_INFO_Reset",  // 90
    "QorEnumWIA_FORMAT_INFO_Skip",  // 91
    "QorWiaTransferCallback_GetNextStream",  // 92
    "QorWiaTransferCallback_TransferCallback",  // 93
    "QorEnumSTATPROPSTG_Clone",  // 94
    "QorEnumSTATPROPSTG_Next",  // 95
    "QorEnumSTATPROPSTG_Reset",  // 96
    "QorEnumSTATPROPSTG_Skip",  // 97
    "QorEnumWiaItem2_QueryInterface",  // 98
    "QorEnumSTATPROPSTG_QueryInterface",  // 99
    "CQorEnumWiaItem_Reset",  // 100
    "QorEnumWiaItem_QueryInterface",  // 101
    "QorEnumWiaItem_Next",  // 102
    "QorEnumWiaItem_GetCount",  // 103
    "QorWiaDataCallback_FileXFerCallback",  // 104
  };
  // The bound comes from the array itself, so it follows when a name is added: with 105 strings,
  // 104 passes and gives QorWiaDataCallback_FileXFerCallback, while 105 takes the fallback. The
  // parameter is unsigned, so a negative number converted to it becomes huge and fails too, and no
  // lower check is needed. All 32 bits are compared, unlike the handler lookup in Execute, which
  // masks with 0xFF: 0x164 (356) finds method 100 there but is unknown here.
  return method < sizeof(kNames) / sizeof(kNames[0]) ? kNames[method] : "UNKNOWN_METHOD_ID";
}

}  // namespace dromel
