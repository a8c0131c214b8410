// Scans end to end: a scanning application on the host runs the three
// transfers through the driver against the testbed's WIA service, and what
// it reassembles from the driver's requests is what the service produced.
// Each transfer's proxy and sending thread are gone once it has answered.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <utility>

#include "support/TransferSession.h"
#include "WiaTransfer.h"

namespace executortest {
namespace {

namespace transfers = testbed::transfers;
using testbed::CallbackReceiver;
using testbed::CallbackRequest;
using testbed::params::DataTransferInfo;

// The status expected in the reply when the scanned file exists by name but cannot be opened.
inline constexpr std::uint32_t kFileNotOpened = 1006;
// The largest data block of a file transfer. It is signed and 64 bits wide like the running
// remainder, so that std::min accepts the two together.
inline constexpr std::int64_t kBlock = 65536;
// The WIA service's headers: WIA_DATA_CALLBACK_HEADER, and a 1-bit BMP's
// file and information headers with its palette.
inline constexpr std::size_t kBandHeaderBytes = 28;
// This comes to 62 bytes, the palette being two entries of four bytes each. The seek-back test
// splits the image here, between header and rows.
inline constexpr std::size_t kOneBitBmpHeaderBytes = 14 + 40 + 8;

std::uint64_t Checksum(const Bytes& bytes) { return testbed::wia::transfer::ChecksumOf(bytes.data(), bytes.size()); }

// The share of the file sent, as the host's progress expects it: 50 to 100,
// the quotient in single precision.
std::int32_t PercentSent(std::int64_t size, std::int64_t remaining) {
  // The size must be above zero. With 150000 bytes and 84464 still to go the quotient is about
  // 0.437, 50 times that is 21.8, and the cast cuts it to 21, giving 71. With nothing left the
  // result is 100.
  const float quotient = static_cast<float>(size - remaining) / static_cast<float>(size);
  return 50 + static_cast<std::int32_t>(50.0 * static_cast<double>(quotient));
}

// The requests as a word each (92 "next", 93 by message, 81 by message),
// runs of status and band messages folded into one.
std::string Shape(const std::vector<CallbackRequest>& requests) {
  // Two bands, three status messages and a termination become "band status termination". Only
  // neighbours are folded, so a status between two bands stays visible, and "next" is not folded
  // at all, so each page of a download shows.
  std::string shape;
  auto add = [&](const char* word) {
    const std::string w = std::string(word) + " ";
    if (shape.size() >= w.size() && shape.compare(shape.size() - w.size(), w.size(), w) == 0 &&
        (w == "status " || w == "band "))
      return;
    shape += w;
  };
  // Message numbers are read according to the request's method. Whatever is neither a next-stream
  // nor a transfer message is taken as banded data, so a test that cares about the method has to
  // check it separately.
  for (const auto& r : requests) {
    if (r.method == testbed::kNextStreamMethod) {
      add("next");
    } else if (r.method == testbed::kTransferMessageMethod) {
      add(r.message == CallbackReceiver::kStatus        ? "status"
          : r.message == CallbackReceiver::kEndOfStream ? "end-of-stream"
          : r.message == CallbackReceiver::kEndOfTransfer ? "end-of-transfer"
                                                          : "other");
    } else {
      add(r.message == CallbackReceiver::kBandHeader    ? "header"
          : r.message == CallbackReceiver::kBand        ? "band"
          : r.message == CallbackReceiver::kBandStatus  ? "status"
          : r.message == CallbackReceiver::kTermination ? "termination"
                                                        : "other");
    }
  }
  // Removes the space after the last word. The check comes first because pop_back on an empty
  // string is undefined; with no requests the shape is empty.
  if (!shape.empty()) shape.pop_back();
  return shape;
}

// A held answer: the application's code signals that the request came and
// waits until the test lets it answer.
struct Hold {
  // The two signals run in opposite directions: the answering thread gives reached and waits for
  // release, while the test waits for reached and gives release. Between the two the test knows
  // that the host has the request and has not answered it.
  Signal reached;
  Signal release;
  // The returned function captures this, so the Hold must outlive every request that may still run
  // it. If release does not come, the expectation fails and the status is returned all the same,
  // so the answering thread is not stuck for good.
  CallbackReceiver::Inside Inside(std::uint32_t status = 0) {
    return [this, status](const CallbackRequest&) {
      reached.Give();
      EXPECT_TRUE(release.WaitGiven()) << "the test never let the answer go";
      return status;
    };
  }
};

// Adds three ready-made items and a way to send a call without blocking the test on its reply.
// Send records each call under its sequence number, and Reply uses that record to repeat a call
// the driver turned away for the moment.
class TransferScans : public TransferSession {
 protected:
  // The feeder of the second device set to two small pages.
  Target TwoPageFeeder() {
    // The page count is set after SetSmall, so it is the last setting made on the feeder. Two
    // pages let the tests tell what happens once per page from what happens once per transfer.
    const Target feeder = TransferItem(kFeederDevice, 1);
    SetSmall(feeder);
    Set(feeder, {{WIA_IPS_PAGES, 2}});
    return feeder;
  }
  // 1 bit per pixel at 150 dpi: several bands of the smallest buffer.
  Target BandedItem() {
    const Target item = DataTransferItem();
    Set(item, {{WIA_IPA_TYMED, TYMED_CALLBACK}, {WIA_IPA_DEPTH, 1}, {WIA_IPS_XRES, 150}, {WIA_IPS_YRES, 150}});
    return item;
  }
  // 8 bits per pixel at 75 dpi: several full blocks and a partial one.
  Target FileItem() {
    // The tests of block sizes rely on this size: the file must exceed two full blocks and must
    // not be a multiple of 65536. Changing depth or resolution can break those preconditions.
    const Target item = DataTransferItem();
    Set(item, {{WIA_IPA_DEPTH, 8}, {WIA_IPS_XRES, 75}, {WIA_IPS_YRES, 75}});
    return item;
  }
  std::uint32_t Send(const Target& target, std::uint8_t method, const Bytes& list) {
    const std::uint32_t sequence = peer.SendDispatch(target.transfer, method, list);
    // insert_or_assign lets a later call replace an older one that had the same sequence number,
    // so Reply repeats the latest call made under it.
    sent_.insert_or_assign(sequence, Sent{target, method, list});
    return sequence;
  }
  // Sent until a queue takes it, then held once it reaches `reached`.
  std::uint32_t SendHeld(const Target& target, std::uint8_t method, const Bytes& list, Signal& reached) {
    // Send may run several times here, each time under a new sequence number. Callers must go on
    // with the returned number, and the handler that gives `reached` has to be installed before
    // this call.
    return SendTaken([&] { return Send(target, method, list); }, [&] { return reached.Given(); });
  }
  // The reply, with the request sent again as a host does while the driver
  // answers retry-later: the previous call's reply goes out before its
  // worker leaves the dispatch, so a request sent at once may find both
  // request queues still inside theirs.
  std::optional<testbed::DispatchReply> Reply(std::uint32_t sequence) {
    // The flag starts as true so that the first round only hands back the sequence it was given.
    // std::exchange clears it, and every later round sends the call anew.
    bool sent = true;  // the first attempt is the call already sent
    return testbed::UntilTaken(
        [&] {
          if (!std::exchange(sent, false)) {
            // The record is copied because Send writes to the same map. The new number replaces
            // the captured one, so a further round looks up the latest attempt. at() throws for a
            // sequence that did not come from Send.
            const Sent again = sent_.at(sequence);
            sequence = Send(again.target, again.method, again.list);
          }
          return sequence;
        },
        [&](std::uint32_t s) { return peer.WaitForDispatchReply(s, kWait); });
  }
  // True when no reply came in a moment: a reply that must wait for the
  // host cannot have come while the host holds its answer.
  bool NoReplyYet(std::uint32_t sequence) {
    // A reply within 300 ms makes this false. When all is well the full time passes, so every use
    // adds that much to the test's run.
    return !peer.WaitForDispatchReply(sequence, std::chrono::milliseconds(300)).has_value();
  }

