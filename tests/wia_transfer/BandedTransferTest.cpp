// idtGetBandedData: the record validated, the message sequence, the bands
// reassembled, the callback's answers, the faults and the references.
#include "TransferTestSupport.h"

namespace {

using namespace xfertest;

// Value-initialisation leaves the reserved, section and double-buffer fields at zero, so only the
// size and buffer size need setting. The result passes validation when bufferSize is large enough,
// and a test that wants a bad record spoils one field of it.
WIA_DATA_TRANSFER_INFO Record(ULONG bufferSize) {
  WIA_DATA_TRANSFER_INFO info{};
  info.ulSize = sizeof(info);
  info.ulBufferSize = bufferSize;
  return info;
}

// Each test gets a new fixture object, so callback_ starts with no messages and a reference count
// of one. Tests that run several transfers and count messages create a separate callback for each,
// because one callback's message list keeps growing.
class BandedTransferTest : public TransferTest {
 protected:
  DataCallback callback_;
};

TEST_F(BandedTransferTest, HeaderBandsStatusAndTerminationCarryTheMemoryBitmap) {
  const tr::ImageSpec spec = SmallSpec();  // 40 + 50 rows of 300 bytes
  const auto expected = ExpectedBytes(spec, tr::ImageLayout::MemoryBmp);
  const WIA_DATA_TRANSFER_INFO info = Record(4096);
  // The transfer is synchronous: once it returns, all messages have been delivered and the
  // recorded data can be compared without waiting.
  ASSERT_EQ(tr::BandedTransfer(spec, tr::kFormatMemoryBmp, &info, &callback_, options_), S_OK);

  const auto messages = callback_.Messages();
  // Rounded up so that a partly filled last band counts: 15040 bytes give three bands of 4096 and
  // one of 2752, so 4. With the header before them and status and termination after, 7 messages
  // are expected.
  const size_t bands = (expected.size() + 4095) / 4096;
  ASSERT_EQ(messages.size(), 1 + bands + 2);
  EXPECT_EQ(messages[0].message, IT_MSG_DATA_HEADER);
  EXPECT_EQ(messages[0].length, static_cast<LONG>(sizeof(WIA_DATA_CALLBACK_HEADER)));
  LONG offset = 0;
  LONG percent = 0;
  // Each band must start exactly where the previous one ended. The running offset therefore
  // catches gaps and overlaps, while the percentage may stay level between bands but not fall.
  for (size_t i = 1; i <= bands; ++i) {
    EXPECT_EQ(messages[i].message, IT_MSG_DATA);
    EXPECT_EQ(messages[i].status, IT_STATUS_TRANSFER_TO_CLIENT);
    EXPECT_EQ(messages[i].offset, offset);
    EXPECT_LE(messages[i].length, 4096);
    EXPECT_GE(messages[i].percent, percent);
    offset += messages[i].length;
    percent = messages[i].percent;
  }
  EXPECT_EQ(percent, 100);
  EXPECT_EQ(messages[bands + 1].message, IT_MSG_STATUS);
  EXPECT_EQ(messages[bands + 2].message, IT_MSG_TERMINATION);
  for (const auto& m : messages) EXPECT_EQ(m.thread, std::this_thread::get_id());

  const WIA_DATA_CALLBACK_HEADER header = callback_.Header();
  EXPECT_EQ(header.lSize, static_cast<LONG>(sizeof(header)));
  EXPECT_TRUE(IsEqualGUID(header.guidFormatID, tr::kFormatMemoryBmp));
  EXPECT_EQ(header.lBufferSize, static_cast<LONG>(expected.size()));
  EXPECT_EQ(header.lPageCount, 1);

  const auto bytes = callback_.Bytes();
  EXPECT_EQ(bytes, expected);
  // The low byte of the info header's own size. A BMP file would begin with the letter B, 0x42,
  // instead.
  EXPECT_EQ(bytes[0], 40);  // a DIB: the info header comes first
  const auto records = tr::TransferRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].kind, tr::TransferKind::Banded);
  EXPECT_EQ(records[0].bytes, expected.size());
  // The checksum is taken over what the callback received, so the logged one has to describe the
  // delivered bytes and not just the generated image.
  EXPECT_EQ(records[0].checksum, tr::ChecksumOf(bytes.data(), bytes.size()));
  EXPECT_EQ(callback_.Refs(), 1u);
}

