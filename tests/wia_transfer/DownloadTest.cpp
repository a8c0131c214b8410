// IWiaTransfer::Download: streams per page, the message sequences of a
// flatbed and a feeder, the writer modes, cancel from another thread, the
// callback's answers, the faults and the references.
#include "TransferTestSupport.h"

namespace {

using namespace xfertest;

constexpr LONG kStatus = WIA_TRANSFER_MSG_STATUS;
constexpr LONG kEndOfStream = WIA_TRANSFER_MSG_END_OF_STREAM;
constexpr LONG kEndOfTransfer = WIA_TRANSFER_MSG_END_OF_TRANSFER;

// Pages are numbered from 1, and the number is part of the image, so equal sizes still give
// different bytes. Each page is 54 + 1024 + 40 * 60 = 3478 bytes as a BMP file.
std::vector<tr::ImageSpec> Pages(ULONG count) {
  std::vector<tr::ImageSpec> pages;
  for (ULONG p = 1; p <= count; ++p) {
    tr::ImageSpec spec = SmallSpec(p, 60, 40, 8);
    spec.item = OLESTR("Feeder");
    spec.fullItem = OLESTR("0001\\Root\\Feeder");
    pages.push_back(spec);
  }
  return pages;
}

class DownloadTest : public TransferTest {
 protected:
  // StreamDownload takes the flag by reference and can see it change while it runs, hence the
  // atomic. It belongs to the fixture object, so a cancel in one test does not reach the next.
  std::atomic<bool> cancel_{false};
};

TEST_F(DownloadTest, AFlatbedPageGoesIntoOneStreamWithStatusAfterEachWrite) {
  const tr::ImageSpec spec = SmallSpec();
  const auto expected = ExpectedBytes(spec, tr::ImageLayout::BmpFile);
  options_.writeSize = 4000;
  StreamCallback callback;
  ASSERT_EQ(tr::StreamDownload({spec}, false, &callback, cancel_, options_), S_OK);

  // Rounded up: 15054 bytes in writes of 4000 make 4, the last of 3054 bytes. The expected
  // sequence is then one stream request, four statuses, end of stream and end of transfer.
  const size_t writes = (expected.size() + 3999) / 4000;
  // A GetNextStream call is recorded in the same list as the messages, so a single comparison
  // checks the order of both.
  std::vector<LONG> kinds{kGetNextStream};
  kinds.insert(kinds.end(), writes, kStatus);
  kinds.insert(kinds.end(), {kEndOfStream, kEndOfTransfer});
  EXPECT_EQ(callback.Kinds(), kinds);

  const auto messages = callback.Messages();
  EXPECT_EQ(messages[0].item, spec.item);
  EXPECT_EQ(messages[0].fullItem, spec.fullItem);
  ULONGLONG bytes = 0;
  for (size_t i = 1; i <= writes; ++i) {
    EXPECT_GT(messages[i].bytes, bytes);
    bytes = messages[i].bytes;
    // The percentage is rounded down: after 4000, 8000, 12000 and 15054 bytes it is 26, 53, 79 and
    // 100.
    EXPECT_EQ(messages[i].percent, static_cast<LONG>(bytes * 100 / expected.size()));
  }
  EXPECT_EQ(bytes, expected.size());
  EXPECT_EQ(messages[writes + 1].bytes, expected.size());
  EXPECT_EQ(messages[writes + 2].bytes, expected.size());
  for (const auto& m : messages) EXPECT_EQ(m.thread, std::this_thread::get_id());

  EXPECT_EQ(callback.Stream(0).Contents(), expected);
  const auto records = tr::TransferRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].kind, tr::TransferKind::Download);
  EXPECT_EQ(records[0].bytes, expected.size());
  EXPECT_EQ(records[0].checksum, tr::ChecksumOf(expected.data(), expected.size()));
  EXPECT_EQ(records[0].result, S_OK);
  EXPECT_EQ(callback.Refs(), 1u);
  // The reference that came with the stream from GetNextStream has been released too, leaving the
  // one that belongs to the test.
  EXPECT_EQ(callback.Stream(0).Refs(), 1u);
}