 private:
  struct Sent {
    Target target;
    std::uint8_t method;
    Bytes list;
  };
  std::map<std::uint32_t, Sent> sent_;
};

// The file is compared twice: as a whole, by size and checksum against the service's log, and
// block by block for length, order and progress. WIA's own progress messages arrive by a separate
// route, at receiver rather than fileBlocks.
TEST_F(TransferScans, FileTransferReachesTheHostInBlocksEqualToTheScannedFile) {
  const Target item = FileItem();
  // The baseline for ProxiesGone has to be taken before the transfer starts, or the transfer's own
  // sending thread would be counted in it.
  const std::size_t threads = callbacktest::ThreadCount();
  Service::ClearTransferLog();
  const auto answer = transfers::IdtGetData(client, item.transfer, kCallbackId);
  ASSERT_TRUE(answer.answered);
  EXPECT_EQ(answer.status, 0u);
  EXPECT_TRUE(answer.data.empty());

  const auto log = Service::TransferLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].result, S_OK);
  const Bytes file = fileBlocks.File();
  ASSERT_EQ(file.size(), log[0].bytes);
  EXPECT_EQ(Checksum(file), log[0].checksum);
  // These two conditions make the loop below meaningful: it has to see several full blocks and
  // then a shorter one.
  ASSERT_GT(file.size(), 2 * kBlock);
  ASSERT_NE(file.size() % kBlock, 0u) << "a partial last block";

