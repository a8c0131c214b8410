/*
 * Checks the two lookups that start from a protocol method number: the one that finds a handler
 * and the one that gives a name. The handler tests go through FindCOMMethod and look at which
 * numbers have an entry, what a failed lookup leaves behind and what a method that is not carried
 * out answers. The name test builds its expected texts from a list of method groups, in which a
 * method's place decides its number, so a change to the numbering has to be made in that list too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "remoting/COMMethodNames.h"
#include "remoting/COMMethodTable.h"

using namespace dromel;

namespace {

// Only the result of the lookup counts here; the handler it may fill in is dropped.
bool HasEntry(unsigned value) {
  COMMethodHandler handler;
  return FindCOMMethod(static_cast<rCOMMethods>(value), handler);
}

TEST(COMMethodTable, EveryMethodButTheHostBoundOnesHasAnEntry) {
  unsigned entries = 0;
  for (unsigned value = 0; value <= 255; ++value) {
    // These are the callback methods in kGroups below: 81, 92, 93 and 104. Values from 105 on name
    // no method at all.
    const bool hostBoundOrBeyond = value == 81 || value == 92 || value == 93 || value >= 104;
    EXPECT_EQ(HasEntry(value), !hostBoundOrBeyond) << value;
    entries += HasEntry(value) ? 1 : 0;
  }
  // 104 values less the three exceptions leave 101 entries. Comparing with the table's size also
  // catches an entry whose number lies outside the range the loop walks.
  EXPECT_EQ(entries, COMMethodTable.size());
}

TEST(COMMethodTable, LookupLeavesTheHandlerAloneWhenAbsent) {
  // A marker handler: if the failed lookup overwrote or cleared it, the call below would not
  // return S_FALSE.
  COMMethodHandler handler = [](IStream*, ParamList, ULONG) { return COMMethodResult{S_FALSE, {7}}; };
  EXPECT_FALSE(FindCOMMethod(static_cast<rCOMMethods>(81), handler));
  EXPECT_EQ(handler(nullptr, {}, 0).hr, S_FALSE);
}

TEST(COMMethodTable, MethodsNotCarriedOutAnswerEFailWithoutBytes) {
  COMMethodHandler handler;
  // Having an entry does not mean that a method is carried out. The lookup is asserted because the
  // handler must not be called unless it was filled in.
  ASSERT_TRUE(FindCOMMethod(rCOMMethods::QorWiaDevMgr_AddDeviceDlg, handler));
  const ParamList params;
  const COMMethodResult result = handler(nullptr, params, 0);
  EXPECT_EQ(result.hr, E_FAIL);
  EXPECT_TRUE(result.reply.empty());
}

// The numbering as the protocol defines it: each group's methods take
// consecutive values from its first one, in the order listed.
struct MethodGroup {
  // Repeats what the sizes of the groups before it already imply, so that the name test can
  // compare the two.
  unsigned first;
  const char* handlerClass;
  std::vector<const char*> methods;
};

// The order is part of the data. QorWiaPropertyStorage starts at 22 and has 17 methods, so
// ReadMultiple, the ninth, is 30 and the next group starts at 39. A class may come up again with a
// later number, as QorEnumWiaItem2 does at 82 and 98.
const MethodGroup kGroups[] = {
    {0, "QorWiaDevMgr",
     {"AddDeviceDlg", "CreateDevice", "EnumDeviceInfo", "GetImageDlg", "RegisterEventCallbackCLSID",
      "RegisterEventCallbackInterface", "RegisterEventCallbackProgram", "SelectDeviceDlg", "SelectDeviceDlgID"}},
    {9, "QorWiaDevMgr2",
     {"CreateDevice", "EnumDeviceInfo", "GetImageDlg", "RegisterEventCallbackCLSID", "RegisterEventCallbackInterface",
      "RegisterEventCallbackProgram", "SelectDeviceDlg", "SelectDeviceDlgID"}},
    {17, "QorEnumWIA_DEV_INFO", {"Clone", "GetCount", "Next", "Reset", "Skip"}},
    {22, "QorWiaPropertyStorage",
     {"Commit", "DeleteMultiple", "DeletePropertyNames", "Enum", "GetCount", "GetPropertyAttributes",
      "GetPropertyStream", "QueryInterface", "ReadMultiple", "ReadPropertyNames", "Revert", "SetClass",
      "SetPropertyStream", "SetTimes", "Stat", "WriteMultiple", "WritePropertyNames"}},
    {39, "QorWiaItem",
     {"AnalyzeItem", "CreateChildItem", "DeleteItem", "DeviceCommand", "DeviceDlg", "Diagnostic", "DumpDrvItemData",
      "DumpItemData", "DumpTreeItemData", "EnumChildItems", "EnumDeviceCapabilities", "EnumRegisterEventInfo",
      "FindItemByName", "GetItemType", "GetRootItem", "QueryInterface"}},
    {55, "QorWiaItem2",
     {"CheckExtension", "CreateChildItem", "DeleteItem", "DeviceCommand", "DeviceDlg", "Diagnostic", "EnumChildItems",
      "EnumDeviceCapabilities", "EnumRegisterEventInfo", "FindItemByName", "GetExtension", "GetItemCategory",
      "GetItemType", "GetParentItem", "GetPreviewComponent", "GetRootItem", "QueryInterface"}},
    {72, "QorWiaDataTransfer",
     {"idtEnumWIA_FORMAT_INFO", "idtGetBandedData", "idtGetData", "idtGetExtendedTransferInfo", "idtQueryGetData"}},
    {77, "QorWiaTransfer", {"Cancel", "Download", "EnumWIA_FORMAT_INFO", "Upload"}},
    {81, "QorWiaDataCallback", {"BandedDataCallback"}},
    {82, "QorEnumWiaItem2", {"Clone", "GetCount", "Next", "Reset", "Skip"}},
    {87, "QorEnumWIA_FORMAT_INFO", {"Clone", "GetCount", "Next", "Reset", "Skip"}},
    {92, "QorWiaTransferCallback", {"GetNextStream", "TransferCallback"}},
    {94, "QorEnumSTATPROPSTG", {"Clone", "Next", "Reset", "Skip"}},
    {98, "QorEnumWiaItem2", {"QueryInterface"}},
    {99, "QorEnumSTATPROPSTG", {"QueryInterface"}},
    {100, "QorEnumWiaItem", {"Reset", "QueryInterface", "Next", "GetCount"}},
    {104, "QorWiaDataCallback", {"FileXFerCallback"}},
};

TEST(COMMethodNames, EveryValueNamesItsHandlerClassAndMethod) {
  std::vector<std::string> expected;
  for (const MethodGroup& group : kGroups) {
    // The number of names collected so far is the next free value: after the nine methods of the
    // first group it is 9, where the second must start.
    ASSERT_EQ(group.first, expected.size()) << group.handlerClass << ": the groups leave no value out";
    for (const char* method : group.methods) expected.push_back(std::string(group.handlerClass) + "_" + method);
  }
  // Values 0 to 104. It is asserted because the next line writes to index 100.
  ASSERT_EQ(expected.size(), 105u);
  expected[100] = "CQorEnumWiaItem_Reset";  // the one text that departs from the rule
  for (unsigned value = 0; value < expected.size(); ++value)
    EXPECT_EQ(GetCOMMethodName(value), expected[value]) << value;
  // 105 is the first value past the end. 256 would pass for method 0 if the number were cut to one
  // byte, and 0xFFFFFFFF would be -1 if it were compared as signed.
  for (std::uint32_t value : {105u, 255u, 256u, 0x7FFFFFFFu, 0xFFFFFFFFu})
    EXPECT_STREQ(GetCOMMethodName(value), "UNKNOWN_METHOD_ID") << value;
}

}  // namespace
