// The WIA declarations against the SDK's facts: the identifiers (under
// MinGW the WIA 1 ones come from the system's uuid library, so the same
// table checks our native values against it) and the record layouts that
// travel or are handed to WIA.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "win32.h"

namespace {

static_assert(sizeof(WIA_FORMAT_INFO) == 20);
static_assert(sizeof(WIA_DATA_TRANSFER_INFO) == 28);
static_assert(sizeof(WIA_DATA_CALLBACK_HEADER) == 28);
static_assert(sizeof(WIA_EXTENDED_TRANSFER_INFO) == 20);
static_assert(sizeof(WiaTransferParams) == 24 && offsetof(WiaTransferParams, ulTransferredBytes) == 8);
static_assert(sizeof(STGMEDIUM) == 24 && offsetof(STGMEDIUM, lpszFileName) == 8);

std::string Text(REFGUID guid) {
  OLECHAR units[40] = {};
  StringFromGUID2(guid, units, 40);
  std::string text;
  for (const OLECHAR* unit = units; *unit; ++unit) text += static_cast<char>(*unit);
  return text;
}

TEST(WiaDeclarations, IdentifiersAreTheSdks) {
  const struct {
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
  };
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
  EXPECT_EQ(IT_MSG_DATA, 2);
  EXPECT_EQ(IT_MSG_TERMINATION, 4);
  EXPECT_EQ(WiaItemTypeRoot, 8);
  EXPECT_EQ(TYMED_FILE, 2);
  EXPECT_EQ(WIA_ERROR_PAPER_EMPTY, static_cast<HRESULT>(0x80210003));
  EXPECT_EQ(WIA_S_NO_DEVICE_AVAILABLE, static_cast<HRESULT>(0x80210015));
}

}  // namespace