  const auto blocks = fileBlocks.Requests();
  ASSERT_FALSE(blocks.empty());
  const auto size = static_cast<std::int64_t>(file.size());
  std::int64_t remaining = size;
  // The last request is the end message, which carries no data, so the loop stops one short of it.
  for (std::size_t i = 0; i + 1 < blocks.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& b = blocks[i];
    EXPECT_EQ(b.remoteId, kCallbackId);
    EXPECT_EQ(b.message, testbed::FileBlockReceiver::kDataMessage);
    EXPECT_EQ(b.status, 0);
    // For a file of 150000 bytes the lengths must be 65536, 65536 and 18928, with 84464, 18928 and
    // 0 bytes remaining after each.
    EXPECT_EQ(b.length, std::min(kBlock, remaining));
    EXPECT_EQ(b.data.size(), static_cast<std::size_t>(b.length));
    // The remainder is reduced before the percentage is checked, because the block's progress
    // includes the block itself. For 150000 bytes the three blocks report 71, 93 and 100.
    remaining -= b.length;
    EXPECT_EQ(b.percentComplete, PercentSent(size, remaining));
  }
  EXPECT_EQ(remaining, 0);
  EXPECT_EQ(blocks.back().message, testbed::FileBlockReceiver::kEndMessage);
  EXPECT_EQ(blocks.back().percentComplete, 100);
  EXPECT_EQ(blocks.back().length, 0);
  EXPECT_EQ(blocks.back().status, 0);

  // WIA's own progress went to the callback as banded-data requests, all
  // sent before the reply (the proxy's last release sends what it holds).
  const auto progress = receiver.Requests();
  ASSERT_FALSE(progress.empty());
  for (const auto& r : progress) {
    EXPECT_EQ(r.method, testbed::kBandedDataMethod);
    EXPECT_EQ(r.remoteId, kCallbackId);
  }
  // No header and no bands may appear here: the image travels as file blocks, and this route
  // carries progress alone.
  EXPECT_EQ(Shape(progress), "status termination");
  EXPECT_TRUE(ProxiesGone(threads));
}

TEST_F(TransferScans, BandedTransferRepliesOnlyOnceTheProxyTookTheTermination) {
  const Target item = BandedItem();
  // WIA keeps the callback past its call, so the proxy's last release
  // cannot be what sends its queue before the reply.
  testbed::wia::TransferOptions options;
  // With an ordinary release, tearing down the proxy would empty its queue before the reply and
  // hide a handler that does not wait. The late release leaves the handler's own wait as the thing
  // under test.
  options.lateRelease = true;
  SetOptions(options);
  // The termination waits in the proxy's queue behind the status message:
  // while the host holds that answer, the handler must not reply.
  Hold hold;
  // The filter picks the status message because it precedes the termination. Holding it keeps the
  // termination in the queue, so the reply has to be held back as well.
  receiver.AnswerInside(testbed::kBandedDataMethod, hold.Inside(),
                        [](const CallbackRequest& r) { return r.message == CallbackReceiver::kBandStatus; });
  const std::size_t threads = callbacktest::ThreadCount();
  Service::ClearTransferLog();
  const DataTransferInfo info;  // the item's smallest buffer
  const std::uint32_t sequence =
      SendHeld(item, transfers::methods::kIdtGetBandedData,
               transfers::IdtGetBandedDataList(item.transfer, kCallbackId, info), hold.reached);
  ASSERT_TRUE(hold.reached.WaitGiven());
  EXPECT_TRUE(NoReplyYet(sequence)) << "replied before the host answered what precedes the termination";
  // Counted while the answer is still held, so the termination cannot be among these requests.
  // Waiting for one more than this number is therefore waiting for the termination.
  const std::size_t beforeTermination = receiver.Requests().size();
  hold.release.Give();
  const auto reply = Reply(sequence);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 0u);
  EXPECT_TRUE(reply->data.empty());
  // The termination leaves from the proxy's thread, before or after the reply.
  ASSERT_TRUE(receiver.WaitForRequests(beforeTermination + 1, kWait));

  const auto requests = receiver.Requests();
  EXPECT_EQ(Shape(requests), "header band status termination");
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front().data.size(), kBandHeaderBytes);
  // Bands must join without gap or overlap: each starts where the last one ended. Lengths of 100
  // and 40 would need offsets 0 and 100. Other messages are skipped, as they do not advance the
  // image.
  std::int32_t offset = 0;
  for (const auto& r : requests) {
    EXPECT_EQ(r.remoteId, kCallbackId);
    if (r.message != CallbackReceiver::kBand) continue;
    EXPECT_EQ(r.offset, offset);
    EXPECT_LE(r.length, static_cast<std::int32_t>(info.bufferSize));
    offset += r.length;
  }
  const auto log = Service::TransferLog();
  ASSERT_EQ(log.size(), 1u);
  const Bytes image = receiver.Image();
  EXPECT_EQ(image.size(), log[0].bytes);
  EXPECT_EQ(Checksum(image), log[0].checksum);
  // The flush has to come before the thread check, since the service still holds the callback
  // until then and with it the proxy.
  ASSERT_TRUE(Service::FlushLateReleases());
  EXPECT_TRUE(ProxiesGone(threads));
}

