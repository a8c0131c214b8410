// The channel endpoint's sending with retry, its traffic statistics and the
// routing of arrived packets by channel number.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "channel/Factories.h"
#include "channel/WIAVirtualChannel.h"
#include "common/WIAEx.h"
#include "support/TraceCapture.h"

#if !defined(_WIN32)
#include "qor/session.h"
#endif

using namespace dromel;

namespace {

// Two running totals, each taken as a difference from the second before, decide whether there is a
// line. In the fourth case both totals are far above 1024 but only 1024 bytes are new, so the text
// is empty; 1025 new bytes in one direction alone are enough. A MB is 1048576 bytes: in the last
// case 3145728 - 1048576 gives 2.000 MB/sec.
TEST(Throughput, OnlyMoreThan1024BytesInASecondAreReported) {
  struct Case {
    std::uint64_t previousSent, previousReceived, sent, received;
    const char* expected;
  } cases[] = {
      {0, 0, 1024, 1024, ""},
      {0, 0, 1025, 0, "sent 0.001 MB/sec, received 0.000 MB/sec, total sent: 0.001 MB, total received: 0.000 MB"},
      {0, 0, 0, 1025, "sent 0.000 MB/sec, received 0.001 MB/sec, total sent: 0.000 MB, total received: 0.001 MB"},
      {1048576, 2097152, 1048576 + 1024, 2097152, ""},
      {1048576, 0, 3145728, 524288,
       "sent 2.000 MB/sec, received 0.500 MB/sec, total sent: 3.000 MB, total received: 0.500 MB"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ThroughputLine(c.previousSent, c.previousReceived, c.sent, c.received), c.expected);
}

#if !defined(_WIN32)

// An engine write that fails a chosen number of times, and the pauses the
// sender took between its attempts.
std::mutex g_lock;
// Counts down to zero, where writes begin to succeed; a negative value is never decremented, so
// every write fails.
int g_failuresLeft = 0;
int g_attempts = 0;
std::vector<DWORD> g_pauses;

// Ignores the data and counts the attempt before it decides, so successful writes are counted too:
// with two failures left, attempts 1 and 2 fail and attempt 3 returns 0.
ULONG ScriptedWrite(ULONG, USHORT, const void*, USHORT, void*, ULONG) {
  std::lock_guard lock(g_lock);
  ++g_attempts;
  if (g_failuresLeft == 0) return 0;
  if (g_failuresLeft > 0) --g_failuresLeft;
  return 0xFFFFFFFB;  // -5
}

void RecordPause(DWORD ms) {
  std::lock_guard lock(g_lock);
  g_pauses.push_back(ms);
}

class SendWithRetry : public ::testing::Test {
 protected:
  // Leaves g_failuresLeft alone, so each test sets it before it sends.
  void SetUp() override {
    g_attempts = 0;
    g_pauses.clear();
    EngineWriteFunction = &ScriptedWrite;
    qorplat::QorSetSleepObserver(&RecordPause);
    testsupport::EnableAlwaysOnLog();
    // Drops lines captured earlier, since the tests count the lines they find.
    testsupport::TakeLogLines();
  }
  // The write function and the sleep observer are process-wide; left in place, they would also act
  // on tests that run after this fixture.
  void TearDown() override {
    qorplat::QorSetSleepObserver(nullptr);
    EngineWriteFunction = &DefaultEngineWrite;
    testsupport::DisableAlwaysOnLog();
  }
  ITORVEVirtualChannel* channel = TORVEVirtualChannelFactory::GetInstance()->GetChannel();
  const BYTE packet[7] = {10, 1, 0, 0, 0, 7, 0};
};

TEST_F(SendWithRetry, PausesFollowTheScheduleUntilAnAttemptSucceeds) {
  // From 3 on, each pause is the sum of the two before it, as 13 = 5 + 8. Fourteen failures are
  // the most a send survives: attempt 15 is the last one.
  struct Case {
    int failures;
    std::vector<DWORD> pauses;
  } cases[] = {
      {0, {}},
      {1, {1}},
      {2, {1, 2}},  // succeeds on attempt 3 after 3 ms
      {14, {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377, 610}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failures);
    g_failuresLeft = c.failures;
    // SetUp runs once for the whole test, so each case has to clear what the one before it
    // recorded.
    g_attempts = 0;
    g_pauses.clear();
    channel->SendWithRetry(packet, sizeof(packet));
    EXPECT_EQ(g_attempts, c.failures + 1);
    EXPECT_EQ(g_pauses, c.pauses);
  }
  // Retries that end in success leave no line in the log, not even after fourteen failures.
  EXPECT_TRUE(testsupport::TakeLogLines().empty());
}

TEST_F(SendWithRetry, FifteenFailedAttemptsRaiseTheEngineStatus) {
  g_failuresLeft = -1;  // for ever
  try {
    channel->SendWithRetry(packet, sizeof(packet));
    // Reached only if the send returns normally; FAIL then leaves the test.
    FAIL() << "no exception";
  } catch (const WIAEx& e) {
    EXPECT_STREQ(e.what(), "Failed to send data! ZEP error code = -5");
    EXPECT_EQ(e.Code(), 3);
  }
  EXPECT_EQ(g_attempts, 15);
  // Fifteen attempts have fourteen pauses between them, 1 to 610 ms, which add up to 1595; the
  // next in the series would be 987, but no pause follows the last failure.
  EXPECT_EQ(std::accumulate(g_pauses.begin(), g_pauses.end(), DWORD{0}), 1595u) << "987 is never used";
  const auto lines = testsupport::TakeLogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].message,
            "DEVICES-WIA: Try to resend data to remote side several times and failed, stop sending data. WIA "
            "scanning application might behave unexpectedly.");
}