// The second argument of StreamDownload selects the feeder sequence, which puts a device status
// and a new-page message before each stream request. Three pages give 3 * 5 messages and a single
// end of transfer, 16 in all.
TEST_F(DownloadTest, AFeederSendsDeviceStatusAndNewPageBeforeEachPage) {
  const auto pages = Pages(3);
  options_.writeSize = 1 << 20;  // one write per page
  StreamCallback callback(3);
  ASSERT_EQ(tr::StreamDownload(pages, true, &callback, cancel_, options_), S_OK);
  std::vector<LONG> kinds;
  for (int p = 0; p < 3; ++p)
    kinds.insert(kinds.end(),
                 {WIA_TRANSFER_MSG_DEVICE_STATUS, WIA_TRANSFER_MSG_NEW_PAGE, kGetNextStream, kStatus, kEndOfStream});
  kinds.push_back(kEndOfTransfer);
  EXPECT_EQ(callback.Kinds(), kinds);

  const auto records = tr::TransferRecords();
  ASSERT_EQ(records.size(), 3u);
  ULONGLONG total = 0;
  // Each page has its own stream and its own log record, both in page order. Indexes start at 0
  // but page numbers at 1.
  for (ULONG p = 0; p < 3; ++p) {
    const auto expected = ExpectedBytes(pages[p], tr::ImageLayout::BmpFile);
    EXPECT_EQ(callback.Stream(p).Contents(), expected) << p;
    EXPECT_EQ(records[p].page, p + 1);
    EXPECT_EQ(records[p].checksum, tr::ChecksumOf(expected.data(), expected.size()));
    total += expected.size();
  }
  EXPECT_NE(records[0].checksum, records[1].checksum);
  // The end of transfer reports the sum over all pages, 3 * 3478 = 10434 bytes, and not the size
  // of the last page.
  EXPECT_EQ(callback.Messages().back().bytes, total);
}

TEST_F(DownloadTest, TheSeekBackWriterPutsTheHeaderLastAndTheSameBytesResult) {
  const tr::ImageSpec spec = SmallSpec();
  options_.seekBackHeader = true;
  options_.writeSize = 4000;
  StreamCallback callback;
  ASSERT_EQ(tr::StreamDownload({spec}, false, &callback, cancel_, options_), S_OK);
  const auto expected = ExpectedBytes(spec, tr::ImageLayout::BmpFile);
  EXPECT_EQ(callback.Stream(0).Contents(), expected);
  const auto offsets = callback.Stream(0).WriteOffsets();
  // With a single write the first and last offsets would be the same entry, and the two checks
  // below could not both hold.
  ASSERT_GE(offsets.size(), 2u);
  // Pixel data goes first, starting just behind the space left for the header, at offset 54 for a
  // 24-bit image. The header is then written at offset 0.
  EXPECT_EQ(offsets.front(), tr::HeaderSize(spec, tr::ImageLayout::BmpFile));
  EXPECT_EQ(offsets.back(), 0u);
  // The logged checksum follows the order of the bytes in the file, not the order in which they
  // were written, so it equals that of a plain sequential download.
  EXPECT_EQ(tr::TransferRecords()[0].checksum, tr::ChecksumOf(expected.data(), expected.size()));
}

// Each 3478-byte page takes four writes of 1000 bytes or fewer, yet gives one status, at 100
// percent. The end of stream still follows each page; endEarly leaves out just the final end of
// transfer.
TEST_F(DownloadTest, OneStatusPerPageAndNoEndOfTransferWhenEndedEarly) {
  options_.writeSize = 1000;
  options_.statusPerPage = true;
  options_.endEarly = true;
  StreamCallback callback(2);
  ASSERT_EQ(tr::StreamDownload(Pages(2), false, &callback, cancel_, options_), S_OK);
  EXPECT_EQ(callback.Kinds(),
            (std::vector<LONG>{kGetNextStream, kStatus, kEndOfStream, kGetNextStream, kStatus, kEndOfStream}));
  EXPECT_EQ(callback.Messages()[1].percent, 100);
}