// The feeder also sends device-status and new-page messages: answered so
// that the scan goes on, and not passed to the host.
TEST_F(TransferScans, DownloadOfTwoPagesReachesTheHostInOrderAndRepliesAfterTheEndOfTransfer) {
  const Target feeder = TwoPageFeeder();
  // As for the banded transfer: WIA releases the callback only later.
  testbed::wia::TransferOptions options;
  options.lateRelease = true;
  SetOptions(options);
  Hold hold;
  // The end of the transfer is the last message of a download. Holding its answer shows that the
  // handler waits for the host to take it, not merely for it to be sent.
  receiver.AnswerInside(testbed::kTransferMessageMethod, hold.Inside(),
                        [](const CallbackRequest& r) { return r.message == CallbackReceiver::kEndOfTransfer; });
  const std::size_t threads = callbacktest::ThreadCount();
  Service::ClearTransferLog();
  const std::uint32_t sequence =
      SendHeld(feeder, transfers::methods::kDownload, transfers::DownloadList(feeder.transfer, kCallbackId),
               hold.reached);
  ASSERT_TRUE(hold.reached.WaitGiven());
  EXPECT_TRUE(NoReplyYet(sequence)) << "replied before the host answered the end of the transfer";
  hold.release.Give();
  const auto reply = Reply(sequence);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 0u);
  EXPECT_TRUE(reply->data.empty());

  const auto requests = receiver.Requests();
  // "next" appears twice because there are two pages, while the end of the transfer appears once
  // for the whole download. A device-status or new-page message passed on by mistake would show as
  // an additional word.
  EXPECT_EQ(Shape(requests), "next status end-of-stream next status end-of-stream end-of-transfer");
  for (const auto& r : requests) {
    EXPECT_EQ(r.remoteId, kCallbackId);
    if (r.method != testbed::kNextStreamMethod) continue;
    EXPECT_EQ(r.itemName, u"Feeder");
    EXPECT_EQ(r.fullItemName, u"0001\\Root\\Feeder");
  }
  const auto log = Service::TransferLog();
  const auto pages = receiver.Pages();
  // A download logs one entry per page, where the banded and file transfers log one for the whole.
  // Both sizes are asserted before the loop indexes the two lists side by side.
  ASSERT_EQ(log.size(), 2u);
  ASSERT_EQ(pages.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(log[i].result, S_OK) << "not cancelled";
    EXPECT_EQ(pages[i].size(), log[i].bytes);
    EXPECT_EQ(Checksum(pages[i]), log[i].checksum);
  }
  EXPECT_NE(log[0].checksum, log[1].checksum) << "two different pages";
  ASSERT_TRUE(Service::FlushLateReleases());
  EXPECT_TRUE(ProxiesGone(threads));
}

TEST_F(TransferScans, CancelFromTheOtherWorkerEndsARunningDownload) {
  const Target feeder = TwoPageFeeder();
  Hold hold;
  // The filter is true until the first stream request has been reached, so only that one is held.
  // Later ones, if they come, are not caught by a hold meant for the first.
  receiver.AnswerInside(testbed::kNextStreamMethod, hold.Inside(),
                        [&](const CallbackRequest&) { return !hold.reached.Given(); });
  const std::size_t threads = callbacktest::ThreadCount();
  const std::uint32_t sequence =
      SendHeld(feeder, transfers::methods::kDownload, transfers::DownloadList(feeder.transfer, kCallbackId),
               hold.reached);
  ASSERT_TRUE(hold.reached.WaitGiven());
  // The download's worker is still waiting for the held answer, so a reply to this cancel can only
  // come from the other one. The hold is released before the assertion, because a failed ASSERT
  // leaves the test at once and would leave the answering thread waiting.
  const auto cancel = transfers::Cancel(client, feeder.transfer);
  hold.release.Give();
  ASSERT_TRUE(cancel.answered) << "the other worker carried out the cancel at once";
  EXPECT_EQ(cancel.status, 0u);
  const auto reply = Reply(sequence);
  ASSERT_TRUE(reply) << "a cancelled transfer has no end message to wait for";
  EXPECT_EQ(reply->status, kSFalse);
  const std::string shape = Shape(receiver.Requests());
  EXPECT_EQ(shape.find("end-of-transfer"), std::string::npos) << shape;
  EXPECT_TRUE(ProxiesGone(threads));
}

