// WIA flags, message codes, item types and status codes, with the values of
// the Windows SDK.
#pragma once
#include "base.h"

// Device enumeration (EnumDeviceInfo).
#define WIA_DEVINFO_ENUM_ALL 0x0000000F
#define WIA_DEVINFO_ENUM_LOCAL 0x00000010

// Device types of the selection dialogs; the high word of a device's type
// property holds one of them.
enum _STI_DEVICE_TYPE {
  StiDeviceTypeDefault = 0,
  StiDeviceTypeScanner = 1,
  StiDeviceTypeDigitalCamera = 2,
  StiDeviceTypeStreamingVideo = 3,
};
using STI_DEVICE_TYPE = DWORD;

// Dialog flags (SelectDeviceDlg, DeviceDlg).
#define WIA_SELECT_DEVICE_NODEFAULT 0x00000001
#define WIA_DEVICE_DIALOG_SINGLE_IMAGE 0x00000002
#define WIA_DEVICE_DIALOG_USE_COMMON_UI 0x00000004

// Image intents (DeviceDlg).
#define WIA_INTENT_NONE 0x00000000
#define WIA_INTENT_IMAGE_TYPE_COLOR 0x00000001
#define WIA_INTENT_IMAGE_TYPE_GRAYSCALE 0x00000002
#define WIA_INTENT_IMAGE_TYPE_TEXT 0x00000004
#define WIA_INTENT_MINIMIZE_SIZE 0x00010000
#define WIA_INTENT_MAXIMIZE_QUALITY 0x00020000
#define WIA_INTENT_BEST_PREVIEW 0x00040000

// Banded-data callback messages (IWiaDataCallback, lMessage) and statuses.
#define IT_MSG_DATA_HEADER 0x0001
#define IT_MSG_DATA 0x0002
#define IT_MSG_STATUS 0x0003
#define IT_MSG_TERMINATION 0x0004
#define IT_MSG_NEW_PAGE 0x0005
#define IT_MSG_FILE_PREVIEW_DATA 0x0006
#define IT_MSG_FILE_PREVIEW_DATA_HEADER 0x0007
#define IT_STATUS_TRANSFER_FROM_DEVICE 0x0001
#define IT_STATUS_PROCESSING_DATA 0x0002
#define IT_STATUS_TRANSFER_TO_CLIENT 0x0004

// Transfer callback messages (IWiaTransferCallback, lMessage).
#define WIA_TRANSFER_MSG_STATUS 0x00001
#define WIA_TRANSFER_MSG_END_OF_STREAM 0x00002
#define WIA_TRANSFER_MSG_END_OF_TRANSFER 0x00003
#define WIA_TRANSFER_MSG_DEVICE_STATUS 0x00005
#define WIA_TRANSFER_MSG_NEW_PAGE 0x00006

// Item type flags (GetItemType).
#define WiaItemTypeFree 0x00000000
#define WiaItemTypeImage 0x00000001
#define WiaItemTypeFile 0x00000002
#define WiaItemTypeFolder 0x00000004
#define WiaItemTypeRoot 0x00000008
#define WiaItemTypeAnalyze 0x00000010
#define WiaItemTypeAudio 0x00000020
#define WiaItemTypeDevice 0x00000040
#define WiaItemTypeDeleted 0x00000080
#define WiaItemTypeDisconnected 0x00000100
#define WiaItemTypeHPanorama 0x00000200
#define WiaItemTypeVPanorama 0x00000400
#define WiaItemTypeBurst 0x00000800
#define WiaItemTypeStorage 0x00001000
#define WiaItemTypeTransfer 0x00002000
#define WiaItemTypeGenerated 0x00004000
#define WiaItemTypeHasAttachments 0x00008000
#define WiaItemTypeVideo 0x00010000
#define WiaItemTypeRemoved 0x80000000

// Status codes of the WIA facility (33).
#define WIA_ERROR_GENERAL_ERROR ((HRESULT)0x80210001L)
#define WIA_ERROR_PAPER_JAM ((HRESULT)0x80210002L)
#define WIA_ERROR_PAPER_EMPTY ((HRESULT)0x80210003L)
#define WIA_ERROR_PAPER_PROBLEM ((HRESULT)0x80210004L)
#define WIA_ERROR_OFFLINE ((HRESULT)0x80210005L)
#define WIA_ERROR_BUSY ((HRESULT)0x80210006L)
#define WIA_ERROR_WARMING_UP ((HRESULT)0x80210007L)
#define WIA_ERROR_USER_INTERVENTION ((HRESULT)0x80210008L)
#define WIA_ERROR_ITEM_DELETED ((HRESULT)0x80210009L)
#define WIA_ERROR_DEVICE_COMMUNICATION ((HRESULT)0x8021000AL)
#define WIA_ERROR_INVALID_COMMAND ((HRESULT)0x8021000BL)
#define WIA_S_NO_DEVICE_AVAILABLE ((HRESULT)0x80210015L)
#define WIA_STATUS_END_OF_MEDIA ((HRESULT)0x00210001L)