// The callback and a second thread hand over through two flags guarded by one mutex, so the cancel
// falls at a known point: during the status for the second write. Both waits give up after 10
// seconds, so a fault makes the test fail instead of hang.
TEST_F(DownloadTest, CancelFromAnotherThreadStopsBeforeTheNextWrite) {
  options_.writeSize = 1000;
  StreamCallback callback;
  std::mutex mutex;
  std::condition_variable changed;
  bool asked = false;
  bool cancelled = false;
  std::thread canceller([&] {
    std::unique_lock lock(mutex);
    // The predicate covers a notification sent before this thread began to wait. On a timeout the
    // thread leaves without cancelling, and the expectations below then fail.
    if (!changed.wait_for(lock, std::chrono::seconds(10), [&] { return asked; })) return;
    cancel_ = true;  // what IWiaTransfer::Cancel does
    cancelled = true;
    changed.notify_all();
  });
  // On the second status the callback has the other thread cancel and waits for it.
  callback.onCall = [&](size_t n) {
    // Calls are counted from 1 and include GetNextStream, so call 3 is the second status, with
    // 2000 bytes written.
    if (n != 3) return;
    std::unique_lock lock(mutex);
    asked = true;
    changed.notify_all();
    // Waiting releases the mutex, which lets the other thread set the flags. Returning before
    // cancelled is set could let a third write through.
    changed.wait_for(lock, std::chrono::seconds(10), [&] { return cancelled; });
  };
  EXPECT_EQ(tr::StreamDownload({SmallSpec()}, false, &callback, cancel_, options_), S_FALSE);
  // The thread uses the locals of this test by reference and has to be finished before they go out
  // of scope.
  canceller.join();
  // A cancelled page gets neither an end of stream nor an end of transfer. The 2000 bytes already
  // written stay in the stream and are what the log reports.
  EXPECT_EQ(callback.Kinds(), (std::vector<LONG>{kGetNextStream, kStatus, kStatus}));
  EXPECT_EQ(callback.Stream(0).Contents().size(), 2000u);
  const auto records = tr::TransferRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].result, S_FALSE);
  EXPECT_EQ(records[0].bytes, 2000u);
  EXPECT_EQ(callback.Refs(), 1u);
  EXPECT_EQ(callback.Stream(0).Refs(), 1u);
}

TEST_F(DownloadTest, AnAnswerOtherThanSOkEndsTheDownloadThere) {
  struct Case {
    const char* what;
    // The 1-based position among all calls to the callback, with GetNextStream counted like a
    // message.
    size_t at;
    HRESULT answer;
  };
  // Two pages of one write each: stream, status, end of stream, stream, status, end of stream, end of transfer.
  const Case cases[] = {
      {"GetNextStream cancels", 1, S_FALSE},        {"a status cancels", 2, S_FALSE},
      {"end of stream cancels", 3, S_FALSE},        {"the second GetNextStream fails", 4, E_ACCESSDENIED},
      {"a status fails", 5, WIA_ERROR_PAPER_JAM},   {"end of transfer fails", 7, E_FAIL},
  };
  options_.writeSize = 1 << 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StreamCallback callback(2);
    callback.answerAt = c.at;
    callback.answer = c.answer;
    EXPECT_EQ(tr::StreamDownload(Pages(2), false, &callback, cancel_, options_), c.answer);
    // The call that gave the answer is the last one: no closing messages are sent after a cancel
    // or a failure.
    EXPECT_EQ(callback.Messages().size(), c.at);
    EXPECT_EQ(callback.Refs(), 1u);
    EXPECT_EQ(callback.Stream(0).Refs(), 1u);
    // Also holds when the download stopped before the second stream was asked for, since its count
    // then never changed.
    EXPECT_EQ(callback.Stream(1).Refs(), 1u);
  }
}