// One bit per pixel and 30 pixels wide gives rows of 4 bytes, so the file is 14 + 40 + 8 + 30 * 4
// = 182 bytes. That is less than even the 1023-byte buffer that is refused as too small, so the
// image fits in one band.
TEST_F(BandedTransferTest, TheBmpFormatCarriesTheWholeFile) {
  const WIA_DATA_TRANSFER_INFO info = Record(options_.minBufferSize);  // the smallest accepted
  ASSERT_EQ(tr::BandedTransfer(SmallSpec(1, 30, 30, 1), tr::kFormatBmp, &info, &callback_, options_), S_OK);
  EXPECT_EQ(callback_.Bytes(), ExpectedBytes(SmallSpec(1, 30, 30, 1), tr::ImageLayout::BmpFile));
  EXPECT_TRUE(IsEqualGUID(callback_.Header().guidFormatID, tr::kFormatBmp));
}

TEST_F(BandedTransferTest, AnInvalidRecordFormatOrCallbackIsRefusedBeforeAnyMessage) {
  struct Case {
    // Names the case in the failure output, since all of them share one expectation.
    const char* what;
    // A plain function pointer is enough because the lambdas below capture nothing. Each changes
    // one field of an otherwise valid record, so a refusal can only come from that field.
    void (*spoil)(WIA_DATA_TRANSFER_INFO&);
  };
  const Case cases[] = {
      {"size zero", [](WIA_DATA_TRANSFER_INFO& i) { i.ulSize = 0; }},
      {"size too large", [](WIA_DATA_TRANSFER_INFO& i) { i.ulSize += 4; }},
      {"no buffer", [](WIA_DATA_TRANSFER_INFO& i) { i.ulBufferSize = 0; }},
      {"buffer below the minimum", [](WIA_DATA_TRANSFER_INFO& i) { i.ulBufferSize = 1023; }},
      {"reserved 1", [](WIA_DATA_TRANSFER_INFO& i) { i.ulReserved1 = 1; }},
      {"reserved 2", [](WIA_DATA_TRANSFER_INFO& i) { i.ulReserved2 = 1; }},
      {"reserved 3", [](WIA_DATA_TRANSFER_INFO& i) { i.ulReserved3 = 1; }},
  };
  for (const auto& c : cases) {
    // Built anew for each case so that one case's damage does not carry over to the next.
    WIA_DATA_TRANSFER_INFO info = Record(65536);
    c.spoil(info);
    EXPECT_EQ(tr::BandedTransfer(SmallSpec(), tr::kFormatMemoryBmp, &info, &callback_, options_), E_INVALIDARG)
        << c.what;
  }
  const WIA_DATA_TRANSFER_INFO good = Record(65536);
  EXPECT_EQ(tr::BandedTransfer(SmallSpec(), tr::kFormatMemoryBmp, nullptr, &callback_, options_), E_INVALIDARG);
  EXPECT_EQ(tr::BandedTransfer(SmallSpec(), tr::kFormatMemoryBmp, &good, nullptr, options_), E_INVALIDARG);
  // Any GUID that is not one of the two image formats would do here; IID_IUnknown is merely a
  // well-known one.
  EXPECT_EQ(tr::BandedTransfer(SmallSpec(), IID_IUnknown, &good, &callback_, options_), E_INVALIDARG);
  // All the refused calls above share callback_, so one check covers them all. The log must be
  // empty as well: a refused call is not recorded as a transfer.
  EXPECT_TRUE(callback_.Messages().empty());
  EXPECT_TRUE(tr::TransferRecords().empty());

  // The optional section and double-buffer fields are no reason to refuse.
  WIA_DATA_TRANSFER_INFO withSection = Record(65536);
  withSection.ulSection = 0;
  withSection.bDoubleBuffer = TRUE;
  EXPECT_EQ(tr::BandedTransfer(SmallSpec(), tr::kFormatMemoryBmp, &withSection, &callback_, options_), S_OK);
}

