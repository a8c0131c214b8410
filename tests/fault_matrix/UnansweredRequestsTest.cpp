// The host leaving a transfer's request to it unanswered (a file block, a
// band, a page's stream or status), then going away: by a disconnect of
// the peer followed by the channel's close, or by the close alone. Nothing
// may hang or stay behind, and the next session on the same loaded library
// scans again.
#include <gtest/gtest.h>

#include "MatrixSession.h"

namespace executortest {
namespace {

namespace transfers = testbed::transfers;

enum class Kind { File, Banded, Download };
enum class End { PeerGoneThenClose, Close };

struct Row {
  const char* what;
  Kind kind;
  std::uint8_t unanswered;  // the driver's request the host never answers
  End end;
  std::size_t answeredFirst = 0;  // of those requests, answered before the one left unanswered
};
const Row kRows[] = {
    {"file block, disconnect", Kind::File, testbed::kFileBlockMethod, End::PeerGoneThenClose},
    {"file block, close", Kind::File, testbed::kFileBlockMethod, End::Close},
    {"between file blocks, disconnect", Kind::File, testbed::kFileBlockMethod, End::PeerGoneThenClose, 2},
    {"between file blocks, close", Kind::File, testbed::kFileBlockMethod, End::Close, 2},
    {"band, disconnect", Kind::Banded, testbed::kBandedDataMethod, End::PeerGoneThenClose},
    {"band, close", Kind::Banded, testbed::kBandedDataMethod, End::Close},
    {"next stream, disconnect", Kind::Download, testbed::kNextStreamMethod, End::PeerGoneThenClose},
    {"next stream, close", Kind::Download, testbed::kNextStreamMethod, End::Close},
    {"page status, disconnect", Kind::Download, testbed::kTransferMessageMethod, End::PeerGoneThenClose},
    {"page status, close", Kind::Download, testbed::kTransferMessageMethod, End::Close},
};

class UnansweredRequests : public MatrixSession {
 protected:
  struct Started {
    std::uint32_t transfer;
    std::uint8_t method;
    Bytes list;
  };
  Started Prepare(Kind kind) {
    if (kind == Kind::Download) {
      const Target feeder = TransferItem(kFeederDevice, 1);
      SetSmall(feeder);
      Set(feeder, {{WIA_IPS_PAGES, 2}});
      return {feeder.transfer, transfers::methods::kDownload, transfers::DownloadList(feeder.transfer, kCallbackId)};
    }
    const Target item = DataTransferItem();
    SetSmall(item);
    if (kind == Kind::File)
      return {item.transfer, transfers::methods::kIdtGetData, transfers::IdtGetDataList(item.transfer, kCallbackId)};
    Set(item, {{WIA_IPA_TYMED, TYMED_CALLBACK}});
    return {item.transfer, transfers::methods::kIdtGetBandedData,
            transfers::IdtGetBandedDataList(item.transfer, kCallbackId, testbed::params::DataTransferInfo{})};
  }
};

TEST_F(UnansweredRequests, HostThatNeverAnswersThenGoesAwayLeavesNothingAndTheNextSessionScans) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    const Started started = Prepare(row.kind);
    Signal reached;
    std::size_t asked = 0;
    // Only file blocks are answered first.
    const testbed::RequestHandler answer = transfers::AnswerFileBlocks(fileBlocks);
    peer.SetDispatchHandler(row.unanswered, [&](const testbed::DriverRequest& r) -> std::optional<testbed::HostAnswer> {
      if (asked++ < row.answeredFirst) return answer(r);
      reached.Give();
      return std::nullopt;
    });
    const Counts before = Baseline();
    const std::uint32_t sequence =
        SendTaken([&] { return peer.SendDispatch(started.transfer, started.method, started.list); },
                  [&] { return reached.Given(); });
    ASSERT_TRUE(reached.WaitGiven()) << "the driver asked the host";
    if (row.end == End::PeerGoneThenClose) {
      EXPECT_EQ(engine.SetPeerGone().status, 0u);
      const auto reply = peer.WaitForDispatchReply(sequence, kWait);
      ASSERT_TRUE(reply) << "the waiting transfer gave up on the host";
      // Bands are queued: WIA may have ended its call with S_OK before the
      // host went, and the handler answers WIA's HRESULT. The other kinds
      // wait for an answer inside WIA's call, which the disconnect fails.
      if (row.kind != Kind::Banded) {
        EXPECT_TRUE(reply->status & 0x80000000u) << std::hex << reply->status;
      }
    }
    Close();
    ExpectLeftNothing(before);
    ExpectNextSessionWorks(true);
  }
}

}  // namespace
}  // namespace executortest