TEST_F(TransferScans, HostRefusingABlockGetsNoFurtherBlockAndTheEndMessageCarriesItsStatus) {
  const Target item = FileItem();
  // Blocks count from zero, so this refuses the second one. Block 0 is accepted, block 1 is sent
  // and refused, and the third request must already be the end message.
  fileBlocks.RefuseBlock(1, kEFail);
  const auto answer = transfers::IdtGetData(client, item.transfer, kCallbackId);
  ASSERT_TRUE(answer.answered);
  EXPECT_EQ(answer.status, 0u) << "the host's answer to the end message";
  const auto blocks = fileBlocks.Requests();
  ASSERT_EQ(blocks.size(), 3u) << "two blocks, then the end message";
  EXPECT_EQ(blocks[1].message, testbed::FileBlockReceiver::kDataMessage);
  EXPECT_EQ(blocks[2].message, testbed::FileBlockReceiver::kEndMessage);
  // The refusal travels back to the host in the end message, while the call itself replies with
  // the host's answer to that message. That is why the reply is 0 although a block failed.
  EXPECT_EQ(static_cast<std::uint32_t>(blocks[2].status), kEFail);
}

TEST_F(TransferScans, FileTransferWithoutAFileToSendSendsNoBlock) {
  // The two cases differ in what the caller learns: an unopenable file gives an error status, a
  // missing name gives 0 and only the log tells of it. One flag sets both options, so exactly one
  // of them is active in each case.
  const struct Case {
    const char* what;
    bool unopenable;
    std::uint32_t status;
    const char* line;
  } cases[] = {
      {"a file that cannot be opened", true, kFileNotOpened,
       "Failed to open a file which will be transferred through virtual channel"},
      {"no file name", false, 0,
       "DEVICES-TORVE-WIA: Failed to transfer file to host because file name is null. WIA scanning will fail "
       "unexpectedly."},
  };
  const Target item = FileItem();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testbed::wia::TransferOptions options;
    options.unopenableFile = c.unopenable;
    options.noFileName = !c.unopenable;
    SetOptions(options);
    TakeLog();
    const std::size_t threads = callbacktest::ThreadCount();
    const auto answer = transfers::IdtGetData(client, item.transfer, kCallbackId);
    ASSERT_TRUE(answer.answered);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_TRUE(answer.data.empty());
    EXPECT_TRUE(fileBlocks.Requests().empty());
    if (testsupport::kCanObserveTraces) {
      EXPECT_EQ(Count(TakeLog(), 2, c.line), 1u);
    }
    EXPECT_TRUE(ProxiesGone(threads));
  }
}

// The three transfers, each as the host starts it on its kind of item.
struct TransferKindCase {
  const char* what;
  std::uint8_t method;
};
// The order must match the table of methods and lines in
// WiaFailureIsAnsweredWithItsLineAndNoRequest, which is read with the same index.
const TransferKindCase kKinds[] = {
    {"idtGetBandedData", transfers::methods::kIdtGetBandedData},
    {"idtGetData", transfers::methods::kIdtGetData},
    {"Download", transfers::methods::kDownload},
};

class TransferKinds : public TransferScans {
 protected:
  struct Started {
    Target target;
    Bytes list;
  };
  // Makes a new target on every call, so it can be used again after the session has been closed
  // and reopened. A method that is neither Download nor idtGetData is prepared as the banded
  // transfer.
  Started Prepare(const TransferKindCase& c) {
    if (c.method == transfers::methods::kDownload) {
      const Target feeder = TwoPageFeeder();
      return {feeder, transfers::DownloadList(feeder.transfer, kCallbackId)};
    }
    if (c.method == transfers::methods::kIdtGetData) {
      const Target item = FileItem();
      return {item, transfers::IdtGetDataList(item.transfer, kCallbackId)};
    }
    const Target item = BandedItem();
    return {item, transfers::IdtGetBandedDataList(item.transfer, kCallbackId, DataTransferInfo{})};
  }
};

TEST_F(TransferKinds, TransferThatWiaEndsWithoutItsEndMessageIsAnsweredAtOnce) {
  testbed::wia::TransferOptions options;
  options.endEarly = true;
  SetOptions(options);
  for (const auto& c : kKinds) {
    SCOPED_TRACE(c.what);
    const Started started = Prepare(c);
    const std::size_t threads = callbacktest::ThreadCount();
    // Goes through Send and Reply instead of the blocking client, because the worker of the
    // previous kind may still be leaving its dispatch and the call may have to be repeated.
    const auto reply = Reply(Send(started.target, c.method, started.list));
    ASSERT_TRUE(reply) << "no wait for a message that never comes";
    EXPECT_EQ(reply->status, 0u);
    const std::string shape = Shape(receiver.Requests());
    EXPECT_EQ(shape.find("termination"), std::string::npos) << shape;
    EXPECT_EQ(shape.find("end-of-transfer"), std::string::npos) << shape;
    EXPECT_TRUE(ProxiesGone(threads));
  }
}