TEST_F(BandedTransferTest, CancelOrFailureStopsAtTheAnsweringMessage) {
  const WIA_DATA_TRANSFER_INFO info = Record(4096);
  // Header, four bands, status, termination.
  struct Case {
    // The 1-based number of the message that gets the answer: 1 is the header, 2 to 5 are the
    // bands, 6 is the status and 7 the termination.
    size_t at;
    HRESULT answer;
  };
  for (const Case c : {Case{1, S_FALSE}, Case{3, S_FALSE}, Case{6, S_FALSE}, Case{2, E_FAIL},
                       Case{7, WIA_ERROR_OFFLINE}}) {
    SCOPED_TRACE(c.at);
    // A new callback for each case, so that the message count starts from zero and can be compared
    // directly with the position.
    DataCallback callback;
    callback.answerAt = c.at;
    callback.answer = c.answer;
    // The callback's answer comes back unchanged, S_FALSE for a cancel as well as an error code.
    // Even an error given to the termination message, when all data has been delivered, becomes
    // the result.
    EXPECT_EQ(tr::BandedTransfer(SmallSpec(), tr::kFormatMemoryBmp, &info, &callback, options_), c.answer);
    EXPECT_EQ(callback.Messages().size(), c.at);
  }
}

TEST_F(BandedTransferTest, InjectedFailureAndEarlyEnd) {
  const WIA_DATA_TRANSFER_INFO info = Record(4096);
  // The injected failure takes the place of the third call, so the callback sees just the header
  // and the first band.
  options_.failCallback = 3;
  options_.failWith = WIA_ERROR_PAPER_JAM;
  EXPECT_EQ(tr::BandedTransfer(SmallSpec(), tr::kFormatMemoryBmp, &info, &callback_, options_), WIA_ERROR_PAPER_JAM);
  EXPECT_EQ(callback_.Kinds(), (std::vector<LONG>{IT_MSG_DATA_HEADER, IT_MSG_DATA}));
  const auto records = tr::TransferRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].result, WIA_ERROR_PAPER_JAM);
  EXPECT_EQ(records[0].bytes, 4096u);  // the second band never reached the callback
  const auto first = ExpectedBytes(SmallSpec(), tr::ImageLayout::MemoryBmp);
  // The checksum of a broken-off transfer covers just the delivered part, here the first 4096
  // bytes of the image.
  EXPECT_EQ(records[0].checksum, tr::ChecksumOf(first.data(), 4096));

  DataCallback early;
  tr::TransferOptions options;
  options.endEarly = true;
  EXPECT_EQ(tr::BandedTransfer(SmallSpec(), tr::kFormatMemoryBmp, &info, &early, options), S_OK);
  const auto kinds = early.Kinds();
  // endEarly drops the termination message and nothing else: the status is still sent, the data is
  // complete and the result is S_OK.
  EXPECT_EQ(kinds.back(), IT_MSG_STATUS);
  EXPECT_EQ(early.Bytes(), ExpectedBytes(SmallSpec(), tr::ImageLayout::MemoryBmp));
}

TEST_F(BandedTransferTest, TheCallbackIsHeldForTheCallOrNotAtAllOrReleasedLateElsewhere) {
  const WIA_DATA_TRANSFER_INFO info = Record(65536);
  ASSERT_EQ(tr::BandedTransfer(SmallSpec(), tr::kFormatMemoryBmp, &info, &callback_, options_), S_OK);
  // AddRefs counts the calls made and Refs gives the current count. Together they show that one
  // reference was taken and given back, which the final count alone could not tell from none being
  // taken.
  EXPECT_EQ(callback_.AddRefs(), 1u);
  EXPECT_EQ(callback_.Refs(), 1u);

  DataCallback unheld;
  tr::TransferOptions borrowed;
  borrowed.noCallbackReference = true;
  ASSERT_EQ(tr::BandedTransfer(SmallSpec(), tr::kFormatMemoryBmp, &info, &unheld, borrowed), S_OK);
  EXPECT_EQ(unheld.AddRefs(), 0u);
  // The count of one belongs to the test's own object. A transfer that released a reference it had
  // not taken would bring it to zero.
  EXPECT_EQ(unheld.Refs(), 1u);

  DataCallback late;
  tr::TransferOptions lateOptions;
  lateOptions.lateRelease = true;
  ASSERT_EQ(tr::BandedTransfer(SmallSpec(), tr::kFormatMemoryBmp, &info, &late, lateOptions), S_OK);
  EXPECT_EQ(late.Refs(), 2u);  // still held after the call
  EXPECT_EQ(tr::HeldReferences(), 1);
  // The flush has to come before late goes out of scope, as the held reference points to this
  // local object. Once it returns, the release has been carried out, and on a thread other than
  // this one.
  ASSERT_TRUE(tr::FlushLateReleases());
  EXPECT_EQ(late.Refs(), 1u);
  EXPECT_NE(late.LastReleaser(), std::this_thread::get_id());
}

}  // namespace
