// The information classes the engine sets after open: the device-access
// value (73) read back through class 72, the re-read of "BufferLength2"
// (34) from the engine's settings, null requests, and packets handed over
// from several engine threads at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DriverFixture.h"

namespace integration {
namespace {

using testbed::CallKind;
using testbed::Get;

class ChannelInfoTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    engine.SetMaxWriteSize(1601);
    ASSERT_EQ(Open(), 0u);
  }
  std::uint32_t SecurityAccess() {
    std::uint32_t value = 0;
    EXPECT_EQ(engine.QuerySecurityAccess(value).status, 0u);
    return value;
  }
  std::uint16_t MaxDataSize() { return Get<std::uint16_t>(engine.ModuleInfo(51).buffer.data(), 48); }
};

TEST_F(ChannelInfoTest, DeviceAccessValueOfFourBytesIsKeptAndOtherSizesAreRefused) {
  struct Step {
    std::uint32_t value;
    std::int32_t size;
    std::uint32_t status;
    std::uint32_t kept;
  } steps[] = {
      {0x00000001, 4, 0, 0x00000001},     {0x00800000, 4, 0, 0x00800000}, {0x00000002, 3, 1043, 0x00800000},
      {0x00000002, 8, 1043, 0x00800000},  {0x00000000, 4, 0, 0x00000000},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE("value " + std::to_string(s.value) + ", size " + std::to_string(s.size));
    EXPECT_EQ(engine.SetDeviceAccess(s.value, s.size).status, s.status);
    EXPECT_EQ(SecurityAccess(), s.kept);
  }
}

TEST_F(ChannelInfoTest, BufferLengthWithoutSettingLowersTheSizeByFourEachTime) {
  EXPECT_EQ(MaxDataSize(), 1600u);
  for (std::uint16_t expected : {1596, 1592}) {
    EXPECT_EQ(engine.SetBufferLength().status, 0u);
    EXPECT_EQ(MaxDataSize(), expected);
  }
  const auto reads = engine.CallsOf(CallKind::ReadSetting);
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0].name, "ZEP 3.0");
  EXPECT_EQ(reads[0].key, "BufferLength2");
  EXPECT_EQ(reads[0].value, 1600u) << "the current size is the default";
  EXPECT_EQ(reads[1].value, 1596u);
}

TEST_F(ChannelInfoTest, BufferLengthTakesTheConfiguredSettingLessFour) {
  engine.SetSetting("ZEP 3.0", "BufferLength2", 1000);
  EXPECT_EQ(engine.SetBufferLength().status, 0u);
  EXPECT_EQ(MaxDataSize(), 996u);
}

TEST_F(ChannelInfoTest, BufferLengthIsKeptWithinWhatAChunkAndTheEngineAllow) {
  // A data chunk needs 10 bytes (a setting of 14); the engine writes at most 1601.
  struct Case {
    int setting;
    std::uint16_t expected;
  } cases[] = {
      {14, 10},      // the smallest size that still carries a byte of data
      {13, 10},      // too small: the size stays as it was
      {2, 10},       // would wrap below zero: kept as well
      {5000, 1600},  // beyond the engine's maximum: the engine's maximum less one
      {1605, 1600},
      {1604, 1600},
      {1000, 996},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    engine.SetSetting("ZEP 3.0", "BufferLength2", c.setting);
    EXPECT_EQ(engine.SetBufferLength().status, 0u);
    EXPECT_EQ(MaxDataSize(), c.expected);
  }
}

TEST_F(ChannelInfoTest, DeviceAccessWithANullDataPointerIsAWrongSize) {
  const std::uint32_t before = SecurityAccess();
  EXPECT_EQ(engine.SetInfo(73, nullptr, 4).status, 1043u);
  EXPECT_EQ(SecurityAccess(), before);
}

TEST_F(ChannelInfoTest, NullRequestsAnswer1000) {
  std::uint16_t written = 0;
  EXPECT_EQ(engine.QueryInfoRaw(nullptr, &written), 1000u);
  EXPECT_EQ(written, 24u);
  EXPECT_EQ(engine.SetInfoRaw(nullptr, &written), 1000u);
}

TEST_F(ChannelInfoTest, OtherClassesAnswerZeroAndPeerGoneIsTaken) {
  std::uint32_t data = 0xCCCCCCCC;
  EXPECT_EQ(engine.QueryInfo(5, &data, 4).status, 0u);
  EXPECT_EQ(engine.SetInfo(5, &data, 4).status, 0u);
  EXPECT_EQ(data, 0xCCCCCCCCu);
  EXPECT_EQ(engine.SetPeerGone().status, 0u);
}

TEST_F(ChannelInfoTest, PacketsFromSeveralEngineThreadsAreTaken) {
  // Too short for any command, on the channel and beside it: the driver
  // must take them all without fault, whatever it then makes of them.
  std::vector<std::vector<std::uint8_t>> packets;
  for (int i = 0; i < 256; ++i) packets.push_back({static_cast<std::uint8_t>(i), 0, 0});
  EXPECT_EQ(engine.DeliverFromThreads(packets, 4), packets.size());
  EXPECT_TRUE(engine.DeliverOn(static_cast<std::uint16_t>(engine.ChannelNumber() + 1), packets[0]));
}

}  // namespace
}  // namespace integration
