// WIA property identifiers, their access and valid-value flags, the values
// some of them take, the image formats and the WIA 2 item categories, with
// the values of the Windows SDK.
#pragma once
#include "base.h"

// Property access (GetPropertyAttributes' flags) and the kind of valid
// values the attribute value describes.
#define WIA_PROP_READ 0x01
#define WIA_PROP_WRITE 0x02
#define WIA_PROP_RW (WIA_PROP_READ | WIA_PROP_WRITE)
#define WIA_PROP_SYNC_REQUIRED 0x04
#define WIA_PROP_NONE 0x08
#define WIA_PROP_RANGE 0x10
#define WIA_PROP_LIST 0x20
#define WIA_PROP_FLAG 0x40
#define WIA_PROP_CACHEABLE 0x10000

// Element positions in the attribute value of each kind.
#define WIA_RANGE_MIN 0
#define WIA_RANGE_NOM 1
#define WIA_RANGE_MAX 2
#define WIA_RANGE_STEP 3
#define WIA_RANGE_NUM_ELEMS 4
#define WIA_LIST_COUNT 0
#define WIA_LIST_NOM 1
#define WIA_LIST_VALUES 2
#define WIA_LIST_NUM_ELEMS 2
#define WIA_FLAG_NOM 0
#define WIA_FLAG_VALUES 1
#define WIA_FLAG_NUM_ELEMS 2

// Item access rights (WIA_IPA_ACCESS_RIGHTS).
#define WIA_ITEM_CAN_BE_DELETED 0x80
#define WIA_ITEM_READ WIA_PROP_READ
#define WIA_ITEM_WRITE WIA_PROP_WRITE
#define WIA_ITEM_RD (WIA_ITEM_READ | WIA_ITEM_CAN_BE_DELETED)
#define WIA_ITEM_RWD (WIA_ITEM_READ | WIA_ITEM_WRITE | WIA_ITEM_CAN_BE_DELETED)

// Device information: the properties of every IEnumWIA_DEV_INFO element.
#define WIA_DIP_DEV_ID 2
#define WIA_DIP_VEND_DESC 3
#define WIA_DIP_DEV_DESC 4
#define WIA_DIP_DEV_TYPE 5
#define WIA_DIP_PORT_NAME 6
#define WIA_DIP_DEV_NAME 7
#define WIA_DIP_SERVER_NAME 8
#define WIA_DIP_REMOTE_DEV_ID 9
#define WIA_DIP_UI_CLSID 10
#define WIA_DIP_HW_CONFIG 11
#define WIA_DIP_BAUDRATE 12
#define WIA_DIP_STI_GEN_CAPABILITIES 13
#define WIA_DIP_WIA_VERSION 14
#define WIA_DIP_DRIVER_VERSION 15

// Common device properties.
#define WIA_DPA_FIRMWARE_VERSION 1026
#define WIA_DPA_CONNECT_STATUS 1027
#define WIA_DPA_DEVICE_TIME 1028
#define WIA_DEVICE_NOT_CONNECTED 0
#define WIA_DEVICE_CONNECTED 1

// Camera device properties.
#define WIA_DPC_PICTURES_TAKEN 2050
#define WIA_DPC_PICTURES_REMAINING 2051

// Scanner device properties; bed and sheet sizes in thousandths of an inch.
#define WIA_DPS_HORIZONTAL_BED_SIZE 3074
#define WIA_DPS_VERTICAL_BED_SIZE 3075
#define WIA_DPS_HORIZONTAL_SHEET_FEED_SIZE 3076
#define WIA_DPS_VERTICAL_SHEET_FEED_SIZE 3077
#define WIA_DPS_DOCUMENT_HANDLING_CAPABILITIES 3086
#define WIA_DPS_DOCUMENT_HANDLING_STATUS 3087
#define WIA_DPS_DOCUMENT_HANDLING_SELECT 3088
#define WIA_DPS_DOCUMENT_HANDLING_CAPACITY 3089
#define WIA_DPS_OPTICAL_XRES 3090
#define WIA_DPS_OPTICAL_YRES 3091
#define WIA_DPS_PAGES 3096
// WIA 2 keeps both on the feeder item under these names.
#define WIA_IPS_DOCUMENT_HANDLING_SELECT WIA_DPS_DOCUMENT_HANDLING_SELECT
#define WIA_IPS_PAGES WIA_DPS_PAGES

// Document handling: capabilities and selection, and status.
#define FEEDER 0x001
#define FLATBED 0x002
#define DUPLEX 0x004
#define FEED_READY 0x01
#define FLAT_READY 0x02