// The statistics thread reports a second with more than 1024 bytes of
// traffic as an information trace of the statistics line.
TEST_F(SendWithRetry, StatisticsThreadTracesASecondWithMoreThan1024Bytes) {
  testsupport::EnableDeveloperTrace(9, MZT_INFO);
  testsupport::TakeTraceRecords();
  g_failuresLeft = 0;
  const std::vector<BYTE> bytes(2000, 0x5A);
  channel->SendPacket(bytes.data(), static_cast<USHORT>(bytes.size()));
  // 2000 / 1048576 is 0.0019, printed as 0.002. The text stops before the totals, which depend on
  // what was sent earlier in the process.
  const std::string rates = "sent 0.002 MB/sec, received 0.000 MB/sec, total sent: ";
  bool traced = false;
  // The thread reports once a second; a few seconds spare for slow builds.
  for (int i = 0; i < 100 && !traced; ++i) {
    for (const auto& record : testsupport::TakeTraceRecords())
      for (const auto& arg : record.args) traced = traced || arg.find(rates) != std::string::npos;
    if (!traced) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  testsupport::DisableDeveloperTrace();
  EXPECT_TRUE(traced) << "no statistics trace within ten seconds";
}

#endif

// Copies each packet, so the checks do not depend on the sender's buffer; packets and tags share
// their index.
struct RecordingListener final : ITORVEVirtualChannelListener {
  void OnDataReceived(ITORVEVirtualChannel*, const BYTE* data, USHORT length, ULONG tag) override {
    packets.emplace_back(data, data + length);
    tags.push_back(tag);
  }
  std::vector<std::vector<BYTE>> packets;
  std::vector<ULONG> tags;
};

TEST(DataArrival, OnlyPacketsOfTheChannelNumberReachTheListeners) {
  RecordingListener listener;
  ITORVEVirtualChannel* channel = TORVEVirtualChannelFactory::GetInstance()->GetChannel();
  channel->AddListener(&listener);
  channel->AddListener(&listener);  // a second registration is refused
  // The number that arrivals are compared with. Both calls below return 0, so only the listener
  // shows that the packet for 6 was dropped.
  ChannelNumber = 5;
  const BYTE bytes[] = {1, 2, 3};
  EXPECT_EQ(OnEngineDataArrival(nullptr, 6, bytes, sizeof(bytes)), 0u);
  EXPECT_TRUE(listener.packets.empty());
  EXPECT_EQ(OnEngineDataArrival(nullptr, 5, bytes, sizeof(bytes)), 0u);
  ASSERT_EQ(listener.packets.size(), 1u) << "one listener, called once";
  EXPECT_EQ(listener.packets[0], std::vector<BYTE>(bytes, bytes + 3));
  EXPECT_EQ(listener.tags[0], 0u);
}

}  // namespace