TEST_F(TransferKinds, DisconnectInTheMiddleOfATransferLeavesNothingBehind) {
  for (const auto& c : kKinds) {
    SCOPED_TRACE(c.what);
    const Started started = Prepare(c);
    // The host stops answering in the middle: a band, a file block, a
    // page's status.
    Hold hold;
    if (c.method == transfers::methods::kIdtGetData) {
      // Returning no answer leaves the file block unanswered without blocking a thread. The other
      // two kinds hold their answering thread instead, which is why release is given below.
      peer.SetDispatchHandler(testbed::kFileBlockMethod,
                              [&](const testbed::DriverRequest&) -> std::optional<testbed::HostAnswer> {
                                hold.reached.Give();
                                return std::nullopt;
                              });
    } else {
      const bool banded = c.method == transfers::methods::kIdtGetBandedData;
      receiver.AnswerInside(banded ? testbed::kBandedDataMethod : testbed::kTransferMessageMethod, hold.Inside(),
                            [banded](const CallbackRequest& r) {
                              return r.message == (banded ? CallbackReceiver::kBand : CallbackReceiver::kStatus);
                            });
    }
    const std::size_t threads = callbacktest::ThreadCount();
    SendHeld(started.target, c.method, started.list, hold.reached);
    ASSERT_TRUE(hold.reached.WaitGiven());
    // The session is closed while the host's answer is still outstanding, so the transfer has to
    // end without it. Releasing the hold afterwards only lets the host's own thread finish.
    Close();
    hold.release.Give();
    EXPECT_TRUE(ProxiesGone(threads)) << "the transfer ended and its proxy went";
    EXPECT_TRUE(std::filesystem::is_empty(Folder())) << "the scanned file was deleted";
    EXPECT_EQ(Service::LiveObjects(ObjectKind::HeldCallback), 0);

    Reopen();
    // All three handlers must be replaced before this round ends: the ones installed above refer
    // to the local hold, which is destroyed with it. They would also stall the next kind's
    // transfer.
    peer.SetDispatchHandler(testbed::kFileBlockMethod, transfers::AnswerFileBlocks(fileBlocks));
    receiver.AnswerInside(testbed::kBandedDataMethod, {});
    receiver.AnswerInside(testbed::kTransferMessageMethod, {});
    // Both workers serve the host again.
    const auto again = DispatchOnBothWorkers(Manager().id, Manager().id, kEnumDeviceInfo2);
    for (const auto& r : again) {
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, 0u);
      const auto read = testbed::params::ReadScalars(r->data);
      ASSERT_TRUE(read && read->size() == 2);
      GiveBack((*read)[1].value);
    }
  }
}

TEST_F(TransferScans, HostApplicationReadsTheItemInsideItsAnswerToTheNextStream) {
  const Target feeder = TwoPageFeeder();
  std::vector<std::optional<std::u16string>> names;
  receiver.AnswerInside(testbed::kNextStreamMethod, [&](const CallbackRequest&) {
    // The outer client is still waiting for the download's reply, so the nested read uses a client
    // of its own on the same connection. It can succeed only while the second worker is free.
    testbed::WiaClient nested(peer, kWait);
    const std::uint32_t id[] = {WIA_IPA_ITEM_NAME};
    const auto values = testbed::ReadMultiple(nested, feeder.storage, id);
    EXPECT_EQ(values.status, 0u);
    // An unexpected number of values is recorded as an empty name. The comparison below then
    // fails, and front() is not called on an empty list.
    names.push_back(values.values && values.values->size() == 1 ? values.values->front().AsText() : std::nullopt);
    return 0u;
  });
  const std::size_t threads = callbacktest::ThreadCount();
  const auto answer = transfers::Download(client, feeder.transfer, kCallbackId);
  ASSERT_TRUE(answer.answered);
  EXPECT_EQ(answer.status, 0u);
  ASSERT_EQ(names.size(), 2u) << "one nested call per page, each on the free worker";
  for (const auto& name : names) EXPECT_EQ(name, std::optional<std::u16string>(u"Feeder"));
  EXPECT_EQ(receiver.Pages().size(), 2u);
  EXPECT_TRUE(ProxiesGone(threads));
}