TEST_F(DownloadTest, InjectedFailuresAMissingStreamAndAFailingWrite) {
  // The third call would be the first page's end of stream. It is replaced by the failure, so the
  // callback records just the stream request and one status.
  options_.failCallback = 3;
  options_.failWith = WIA_ERROR_PAPER_EMPTY;
  options_.writeSize = 1 << 20;
  StreamCallback failing(2);
  EXPECT_EQ(tr::StreamDownload(Pages(2), false, &failing, cancel_, options_), WIA_ERROR_PAPER_EMPTY);
  EXPECT_EQ(failing.Kinds(), (std::vector<LONG>{kGetNextStream, kStatus}));

  // Separate options, because options_ still carries the injected failure.
  tr::TransferOptions plain;
  StreamCallback noStream;
  noStream.giveNoStream = true;
  // With no stream to write to, the download reports E_POINTER instead of using the null pointer.
  EXPECT_EQ(tr::StreamDownload({SmallSpec()}, false, &noStream, cancel_, plain), E_POINTER);

  StreamCallback full;
  full.Stream(0).failWrites = STG_E_MEDIUMFULL;
  EXPECT_EQ(tr::StreamDownload({SmallSpec()}, false, &full, cancel_, plain), STG_E_MEDIUMFULL);
  // The status follows a successful write, so a failed first write leaves the stream request as
  // the only call. The stream is released all the same.
  EXPECT_EQ(full.Kinds(), (std::vector<LONG>{kGetNextStream}));
  EXPECT_EQ(full.Stream(0).Refs(), 1u);

  // A stream that reports more written than it was given: only the bytes
  // handed over are counted and read.
  StreamCallback boasting;
  boasting.Stream(0).overclaim = 1 << 20;
  const auto expected = ExpectedBytes(SmallSpec(), tr::ImageLayout::BmpFile);
  EXPECT_EQ(tr::StreamDownload({SmallSpec()}, false, &boasting, cancel_, plain), S_OK);
  EXPECT_EQ(boasting.Stream(0).Contents(), expected);
  EXPECT_EQ(tr::TransferRecords().back().bytes, expected.size());
  EXPECT_EQ(tr::TransferRecords().back().checksum, tr::ChecksumOf(expected.data(), expected.size()));

  EXPECT_EQ(tr::StreamDownload({SmallSpec()}, false, nullptr, cancel_, plain), E_INVALIDARG);
  // The image description is refused for its depth: 16 bits per pixel is not supported.
  EXPECT_EQ(tr::StreamDownload({SmallSpec(1, 10, 10, 16)}, false, &full, cancel_, plain), E_INVALIDARG);
}

TEST_F(DownloadTest, CallbackAndStreamsAreHeldOrNotOrReleasedLateFromAnotherThread) {
  StreamCallback unheld;
  options_.noCallbackReference = true;
  ASSERT_EQ(tr::StreamDownload({SmallSpec()}, false, &unheld, cancel_, options_), S_OK);
  EXPECT_EQ(unheld.AddRefs(), 0u);

  StreamCallback late(2);
  tr::TransferOptions lateOptions;
  lateOptions.lateRelease = true;
  ASSERT_EQ(tr::StreamDownload(Pages(2), false, &late, cancel_, lateOptions), S_OK);
  // One reference is the test's own and one is still held by the download. With a stream for each
  // of two pages that makes three held references in all.
  EXPECT_EQ(late.Refs(), 2u);
  EXPECT_EQ(late.Stream(0).Refs(), 2u);
  EXPECT_EQ(late.Stream(1).Refs(), 2u);
  EXPECT_EQ(tr::HeldReferences(), 3);
  // Must happen before late is destroyed, because the held references point to it and to its
  // streams.
  ASSERT_TRUE(tr::FlushLateReleases());
  EXPECT_EQ(late.Refs(), 1u);
  EXPECT_EQ(late.Stream(0).Refs(), 1u);
  EXPECT_NE(late.LastReleaser(), std::this_thread::get_id());
  EXPECT_NE(late.Stream(1).LastReleaser(), std::this_thread::get_id());
}

// The threads share nothing but the transfer log: each has its own callback, cancel flag, options
// and result slot. A log that lost or doubled entries under concurrent use would miss the total of
// 2 * 4 = 8 records.
TEST_F(DownloadTest, DownloadsOnSeveralThreadsAtOnceEachLogTheirOwnPages) {
  constexpr int kThreads = 4;
  std::vector<std::thread> threads;
  // Sized before the threads start, so each can write its own element without a lock. The E_FAIL
  // start value makes a thread that never stored a result show up as a failure.
  std::vector<HRESULT> results(kThreads, E_FAIL);
  std::vector<std::unique_ptr<StreamCallback>> callbacks;
  // All callbacks exist before the first thread starts, so the vector no longer grows while
  // threads read from it.
  for (int t = 0; t < kThreads; ++t) callbacks.push_back(std::make_unique<StreamCallback>(2));
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      std::atomic<bool> cancel{false};
      tr::TransferOptions options;
      // Small writes, 7 for each page of 3478 bytes, give the threads more chance to overlap.
      options.writeSize = 512;
      results[t] = tr::StreamDownload(Pages(2), true, callbacks[t].get(), cancel, options);
    });
  for (auto& thread : threads) thread.join();
  const auto expected = ExpectedBytes(Pages(2)[1], tr::ImageLayout::BmpFile);
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(results[t], S_OK);
    EXPECT_EQ(callbacks[t]->Stream(1).Contents(), expected);
  }
  EXPECT_EQ(tr::TransferRecords().size(), 2u * kThreads);
}

}  // namespace
