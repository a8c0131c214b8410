// The viewport window is asked for at open until lynkit has given one, and
// then never again in the process; hence one test in its own executable.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "DriverFixture.h"

namespace integration {
namespace {

using testbed::CallKind;

TEST_F(DriverTest, ViewportIsAskedForUntilLynkitGivesAWindow) {
  struct Attempt {
    std::uint32_t result;
    std::uintptr_t window;
    std::uint32_t callsAfter;
  } attempts[] = {
      {5, 0x1000, 1},  // refused: asked again at the next open
      {0, 0, 2},       // a null window does not count either
      {0, 0x2000, 3},  // taken
      {0, 0x3000, 3},  // not asked any more
  };
  for (const auto& a : attempts) {
    SCOPED_TRACE("viewport answer " + std::to_string(a.result));
    engine.Lynkit().SetViewport(a.result, a.window);
    EXPECT_EQ(Open(), 0u) << "the viewport's answer does not fail the open";
    const LkTestState state = engine.Lynkit().State();
    EXPECT_EQ(state.viewportCalls, a.callsAfter);
    EXPECT_EQ(state.lastViewportDriverRecord, engine.DriverRecord());
    EXPECT_EQ(state.lastViewportRecordWasZeroed, 1u);
    const auto calls = engine.Calls();
    const auto ready = std::find_if(calls.begin(), calls.end(), [](const auto& c) { return c.infoClass == 92; });
    const auto viewport =
        std::find_if(calls.begin(), calls.end(), [](const auto& c) { return c.kind == CallKind::Viewport; });
    if (viewport != calls.end()) {
      EXPECT_GT(viewport - ready, 0) << "asked for after the channel is ready";
    }
    engine.ClearCalls();
    EXPECT_EQ(Close(), 0u);
  }
}

}  // namespace
}  // namespace integration
