// The engine refusing the driver's writes: for a few attempts, which the
// driver's retries ride out, or for every attempt of a packet, which loses
// that packet. Either way nothing may hang or stay behind, and the next call
// on the same session works.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/TransferSession.h"

namespace executortest {
namespace {

namespace transfers = testbed::transfers;

// A packet's attempts: the first and 14 retries.
constexpr std::uint32_t kAttempts = 15;
constexpr std::uint32_t kWriteFailed = 1046;
// Past the retries of one packet (about 1.6 s) with room for a slow build,
// for an answer that must not come.
constexpr auto kLostWait = std::chrono::seconds(5);

struct Row {
  const char* what;
  std::uint32_t failures;
};
const Row kRows[] = {
    {"a few attempts", 3},
    {"all but the last attempt", kAttempts - 1},
    {"every attempt", kAttempts},
};

class FailingWrites : public TransferSession {
 protected:
  void TearDown() override {
    engine.StopFailingWrites();
    TransferSession::TearDown();
  }
  static bool Lost(std::uint32_t failures) { return failures >= kAttempts; }
};

TEST_F(FailingWrites, ReplyIsSentThroughTheRetriesOrLostWithNothingKept) {
  const std::uint32_t devices = Devices();
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    const long objects = Service::LiveObjects();
    engine.FailWrites(row.failures, kWriteFailed);
    const auto reply = ReplyTaken(
        [&] {
          return peer.SendDispatch(devices, methods::kDevInfoGetCount,
                                   testbed::params::Call(methods::kDevInfoGetCount, devices).Bytes());
        },
        Lost(row.failures) ? kLostWait : kWait);
    if (Lost(row.failures)) {
      EXPECT_FALSE(reply) << "the packet that failed every attempt was given up";
    } else {
      ASSERT_TRUE(reply) << "the retries carried the reply";
      EXPECT_EQ(reply->status, 0u);
    }
    engine.StopFailingWrites();
    EXPECT_EQ(Service::LiveObjects(), objects);
    const auto next = testbed::EnumeratorGetCount(client, devices, methods::kDevInfoGetCount);
    ASSERT_TRUE(next.answered) << "the next call on the session works";
    EXPECT_EQ(next.status, 0u);
  }
}

// A transfer writes from more than one thread (its requests to the host and
// the call's reply), so a count of failures cannot be aimed at one packet:
// a few failures are ridden out wherever they land, and failures without
// end lose the transfer's requests and then its reply.
TEST_F(FailingWrites, TransferRidesOutAFewFailedWritesAndLeavesNothingWhenEveryWriteFails) {
  for (const bool forever : {false, true}) {
    SCOPED_TRACE(forever ? "every write failing" : "a few writes failing");
    const Target item = DataTransferItem();
    SetSmall(item);
    const long objects = Service::LiveObjects();
    const std::size_t threads = callbacktest::ThreadCount();
    const std::size_t received = fileBlocks.File().size();
    Service::ClearTransferLog();
    if (forever)
      engine.FailWritesForever(kWriteFailed);
    else
      engine.FailWrites(3, kWriteFailed);
    const auto reply = ReplyTaken(
        [&] {
          return peer.SendDispatch(item.transfer, transfers::methods::kIdtGetData,
                                   transfers::IdtGetDataList(item.transfer, kCallbackId));
        },
        forever ? kLostWait : kWait);
    engine.StopFailingWrites();
    if (forever) {
      EXPECT_FALSE(reply) << "nothing reached the host";
    } else {
      ASSERT_TRUE(reply) << "the retries carried every packet";
      EXPECT_EQ(reply->status, 0u);
      const auto log = Service::TransferLog();
      ASSERT_EQ(log.size(), 1u);
      EXPECT_EQ(fileBlocks.File().size() - received, log[0].bytes) << "no block lost or sent twice";
    }
    EXPECT_TRUE(ProxiesGone(threads)) << "the transfer ended";
    EXPECT_TRUE(std::filesystem::is_empty(Folder())) << "the scanned file was deleted";
    EXPECT_EQ(Service::LiveObjects(ObjectKind::HeldCallback), 0);
    EXPECT_EQ(Service::LiveObjects(), objects);
  }
  // The session still scans.
  const Target item = DataTransferItem();
  SetSmall(item);
  const auto answer = transfers::IdtGetData(client, item.transfer, kCallbackId);
  ASSERT_TRUE(answer.answered);
  EXPECT_EQ(answer.status, 0u);
}

}  // namespace
}  // namespace executortest