TEST_F(TransferScans, NestedCallWithBothWorkersBusyIsRefusedAtOnce) {
  // One download holds a worker with its stream's answer held; the other's
  // application calls in while answering its own stream.
  const Target flatbed = TransferItem(kFirstDevice, 0);
  SetSmall(flatbed);
  const Target feeder = TransferItem(kFeederDevice, 1);
  SetSmall(feeder);
  Hold flatbedStream;
  std::optional<std::uint32_t> nestedStatus;
  receiver.AnswerInside(testbed::kNextStreamMethod, [&](const CallbackRequest& r) -> std::uint32_t {
    // One handler serves both downloads and tells them apart by item name. The flatbed's request
    // waits and so keeps its worker busy, while the feeder's goes on to make the nested call from
    // the other worker.
    if (r.itemName == u"Flatbed") return flatbedStream.Inside()(r);
    testbed::WiaClient nested(peer, kWait);
    const std::uint32_t id[] = {WIA_IPA_ITEM_NAME};
    nestedStatus = testbed::ReadMultiple(nested, feeder.storage, id).status;
    return 0u;
  });
  const std::size_t threads = callbacktest::ThreadCount();
  // This download is sent without waiting for its reply, because the test has to go on while it is
  // held. The second may use the blocking client, as its own handler answers without waiting for
  // the test.
  const std::uint32_t first = SendHeld(flatbed, transfers::methods::kDownload,
                                      transfers::DownloadList(flatbed.transfer, kCallbackId), flatbedStream.reached);
  ASSERT_TRUE(flatbedStream.reached.WaitGiven());
  const auto second = transfers::Download(client, feeder.transfer, kCallbackId + 1);
  ASSERT_TRUE(second.answered) << "the nested call was refused instead of left waiting";
  EXPECT_EQ(second.status, 0u);
  // The optional stays empty if the handler did not get as far as the nested read, so that case
  // fails too. The refusal concerns the nested call alone: the handler still answers 0 and the
  // feeder's download succeeds.
  EXPECT_EQ(nestedStatus, std::optional<std::uint32_t>(kRetryLater));
  flatbedStream.release.Give();
  const auto reply = Reply(first);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 0u);
  EXPECT_TRUE(ProxiesGone(threads));
}

TEST_F(TransferScans, StreamWriterThatSeeksBackForItsHeaderKeepsItsBytesInPlace) {
  const Target flatbed = TransferItem(kFirstDevice, 0);
  SetSmall(flatbed);
  // The first download, made with default options, is the reference for the second. Both pages
  // collect in the same receiver, the plain one at index 0 and the seeking one at index 1.
  ASSERT_EQ(transfers::Download(client, flatbed.transfer, kCallbackId).status, 0u);
  testbed::wia::TransferOptions options;
  options.seekBackHeader = true;
  SetOptions(options);
  ASSERT_EQ(transfers::Download(client, flatbed.transfer, kCallbackId).status, 0u);

  const auto pages = receiver.Pages();
  ASSERT_EQ(pages.size(), 2u);
  const Bytes& whole = pages[0];
  const Bytes& seeking = pages[1];
  ASSERT_EQ(seeking.size(), whole.size()) << "every byte once, none twice";
  ASSERT_GT(whole.size(), kOneBitBmpHeaderBytes);
  // The comparison starts at byte 62, past the header, because only the rows are expected to be
  // equal. Equal sizes were asserted before, so the second range is long enough.
  EXPECT_TRUE(std::equal(whole.begin() + kOneBitBmpHeaderBytes, whole.end(), seeking.begin() + kOneBitBmpHeaderBytes))
      << "the rows at their own offsets";
  // The header was written over bytes already sent: the protocol cannot
  // carry it again, so the host has what the stream held when it was sent.
  EXPECT_TRUE(
      std::all_of(seeking.begin(), seeking.begin() + kOneBitBmpHeaderBytes, [](std::uint8_t b) { return b == 0; }));
  const auto log = Service::TransferLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].checksum, log[0].checksum) << "the service wrote the same image";
}

TEST_F(TransferScans, HostTransferRecordIsMadeSafeOrRefused) {
  const Target item = BandedItem();
  // The cases sit on both sides of each limit: 4 MiB is accepted and one byte more refused, a
  // record size of 28 is accepted while 24 and 32 are refused. A section handle is not refused but
  // replaced.
  const struct Case {
    const char* what;
    DataTransferInfo info;
    std::uint32_t status;
    bool wiaCalled;
  } cases[] = {
      {"a section handle and reserved words", {28, 0x1234, 64 * 1024, 0, {7, 8, 9}}, 0, true},
      {"the largest buffer", {28, 0, 4u * 1024 * 1024, 0, {0, 0, 0}}, 0, true},
      {"a huge buffer", {28, 0, 4u * 1024 * 1024 + 1, 0, {0, 0, 0}}, kEInvalidArg, false},
      {"a record too short", {24, 0, 64 * 1024, 0, {0, 0, 0}}, kEInvalidArg, false},
      {"a record too long", {32, 0, 64 * 1024, 0, {0, 0, 0}}, kEInvalidArg, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const long calls = Service::Calls("IWiaDataTransfer::idtGetBandedData");
    // Requests pile up in the receiver over the cases, so "nothing sent" is checked against the
    // count before the call and not against zero.
    const std::size_t requests = receiver.Requests().size();
    const std::size_t threads = callbacktest::ThreadCount();
    const auto answer = transfers::IdtGetBandedData(client, item.transfer, kCallbackId, c.info);
    ASSERT_TRUE(answer.answered);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(Service::Calls("IWiaDataTransfer::idtGetBandedData"), calls + (c.wiaCalled ? 1 : 0));
    if (c.wiaCalled) {
      const auto last = Service::LastCall("IWiaDataTransfer::idtGetBandedData");
      ASSERT_TRUE(last);
      // The first case sends 0x1234 and WIA must see 0. The buffer size, by contrast, has to reach
      // WIA just as the host gave it.
      EXPECT_EQ(last->section, 0u) << "no handle of this process chosen by the host";
      EXPECT_EQ(last->count, c.info.bufferSize);
    } else {
      EXPECT_EQ(receiver.Requests().size(), requests) << "nothing sent";
    }
    EXPECT_TRUE(ProxiesGone(threads)) << "a proxy WIA never took is destroyed too";
  }
}

TEST_F(TransferScans, EveryDownloadHasAProxyAndThreadOfItsOwn) {
  const Target flatbed = TransferItem(kFirstDevice, 0);
  SetSmall(flatbed);
  const std::size_t threads = callbacktest::ThreadCount();
  std::vector<std::size_t> during;
  // Inside the answer: the test's thread, the answering thread and the
  // transfer's proxy thread beside the baseline.
  receiver.AnswerInside(testbed::kNextStreamMethod, [&](const CallbackRequest&) {
    // The count is taken inside the answer because the transfer is certainly running at that
    // moment. After the reply the sending thread may already be gone.
    during.push_back(callbacktest::ThreadCount());
    return 0u;
  });
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(transfers::Download(client, flatbed.transfer, kCallbackId).status, 0u);
    // Checked after each round and not just at the end: a proxy kept for reuse would leave its
    // thread behind after the first download.
    EXPECT_TRUE(ProxiesGone(threads)) << "the proxy went with its transfer";
  }
  ASSERT_EQ(during.size(), 2u);
  for (const std::size_t count : during) EXPECT_EQ(count, threads + 2) << "a sending thread of its own";
}

