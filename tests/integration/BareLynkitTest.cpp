// Runs from the folder that holds the lynkit variant without InitLynkit and
// DeinitLynkit, beside copies of the driver and platform libraries, so that
// the driver imports that variant.
#include <gtest/gtest.h>

#include "DriverFixture.h"

namespace integration {
namespace {

using testbed::CallKind;

TEST_F(DriverTest, WithoutInitAndDeinitExportsOpenAndCloseCallNothingOfLynkit) {
  ASSERT_TRUE(engine.Lynkit().Available());
  ASSERT_FALSE(engine.Lynkit().HasInitExports()) << "this executable must run beside the bare lynkit";

  ASSERT_EQ(Open(), 0u);
  EXPECT_TRUE(engine.CallsOf(CallKind::InitLynkit).empty());
  EXPECT_EQ(engine.CallsOf(CallKind::Viewport).size(), 1u) << "the driver's import is the same bare library";
  EXPECT_EQ(InfoCalls().size(), 4u) << "the channel opens all the same";

  engine.ClearCalls();
  EXPECT_EQ(Close(), 0u);
  EXPECT_TRUE(engine.Calls().empty());

  ASSERT_EQ(Open(), 0u) << "a second open after the close";
  EXPECT_TRUE(engine.CallsOf(CallKind::InitLynkit).empty());
}

}  // namespace
}  // namespace integration
