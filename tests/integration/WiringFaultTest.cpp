// A CreateEventA that fails while open builds and wires the driver's
// components: the components are built at the first open of a process, so
// this runs in its own executable.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DriverFixture.h"
#include "support/TraceCapture.h"

namespace integration {
namespace {

using testbed::CallKind;

TEST_F(DriverTest, FailedEventDuringWiringAnswers1000WithoutOpeningTheChannel) {
#if defined(_WIN32)
  GTEST_SKIP() << "CreateEventA failures are injected through the native platform layer only";
#else
  testsupport::EnableAlwaysOnLog();
  testsupport::TakeLogLines();
  engine.SetOpenRecordValue(0x0A0B0C0D);
  qorplat::QorFailNextCreateEvents(1);
  EXPECT_EQ(Open(), 1000u);
  qorplat::QorFailNextCreateEvents(0);

  EXPECT_TRUE(InfoCalls().empty()) << "the channel's open is not reached";
  EXPECT_EQ(testbed::Get<std::uint32_t>(engine.DriverRecordBytes().data(), 0), 0x0A0B0C0Du)
      << "the open record's value is copied all the same";
  std::vector<testsupport::LogLine> lines;
  for (auto& line : testsupport::TakeLogLines())
    if (line.logClass == 2) lines.push_back(line);
  const std::string head = "DEVICES-WIA: Failed to initializing WIA virtual driver, exception caught: ";
  const std::string tail = ". WIA scanning will fail unexpectedly.";
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].logClass, 2);
  EXPECT_EQ(lines[0].message.rfind(head, 0), 0u) << lines[0].message;
  EXPECT_GT(lines[0].message.size(), head.size() + tail.size()) << "names the exception";
  EXPECT_EQ(lines[0].message.substr(lines[0].message.size() - tail.size()), tail) << lines[0].message;
  testsupport::DisableAlwaysOnLog();

  // Nothing half-built is kept: the next open builds the components and
  // opens the channel.
  EXPECT_EQ(Close(), 0u);
  engine.ClearCalls();
  EXPECT_EQ(Open(), 0u);
  EXPECT_EQ(InfoCalls().size(), 4u);
#endif
}

}  // namespace
}  // namespace integration