TEST_F(TransferScans, CallbackThatWiaReleasesLateOutlivesNoTransfer) {
  const Target flatbed = TransferItem(kFirstDevice, 0);
  SetSmall(flatbed);
  testbed::wia::TransferOptions options;
  options.lateRelease = true;
  SetOptions(options);
  const std::size_t threads = callbacktest::ThreadCount();
  const auto answer = transfers::Download(client, flatbed.transfer, kCallbackId);
  ASSERT_TRUE(answer.answered);
  EXPECT_EQ(answer.status, 0u);
  // The reply has already come while the service still had the callback, so the download did not
  // depend on its release. Once flushed, neither a held callback nor a sending thread may remain.
  ASSERT_TRUE(Service::FlushLateReleases());
  EXPECT_EQ(Service::LiveObjects(ObjectKind::HeldCallback), 0);
  EXPECT_TRUE(ProxiesGone(threads));
}

// A transfer that WIA refuses: its failure line, no request to the host,
// and the proxy WIA never used is gone.
TEST_F(TransferKinds, WiaFailureIsAnsweredWithItsLineAndNoRequest) {
  // Read with the same index as kKinds, so both tables must keep the same order and length.
  const struct {
    const char* wiaMethod;
    const char* line;
  } lines[] = {
      {"IWiaDataTransfer::idtGetBandedData",
       "DEVICES-TORVE-WIA: Failed to retrieve banded data from a WIA device, error is: Access is denied.. WIA scanning "
       "will fail unexpectedly."},
      {"IWiaDataTransfer::idtGetData",
       "DEVICES-TORVE-WIA: Failed to retrieve data from a WIA device, error is: Access is denied.. WIA scanning will "
       "fail unexpectedly."},
      {"IWiaTransfer::Download",
       "DEVICES-TORVE-WIA: Failed to download data from a WIA device, error is: Access is denied.. WIA scanning will "
       "fail unexpectedly."},
  };
  for (std::size_t i = 0; i < std::size(kKinds); ++i) {
    SCOPED_TRACE(kKinds[i].what);
    const Started started = Prepare(kKinds[i]);
    Service::FailMethod(lines[i].wiaMethod, E_ACCESSDENIED, 1);
    // Emptied after Prepare, so that whatever setting up the item logged is not counted among the
    // failures of the transfer.
    TakeLog();
    const std::size_t threads = callbacktest::ThreadCount();
    const auto reply = Reply(Send(started.target, kKinds[i].method, started.list));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, kEAccessDenied);
    EXPECT_TRUE(reply->data.empty());
    // The receiver can be expected to be empty in every round, not merely unchanged, since none of
    // the three refused transfers may send anything.
    EXPECT_TRUE(receiver.Requests().empty());
    EXPECT_TRUE(fileBlocks.Requests().empty());
    if (testsupport::kCanObserveTraces) {
      const auto log = Failures(TakeLog());
      ASSERT_EQ(log.size(), 1u);
      EXPECT_EQ(log[0].message, lines[i].line);
    }
    EXPECT_TRUE(ProxiesGone(threads));
  }
}

}  // namespace
}  // namespace executortest
