#include <gtest/gtest.h>

#include "remoting/COMMethodTable.h"

using namespace dromel;

namespace {

bool HasEntry(unsigned value) {
  COMMethodHandler handler;
  return FindCOMMethod(static_cast<rCOMMethods>(value), handler);
}

TEST(COMMethodTable, EveryMethodButTheHostBoundOnesHasAnEntry) {
  unsigned entries = 0;
  for (unsigned value = 0; value <= 255; ++value) {
    const bool hostBoundOrBeyond = value == 81 || value == 92 || value == 93 || value >= 104;
    EXPECT_EQ(HasEntry(value), !hostBoundOrBeyond) << value;
    entries += HasEntry(value) ? 1 : 0;
  }
  EXPECT_EQ(entries, COMMethodTable.size());
}

TEST(COMMethodTable, LookupLeavesTheHandlerAloneWhenAbsent) {
  COMMethodHandler handler = [](IStream*, ParamList, ULONG) { return COMMethodResult{S_FALSE, {7}}; };
  EXPECT_FALSE(FindCOMMethod(static_cast<rCOMMethods>(81), handler));
  EXPECT_EQ(handler(nullptr, {}, 0).hr, S_FALSE);
}

TEST(COMMethodTable, MethodsNotCarriedOutAnswerEFailWithoutBytes) {
  COMMethodHandler handler;
  ASSERT_TRUE(FindCOMMethod(rCOMMethods::QorWiaDevMgr_AddDeviceDlg, handler));
  const ParamList params;
  const COMMethodResult result = handler(nullptr, params, 0);
  EXPECT_EQ(result.hr, E_FAIL);
  EXPECT_TRUE(result.reply.empty());
}

}  // namespace