// Common item properties.
#define WIA_IPA_ITEM_NAME 4098
#define WIA_IPA_FULL_ITEM_NAME 4099
#define WIA_IPA_ITEM_TIME 4100
#define WIA_IPA_ITEM_FLAGS 4101
#define WIA_IPA_ACCESS_RIGHTS 4102
#define WIA_IPA_DATATYPE 4103
#define WIA_IPA_DEPTH 4104
#define WIA_IPA_PREFERRED_FORMAT 4105
#define WIA_IPA_FORMAT 4106
#define WIA_IPA_COMPRESSION 4107
#define WIA_IPA_TYMED 4108
#define WIA_IPA_CHANNELS_PER_PIXEL 4109
#define WIA_IPA_BITS_PER_CHANNEL 4110
#define WIA_IPA_PLANAR 4111
#define WIA_IPA_PIXELS_PER_LINE 4112
#define WIA_IPA_BYTES_PER_LINE 4113
#define WIA_IPA_NUMBER_OF_LINES 4114
#define WIA_IPA_ITEM_SIZE 4116
#define WIA_IPA_MIN_BUFFER_SIZE 4118
#define WIA_IPA_BUFFER_SIZE 4118
#define WIA_IPA_FILENAME_EXTENSION 4123
#define WIA_IPA_ITEM_CATEGORY 4125

// Camera item properties.
#define WIA_IPC_THUMB_WIDTH 5123
#define WIA_IPC_THUMB_HEIGHT 5124

// Scanner item properties; positions and extents in pixels.
#define WIA_IPS_CUR_INTENT 6146
#define WIA_IPS_XRES 6147
#define WIA_IPS_YRES 6148
#define WIA_IPS_XPOS 6149
#define WIA_IPS_YPOS 6150
#define WIA_IPS_XEXTENT 6151
#define WIA_IPS_YEXTENT 6152
#define WIA_IPS_BRIGHTNESS 6154
#define WIA_IPS_CONTRAST 6155

// The first identifiers a driver may give properties of its own.
#define WIA_PRIVATE_DEVPROP 38914
#define WIA_PRIVATE_ITEMPROP 71682

// Data types (WIA_IPA_DATATYPE) and compression (WIA_IPA_COMPRESSION).
#define WIA_DATA_THRESHOLD 0
#define WIA_DATA_DITHER 1
#define WIA_DATA_GRAYSCALE 2
#define WIA_DATA_COLOR 3
#define WIA_COMPRESSION_NONE 0

// The media WIA adds to TYMED's (WIA_IPA_TYMED, WIA_FORMAT_INFO).
#define TYMED_CALLBACK 128
#define TYMED_MULTIPAGE_FILE 256
#define TYMED_MULTIPAGE_CALLBACK 512

// A WIA 2 item type flag: the item is a source the application programs.
#define WiaItemTypeProgrammableDataSource 0x00020000

// Image formats.
inline constexpr GUID WiaImgFmt_MEMORYBMP = {0xB96B3CAA, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
inline constexpr GUID WiaImgFmt_BMP = {0xB96B3CAB, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
inline constexpr GUID WiaImgFmt_JPEG = {0xB96B3CAE, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
inline constexpr GUID WiaImgFmt_PNG = {0xB96B3CAF, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
inline constexpr GUID WiaImgFmt_TIFF = {0xB96B3CB1, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
inline constexpr GUID WiaImgFmt_RAWRGB = {0xBCA48B55, 0xF272, 0x4371, {0xB0, 0xF1, 0x4A, 0x15, 0x0D, 0x05, 0x7B, 0xB4}};

// WIA 2 item categories (WIA_IPA_ITEM_CATEGORY, IWiaItem2::GetItemCategory).
inline constexpr GUID WIA_CATEGORY_FINISHED_FILE = {0xFF2B77CA, 0xCF84, 0x432B,
                                                    {0xA7, 0x35, 0x3A, 0x13, 0x0D, 0xDE, 0x2A, 0x88}};
inline constexpr GUID WIA_CATEGORY_FLATBED = {0xFB607B1F, 0x43F3, 0x488B, {0x85, 0x5B, 0xFB, 0x70, 0x3E, 0xC3, 0x42, 0xA6}};
inline constexpr GUID WIA_CATEGORY_FEEDER = {0xFE131934, 0xF84C, 0x42AD, {0x8D, 0xA4, 0x61, 0x29, 0xCD, 0xDD, 0x72, 0x88}};
inline constexpr GUID WIA_CATEGORY_ROOT = {0xF193526F, 0x59B8, 0x4A26, {0x98, 0x88, 0xE1, 0x6E, 0x4F, 0x97, 0xCE, 0x10}};
inline constexpr GUID WIA_CATEGORY_FOLDER = {0xC692A446, 0x6F5A, 0x481D, {0x85, 0xBB, 0x92, 0xE2, 0xE8, 0x6F, 0xD3, 0x0A}};
