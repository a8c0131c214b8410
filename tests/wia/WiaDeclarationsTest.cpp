// The WIA declarations against the SDK's facts: the identifiers (under
// MinGW the WIA 1 ones come from the system's uuid library, so the same
// table checks our native values against it) and the record layouts that
// travel or are handed to WIA.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "win32.h"

namespace {

// A 16-byte GUID and a 4-byte medium type, with no padding.
static_assert(sizeof(WIA_FORMAT_INFO) == 20);
// Seven 4-byte fields, the last three reserved.
static_assert(sizeof(WIA_DATA_TRANSFER_INFO) == 28);
// A GUID between 4-byte fields: 4 + 16 + 4 + 4. The GUID needs only 4-byte alignment, so no gap
// opens before it.
static_assert(sizeof(WIA_DATA_CALLBACK_HEADER) == 28);
static_assert(sizeof(WIA_EXTENDED_TRANSFER_INFO) == 20);
// Two 4-byte fields put the 64-bit byte count at offset 8. The 4-byte status after it ends at 20,
// and alignment to 8 rounds the size up to 24.
static_assert(sizeof(WiaTransferParams) == 24 && offsetof(WiaTransferParams, ulTransferredBytes) == 8);
// These numbers hold for 64-bit builds: the 4-byte medium type is padded to 8, then come two
// 8-byte pointers. A 32-bit build would stop here.
static_assert(sizeof(STGMEDIUM) == 24 && offsetof(STGMEDIUM, lpszFileName) == 8);

// Gives the registry form of a GUID, with braces and upper-case hex digits, so the tables must be
// written in upper case too.
std::string Text(REFGUID guid) {
  // The text form has 38 characters and a terminator, 39 units in all. With too small a buffer
  // StringFromGUID2 writes nothing and returns 0, which would leave this text empty.
  OLECHAR units[40] = {};
  StringFromGUID2(guid, units, 40);
  std::string text;
  // Narrowing unit by unit is lossless, as the text holds only ASCII. It also avoids depending on
  // whether OLECHAR is wchar_t or char16_t.
  for (const OLECHAR* unit = units; *unit; ++unit) text += static_cast<char>(*unit);
  return text;
}

TEST(WiaDeclarations, IdentifiersAreTheSdks) {
  const struct {
    // A reference, so the row compares the identifier object the program links against and not a
    // copy of it.
    const GUID& guid;
    const char* name;
    const char* text;
  } cases[] = {
      {IID_IWiaDevMgr, "IWiaDevMgr", "{5EB2502A-8CF1-11D1-BF92-0060081ED811}"},
      {IID_IWiaDevMgr2, "IWiaDevMgr2", "{79C07CF1-CBDD-41EE-8EC3-F00080CADA7A}"},
      {IID_IEnumWIA_DEV_INFO, "IEnumWIA_DEV_INFO", "{5E38B83C-8CF1-11D1-BF92-0060081ED811}"},
      {IID_IWiaPropertyStorage, "IWiaPropertyStorage", "{98B5E8A0-29CC-491A-AAC0-E6DB4FDCCEB6}"},
      {IID_IWiaItem, "IWiaItem", "{4DB1AD10-3391-11D2-9A33-00C04FA36145}"},
      {IID_IWiaItem2, "IWiaItem2", "{6CBA0075-1287-407D-9B77-CF0E030435CC}"},
      {IID_IWiaDataTransfer, "IWiaDataTransfer", "{A6CEF998-A5B0-11D2-A08F-00C04F72DC3C}"},
      {IID_IWiaTransfer, "IWiaTransfer", "{C39D6942-2F4E-4D04-92FE-4EF4D3A1DE5A}"},
      {IID_IEnumWiaItem2, "IEnumWiaItem2", "{59970AF4-CD0D-44D9-AB24-52295630E582}"},
      {IID_IEnumWIA_FORMAT_INFO, "IEnumWIA_FORMAT_INFO", "{81BEFC5B-656D-44F1-B24C-D41D51B4DC81}"},
      {IID_IEnumSTATPROPSTG, "IEnumSTATPROPSTG", "{00000139-0000-0000-C000-000000000046}"},
      {IID_IEnumWiaItem, "IEnumWiaItem", "{5E8383FC-3391-11D2-9A33-00C04FA36145}"},
      {IID_IWiaDataCallback, "IWiaDataCallback", "{A558A866-A5B0-11D2-A08F-00C04F72DC3C}"},
      {IID_IWiaTransferCallback, "IWiaTransferCallback", "{27D4EAAF-28A6-4CA5-9AAB-E678168B9527}"},
      {IID_IWiaEventCallback, "IWiaEventCallback", "{AE6287B0-0084-11D2-973B-00A0C9068F2E}"},
      {CLSID_WiaDevMgr, "CLSID_WiaDevMgr", "{A1F4E726-8CF1-11D1-BF92-0060081ED811}"},
      {CLSID_WiaDevMgr2, "CLSID_WiaDevMgr2", "{B6C292BC-7C88-41EE-8B54-8EC92617E599}"},
      {WiaImgFmt_MEMORYBMP, "WiaImgFmt_MEMORYBMP", "{B96B3CAA-0728-11D3-9D7B-0000F81EF32E}"},
      {WiaImgFmt_BMP, "WiaImgFmt_BMP", "{B96B3CAB-0728-11D3-9D7B-0000F81EF32E}"},
      {WiaImgFmt_JPEG, "WiaImgFmt_JPEG", "{B96B3CAE-0728-11D3-9D7B-0000F81EF32E}"},
      {WiaImgFmt_PNG, "WiaImgFmt_PNG", "{B96B3CAF-0728-11D3-9D7B-0000F81EF32E}"},
      {WiaImgFmt_TIFF, "WiaImgFmt_TIFF", "{B96B3CB1-0728-11D3-9D7B-0000F81EF32E}"},
      {WiaImgFmt_RAWRGB, "WiaImgFmt_RAWRGB", "{BCA48B55-F272-4371-B0F1-4A150D057BB4}"},
      {WIA_CATEGORY_FINISHED_FILE, "WIA_CATEGORY_FINISHED_FILE", "{FF2B77CA-CF84-432B-A735-3A130DDE2A88}"},
      {WIA_CATEGORY_FLATBED, "WIA_CATEGORY_FLATBED", "{FB607B1F-43F3-488B-855B-FB703EC342A6}"},
      {WIA_CATEGORY_FEEDER, "WIA_CATEGORY_FEEDER", "{FE131934-F84C-42AD-8DA4-6129CDDD7288}"},
      {WIA_CATEGORY_ROOT, "WIA_CATEGORY_ROOT", "{F193526F-59B8-4A26-9888-E16E4F97CE10}"},
      {WIA_CATEGORY_FOLDER, "WIA_CATEGORY_FOLDER", "{C692A446-6F5A-481D-85BB-92E2E86FD30A}"},
  };
  // EXPECT, not ASSERT, so one run reports every wrong row; the name tells which one, as the GUID
  // texts alone are hard to place.
  for (const auto& c : cases) EXPECT_EQ(Text(c.guid), c.text) << c.name;
}

// Under MinGW these come from the system headers, so the same checks hold
// our native values to them.
TEST(WiaDeclarations, ConstantsAreTheSdks) {
  EXPECT_EQ(StiDeviceTypeDefault, 0);
  EXPECT_EQ(StiDeviceTypeScanner, 1);
  EXPECT_EQ(StiDeviceTypeDigitalCamera, 2);
  EXPECT_EQ(WIA_SELECT_DEVICE_NODEFAULT, 1);
  EXPECT_EQ(WIA_DEVICE_DIALOG_SINGLE_IMAGE, 2);
  // Callback message codes are compared for equality by the receiver, so a wrong value would make
  // it take one kind of message for another.
  EXPECT_EQ(IT_MSG_DATA, 2);
  EXPECT_EQ(IT_MSG_TERMINATION, 4);
  EXPECT_EQ(WiaItemTypeRoot, 8);
  // Media types are single bits that can be combined in a mask: 2 here, with 128 and 256 for the
  // WIA additions in the property table below.
  EXPECT_EQ(TYMED_FILE, 2);
  // HRESULT is signed while the literal 0x80210003 is unsigned. The cast makes both sides the same
  // negative number and avoids a mixed-sign comparison.
  EXPECT_EQ(WIA_ERROR_PAPER_EMPTY, static_cast<HRESULT>(0x80210003));
  // Despite the S in its name this code has the top bit set, so SUCCEEDED() is false for it and
  // callers that expect a success code have to test for it by value.
  EXPECT_EQ(WIA_S_NO_DEVICE_AVAILABLE, static_cast<HRESULT>(0x80210015));
}

// The property identifiers and values the service uses; under MinGW those
// of WIA 1 come from its wiadef.h.
TEST(WiaDeclarations, PropertyIdentifiersAreTheSdks) {
  const struct {
    // Wide enough for every row whatever type the constant has: 71682 would not fit into 16 bits.
    long value;
    // Equal numbers in different rows are no mistake. WIA_DPS_PAGES and WIA_IPS_PAGES are both
    // 3096, and small values such as 1 and 2 recur because they belong to different properties.
    // Some rows are combinations of bits: WIA_PROP_RW is read 1 plus write 2, and WIA_ITEM_RD is
    // 0x81, the read bit 1 with 0x80.
    long expected;
    const char* name;
  } cases[] = {
      {WIA_DIP_DEV_ID, 2, "WIA_DIP_DEV_ID"},
      {WIA_DIP_DEV_TYPE, 5, "WIA_DIP_DEV_TYPE"},
      {WIA_DIP_DRIVER_VERSION, 15, "WIA_DIP_DRIVER_VERSION"},
      {WIA_DPA_FIRMWARE_VERSION, 1026, "WIA_DPA_FIRMWARE_VERSION"},
      {WIA_DPA_DEVICE_TIME, 1028, "WIA_DPA_DEVICE_TIME"},
      {WIA_DPC_PICTURES_TAKEN, 2050, "WIA_DPC_PICTURES_TAKEN"},
      {WIA_DPS_HORIZONTAL_BED_SIZE, 3074, "WIA_DPS_HORIZONTAL_BED_SIZE"},
      {WIA_DPS_DOCUMENT_HANDLING_SELECT, 3088, "WIA_DPS_DOCUMENT_HANDLING_SELECT"},
      {WIA_DPS_PAGES, 3096, "WIA_DPS_PAGES"},
      {WIA_IPS_PAGES, 3096, "WIA_IPS_PAGES"},
      {WIA_IPA_ITEM_NAME, 4098, "WIA_IPA_ITEM_NAME"},
      {WIA_IPA_FORMAT, 4106, "WIA_IPA_FORMAT"},
      {WIA_IPA_TYMED, 4108, "WIA_IPA_TYMED"},
      {WIA_IPA_MIN_BUFFER_SIZE, 4118, "WIA_IPA_MIN_BUFFER_SIZE"},
      {WIA_IPA_FILENAME_EXTENSION, 4123, "WIA_IPA_FILENAME_EXTENSION"},
      {WIA_IPA_ITEM_CATEGORY, 4125, "WIA_IPA_ITEM_CATEGORY"},
      {WIA_IPC_THUMB_WIDTH, 5123, "WIA_IPC_THUMB_WIDTH"},
      {WIA_IPS_CUR_INTENT, 6146, "WIA_IPS_CUR_INTENT"},
      {WIA_IPS_XEXTENT, 6151, "WIA_IPS_XEXTENT"},
      {WIA_IPS_CONTRAST, 6155, "WIA_IPS_CONTRAST"},
      {WIA_PRIVATE_DEVPROP, 38914, "WIA_PRIVATE_DEVPROP"},
      {WIA_PRIVATE_ITEMPROP, 71682, "WIA_PRIVATE_ITEMPROP"},
      {WIA_PROP_RW, 3, "WIA_PROP_RW"},
      {WIA_PROP_NONE, 8, "WIA_PROP_NONE"},
      {WIA_PROP_RANGE, 0x10, "WIA_PROP_RANGE"},
      {WIA_PROP_LIST, 0x20, "WIA_PROP_LIST"},
      {WIA_PROP_FLAG, 0x40, "WIA_PROP_FLAG"},
      {WIA_LIST_VALUES, 2, "WIA_LIST_VALUES"},
      {WIA_RANGE_STEP, 3, "WIA_RANGE_STEP"},
      {WIA_FLAG_VALUES, 1, "WIA_FLAG_VALUES"},
      {FEEDER, 1, "FEEDER"},
      {FLATBED, 2, "FLATBED"},
      {FEED_READY, 1, "FEED_READY"},
      {WIA_DATA_GRAYSCALE, 2, "WIA_DATA_GRAYSCALE"},
      {WIA_DATA_COLOR, 3, "WIA_DATA_COLOR"},
      {TYMED_CALLBACK, 128, "TYMED_CALLBACK"},
      {TYMED_MULTIPAGE_FILE, 256, "TYMED_MULTIPAGE_FILE"},
      {WiaItemTypeProgrammableDataSource, 0x20000, "WiaItemTypeProgrammableDataSource"},
      {WIA_DEVINFO_ENUM_ALL, 0xF, "WIA_DEVINFO_ENUM_ALL"},
      {WIA_ITEM_RD, 0x81, "WIA_ITEM_RD"},
  };
  // Prints the name with a mismatch, since the two numbers alone would not show which property is
  // wrong.
  for (const auto& c : cases) EXPECT_EQ(c.value, c.expected) << c.name;
}

}  // namespace
