// Transfers through the items, straight through COM: what a WIA 1 file or
// banded transfer and a WIA 2 download deliver (checked against the log and
// against the generator), their message sequences, Cancel from another
// thread, the callback's answers, the transfer faults and modes set through
// the service, and the references to the caller's objects.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "TransferTestSupport.h"
#include "WiaTestSupport.h"

namespace wiatest {
namespace {

using xfertest::DataCallback;
using xfertest::ExpectedBytes;
using xfertest::kGetNextStream;
using xfertest::StreamCallback;
using testbed::wia::TransferKind;
using testbed::wia::TransferOptions;
namespace tr = testbed::wia::transfer;
namespace fs = std::filesystem;

constexpr LONG kStatus = WIA_TRANSFER_MSG_STATUS;
constexpr LONG kEndOfStream = WIA_TRANSFER_MSG_END_OF_STREAM;
constexpr LONG kEndOfTransfer = WIA_TRANSFER_MSG_END_OF_TRANSFER;
// The band size asked for in banded transfers. The expected number of data messages is worked out
// from it.
constexpr ULONG kBuffer = 65536;
constexpr PROPID kNamesFrom = 2;  // WriteMultiple's first id for new names: none are made

// Writes all the values in one WriteMultiple call, so the service gets them together. Entry i of
// `variants` belongs to entry i of `specs`. A VT_I4 variant owns no memory, so nothing is cleared
// afterwards.
HRESULT WriteLongs(IWiaPropertyStorage* storage, std::initializer_list<std::pair<PROPID, LONG>> values) {
  std::vector<PROPSPEC> specs;
  std::vector<PROPVARIANT> variants;
  for (const auto& [id, number] : values) {
    specs.push_back(ById(id));
    PROPVARIANT v;
    PropVariantInit(&v);
    v.vt = VT_I4;
    v.lVal = number;
    variants.push_back(v);
  }
  return storage->WriteMultiple(static_cast<ULONG>(specs.size()), specs.data(), variants.data(), kNamesFrom);
}

HRESULT WriteFormat(IWiaPropertyStorage* storage, GUID format) {
  PROPSPEC spec = ById(WIA_IPA_FORMAT);
  PROPVARIANT v;
  PropVariantInit(&v);
  v.vt = VT_CLSID;
  // Points at the by-value parameter, which lives until the call returns. The variant must not be
  // passed to PropVariantClear, which would try to free that address.
  v.puuid = &format;
  return storage->WriteMultiple(1, &spec, &v, kNamesFrom);
}

LONG ReadLong(IWiaPropertyStorage* storage, PROPID id) {
  PROPSPEC spec = ById(id);
  Variant value;
  // An EXPECT, so a failed read is reported with its property id and the test goes on.
  EXPECT_EQ(storage->ReadMultiple(1, &spec, &value.v), S_OK) << id;
  return value.v.lVal;
}

// A scanner source at 75 dpi and 8 bits: a whole bed in well under a megabyte.
void MakeSmall(IWiaPropertyStorage* storage) {
  // A failed ASSERT leaves only this helper: the calling test is marked as failed but runs on.
  ASSERT_EQ(WriteLongs(storage, {{WIA_IPS_XRES, 75}, {WIA_IPS_YRES, 75}, {WIA_IPA_DEPTH, 8}}), S_OK);
}

// The page the item's properties describe, built apart from the service.
tr::ImageSpec SpecOf(IWiaPropertyStorage* storage, const char* device, const char* item, const char* fullItem,
                     ULONG page = 1) {
  // Taken from the properties as they are now, so call it after the resolution and depth are set.
  // The page is a parameter because one feeder item yields several pages under the same
  // properties.
  tr::ImageSpec spec;
  spec.device = Ole(device);
  spec.item = Ole(item);
  spec.fullItem = Ole(fullItem);
  spec.page = page;
  spec.width = static_cast<ULONG>(ReadLong(storage, WIA_IPA_PIXELS_PER_LINE));
  spec.height = static_cast<ULONG>(ReadLong(storage, WIA_IPA_NUMBER_OF_LINES));
  spec.bitsPerPixel = static_cast<ULONG>(ReadLong(storage, WIA_IPA_DEPTH));
  spec.xDpi = static_cast<ULONG>(ReadLong(storage, WIA_IPS_XRES));
  spec.yDpi = static_cast<ULONG>(ReadLong(storage, WIA_IPS_YRES));
  return spec;
}

// A file that cannot be opened gives an empty vector, which then fails the size and checksum
// comparisons.
std::vector<BYTE> FileBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The messages of a download of pages of `size` bytes in writes of `write`.
std::vector<LONG> DownloadSequence(size_t pages, bool feeder, size_t size, size_t write) {
  std::vector<LONG> kinds;
  for (size_t p = 0; p < pages; ++p) {
    if (feeder) kinds.insert(kinds.end(), {WIA_TRANSFER_MSG_DEVICE_STATUS, WIA_TRANSFER_MSG_NEW_PAGE});
    kinds.push_back(kGetNextStream);
    // One status per write, the size divided by the write size and rounded up: 250000 bytes in
    // writes of 100000 give (250000 + 99999) / 100000 = 3. A single flatbed page then makes six
    // messages: GetNextStream, three statuses, end of stream and end of transfer.
    kinds.insert(kinds.end(), (size + write - 1) / write, kStatus);
    kinds.push_back(kEndOfStream);
  }
  kinds.push_back(kEndOfTransfer);
  return kinds;
}

// File and Banded go through the WIA 1 item and differ in the TYMED that Run writes first;
// Download goes through the WIA 2 item.
enum class Kind { File, Banded, Download };

// What one transfer through the flatbed's items came to.
struct Outcome {
  HRESULT hr = E_UNEXPECTED;
  std::vector<LONG> messages;  // the callback's, in order
  bool named = false;          // a file transfer returned a name
  bool opens = false;          //   of a file that opens
  size_t filesLeft = 0;        // in the folder once the medium is released
};

// Gives each test a folder of its own for the service's files and holds the interfaces of one
// opened item per WIA version. Run needs both, so OpenFlatbeds has to come first; tests that drive
// a transfer themselves may open just one.
class ItemTransfer : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    // The process id and the test name keep tests that run at the same time out of each other's
    // folder, which matters because the tests count the files in it.
    folder_ = fs::temp_directory_path() / ("qor-wia-items-" + std::to_string(GetCurrentProcessId()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    // Changes nothing but the folder, so every test starts from the default options.
    Options([](TransferOptions&) {});
  }
  void TearDown() override {
    // The order matters. The test's own references go first, then the late releases are forced,
    // and only then can the count of held callbacks be expected to be 0. The service is still
    // needed for that, so the base class comes last.
    transfer_.reset();
    storage_.reset();
    transfer2_.reset();
    storage2_.reset();
    EXPECT_TRUE(Service::FlushLateReleases());
    EXPECT_EQ(Service::LiveObjects(ObjectKind::HeldCallback), 0);
    std::error_code ignored;
    // The overload with an error code does not throw, so a folder that cannot be removed does not
    // fail the test.
    fs::remove_all(folder_, ignored);
    ServiceTest::TearDown();
  }

  // The default options with new files in the test's folder, changed.
  template <typename Change>
  void Options(Change change) {
    // Starts from the defaults on each call and replaces the whole set, so modes and faults from
    // an earlier call do not carry over.
    TransferOptions options;
    options.folder = folder_;
    change(options);
    Service::SetTransferOptions(options);
  }

  // The item of that name of device `index` as WIA 1 (transfer_, storage_).
  void Open(const char* set, int index, const char* fullName) {
    ASSERT_TRUE(Service::SetDevices(set));
    // The root is released when this returns; the two interfaces kept in the fixture have to work
    // without it.
    Ref<IWiaItem> root;
    ASSERT_EQ(CreateRoot(index, root.put()), S_OK);
    Bstr name(Ole(fullName));
    Ref<IWiaItem> item;
    ASSERT_EQ(root->FindItemByName(0, name.get(), item.put()), S_OK);
    ASSERT_EQ(item->QueryInterface(IID_IWiaDataTransfer, transfer_.put_void()), S_OK);
    ASSERT_EQ(item->QueryInterface(IID_IWiaPropertyStorage, storage_.put_void()), S_OK);
  }
  // The same as WIA 2 (transfer2_, storage2_).
  void Open2(const char* set, int index, const char* fullName) {
    ASSERT_TRUE(Service::SetDevices(set));
    Ref<IWiaItem2> root;
    ASSERT_EQ(CreateRoot2(index, root.put()), S_OK);
    Bstr name(Ole(fullName));
    Ref<IWiaItem2> item;
    ASSERT_EQ(root->FindItemByName(0, name.get(), item.put()), S_OK);
    ASSERT_EQ(item->QueryInterface(IID_IWiaTransfer, transfer2_.put_void()), S_OK);
    ASSERT_EQ(item->QueryInterface(IID_IWiaPropertyStorage, storage2_.put_void()), S_OK);
  }
  // The flatbed of a one-scanner set, small, as both.
  void OpenFlatbeds() {
    Open("flatbed", 0, "0000\\Root\\Flatbed");
    MakeSmall(storage_.get());
    // Sets the same device set again while the WIA 1 item is still held. Both items stay in use
    // afterwards, as Run switches between them.
    Open2("flatbed", 0, "0000\\Root\\Flatbed");
    MakeSmall(storage2_.get());
  }

  size_t FilesInFolder() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()));
  }

  // One transfer of that kind through the flatbeds, its callback answering
  // `answer` at its call number `answerAt` (0: never).
  Outcome Run(Kind kind, size_t answerAt = 0, HRESULT answer = S_OK) {
    Outcome out;
    if (kind == Kind::Download) {
      StreamCallback callback;
      callback.answerAt = answerAt;
      callback.answer = answer;
      out.hr = transfer2_->Download(0, &callback);
      out.messages = callback.Kinds();
      // The callback lives on this stack frame, so each reference of the service has to be back
      // before the return. Flushing first makes the counts below valid in the late-release mode as
      // well.
      EXPECT_TRUE(Service::FlushLateReleases());
      EXPECT_EQ(callback.Refs(), 1u);
      EXPECT_EQ(callback.Stream(0).Refs(), 1u);
      return out;
    }
    DataCallback callback;
    callback.answerAt = answerAt;
    callback.answer = answer;
    // Written on each run, since the item keeps the value and an earlier run may have been of the
    // other kind.
    EXPECT_EQ(WriteLongs(storage_.get(), {{WIA_IPA_TYMED, kind == Kind::File ? TYMED_FILE : TYMED_CALLBACK}}), S_OK);
    if (kind == Kind::File) {
      STGMEDIUM medium{};
      medium.tymed = TYMED_FILE;
      out.hr = transfer_->idtGetData(&medium, &callback);
      // The name has to be examined before ReleaseStgMedium, which frees it and deletes the file.
      out.named = medium.lpszFileName != nullptr;
      // The stream is a temporary and closes at the end of this statement. Held open until the
      // release below, it could keep Windows from deleting the file.
      out.opens = out.named && std::ifstream(fs::path(Text(medium.lpszFileName)), std::ios::binary).good();
      ReleaseStgMedium(&medium);
    } else {
      WIA_DATA_TRANSFER_INFO info{};
      // The structure carries its own size, which the caller has to fill in before the call.
      info.ulSize = sizeof info;
      info.ulBufferSize = kBuffer;
      out.hr = transfer_->idtGetBandedData(&info, &callback);
    }
    out.messages = callback.Kinds();
    // Counted after the medium is released, so a file still here is one that the transfer left
    // behind. A banded transfer should not have made one at all.
    out.filesLeft = FilesInFolder();
    EXPECT_TRUE(Service::FlushLateReleases());
    EXPECT_EQ(callback.Refs(), 1u);
    return out;
  }

  fs::path folder_;
  Ref<IWiaDataTransfer> transfer_;
  Ref<IWiaPropertyStorage> storage_;
  Ref<IWiaTransfer> transfer2_;
  Ref<IWiaPropertyStorage> storage2_;
};

TEST_F(ItemTransfer, AFileTransferWritesTheImageThatTheLogAndTheGeneratorName) {
  // `small` is false for the camera, whose image is taken as it is; MakeSmall writes scanner
  // settings. The names in `device` and `item` go into the expected image, so they have to match
  // the service's own.
  const struct {
    const char* set;
    const char* fullName;
    const char* device;
    const char* item;
    bool small;
  } cases[] = {
      {"flatbed", "0000\\Root\\Flatbed", "Testbed Flatbed Scanner", "Flatbed", true},
      {"flatbed:length=40", "0000\\Root\\Flatbed", "Testbed Flatbed Scanner", "Flatbed", true},
      {"feeder:3", "0000\\Root\\Feeder", "Testbed Feeder Scanner", "Feeder", true},
      {"camera", "0000\\Root\\DCIM\\IMG_0002", "Testbed Camera", "IMG_0002", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.set) + " " + c.fullName);
    // Leaves this case's transfer as the only entry, which the size check and log[0] rely on.
    Service::ClearTransferLog();
    Open(c.set, 0, c.fullName);
    if (c.small) MakeSmall(storage_.get());
    const tr::ImageSpec spec = SpecOf(storage_.get(), c.device, c.item, c.fullName);
    DataCallback callback;
    STGMEDIUM medium{};
    medium.tymed = TYMED_FILE;
    ASSERT_EQ(transfer_->idtGetData(&medium, &callback), S_OK);
    ASSERT_NE(medium.lpszFileName, nullptr);
    // With no release object ReleaseStgMedium deletes the file itself, which the last check of the
    // loop depends on.
    EXPECT_EQ(medium.pUnkForRelease, nullptr);
    const fs::path path{Text(medium.lpszFileName)};
    EXPECT_EQ(path.parent_path(), folder_) << "the folder the test chose";

    const std::vector<BYTE> bytes = FileBytes(path);
    EXPECT_EQ(bytes.size(), static_cast<size_t>(ReadLong(storage_.get(), WIA_IPA_ITEM_SIZE)));
    const auto log = Service::TransferLog();
    ASSERT_EQ(log.size(), 1u) << "one page per WIA 1 transfer, a feeder's too";
    EXPECT_EQ(log[0].kind, TransferKind::File);
    EXPECT_EQ(log[0].device, spec.device);
    EXPECT_EQ(log[0].item, spec.item);
    EXPECT_EQ(log[0].page, 1u);
    EXPECT_EQ(log[0].result, S_OK);
    EXPECT_EQ(log[0].bytes, bytes.size());
    EXPECT_EQ(log[0].checksum, tr::ChecksumOf(bytes.data(), bytes.size()));
    // The line above ties the log to the bytes on disk, and this one ties it to a page generated
    // from the properties alone. Together they show that the file holds the right image, not
    // merely the one that was logged.
    EXPECT_EQ(log[0].checksum, tr::ImageChecksum(spec, tr::ImageLayout::BmpFile));

    const auto messages = callback.Messages();
    ASSERT_GE(messages.size(), 2u);
    // Covers all messages but the last, which must be the termination. The one before it has to
    // report 100 percent, hence the ASSERT for at least two.
    for (size_t i = 0; i + 1 < messages.size(); ++i) EXPECT_EQ(messages[i].message, IT_MSG_STATUS) << i;
    EXPECT_EQ(messages[messages.size() - 2].percent, 100);
    EXPECT_EQ(messages.back().message, IT_MSG_TERMINATION);
    for (const auto& m : messages) EXPECT_EQ(m.thread, std::this_thread::get_id()) << "inside the call";
    EXPECT_EQ(callback.AddRefs(), 1u) << "one reference, taken once";
    // Back to the test's own reference: the one the service took was released before the call
    // returned.
    EXPECT_EQ(callback.Refs(), 1u);

    ReleaseStgMedium(&medium);
    EXPECT_FALSE(fs::exists(path)) << "ReleaseStgMedium deletes the service's file";
  }
}

TEST_F(ItemTransfer, ABandedTransferSendsHeaderBandsStatusAndTermination) {
  // Both cases run under the same TYMED_CALLBACK; the format alone decides whether the bands carry
  // a whole BMP file or the bitmap without its file header.
  const struct {
    const char* name;
    GUID format;
    tr::ImageLayout layout;
  } cases[] = {
      {"memory BMP", WiaImgFmt_MEMORYBMP, tr::ImageLayout::MemoryBmp},
      {"BMP file in bands", WiaImgFmt_BMP, tr::ImageLayout::BmpFile},
  };
  Open("flatbed", 0, "0000\\Root\\Flatbed");
  MakeSmall(storage_.get());
  ASSERT_EQ(WriteLongs(storage_.get(), {{WIA_IPA_TYMED, TYMED_CALLBACK}}), S_OK);
  // One spec serves both cases, because the format changes the layout of the bytes and not the
  // size, depth or resolution of the page.
  const tr::ImageSpec spec = SpecOf(storage_.get(), "Testbed Flatbed Scanner", "Flatbed", "0000\\Root\\Flatbed");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Service::ClearTransferLog();
    ASSERT_EQ(WriteFormat(storage_.get(), c.format), S_OK);
    WIA_DATA_TRANSFER_INFO info{};
    info.ulSize = sizeof info;
    info.ulBufferSize = kBuffer;
    DataCallback callback;
    ASSERT_EQ(transfer_->idtGetBandedData(&info, &callback), S_OK);

    const std::vector<BYTE> expected = ExpectedBytes(spec, c.layout);
    std::vector<LONG> kinds{IT_MSG_DATA_HEADER};
    // The number of bands, rounded up: 150000 bytes in bands of 65536 give (150000 + 65535) /
    // 65536 = 3, the last one partly filled.
    kinds.insert(kinds.end(), (expected.size() + kBuffer - 1) / kBuffer, IT_MSG_DATA);
    kinds.insert(kinds.end(), {IT_MSG_STATUS, IT_MSG_TERMINATION});
    EXPECT_EQ(callback.Kinds(), kinds);
    // The running total of the lengths is where the next band has to start, so a gap, an overlap
    // or a swapped pair shows at the first wrong band.
    LONG offset = 0;
    for (const auto& m : callback.Messages()) {
      EXPECT_EQ(m.thread, std::this_thread::get_id());
      if (m.message != IT_MSG_DATA) continue;
      EXPECT_EQ(m.offset, offset) << "bands in order, none missing";
      EXPECT_LE(m.length, static_cast<LONG>(kBuffer));
      offset += m.length;
    }
    EXPECT_EQ(callback.Bytes(), expected);
    const WIA_DATA_CALLBACK_HEADER header = callback.Header();
    EXPECT_EQ(header.lSize, static_cast<LONG>(sizeof header));
    EXPECT_TRUE(IsEqualGUID(header.guidFormatID, c.format));
    // The size of the whole image, not of one band.
    EXPECT_EQ(header.lBufferSize, static_cast<LONG>(expected.size()));
    EXPECT_EQ(header.lPageCount, 1);

    const auto log = Service::TransferLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].kind, TransferKind::Banded);
    EXPECT_EQ(log[0].bytes, expected.size());
    EXPECT_EQ(log[0].checksum, tr::ChecksumOf(expected.data(), expected.size()));
    EXPECT_EQ(callback.AddRefs(), 1u);
    EXPECT_EQ(callback.Refs(), 1u);
  }
}

TEST_F(ItemTransfer, AFeederDownloadSendsEachPageItAsksForIntoAStreamOfItsOwn) {
  // The feeder holds two sheets. Asking for 0 pages means all of them, asking for 1 gives one, and
  // asking for 5 ends after the two there are, without an error.
  const struct {
    LONG asked;  // WIA_IPS_PAGES
    size_t pages;
  } cases[] = {{0, 2}, {2, 2}, {1, 1}, {5, 2}};
  Open2("feeder:2", 0, "0000\\Root\\Feeder");
  MakeSmall(storage2_.get());
  // The default write size, which is in force here because SetUp changes only the folder.
  const ULONG write = TransferOptions{}.writeSize;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    Service::ClearTransferLog();
    ASSERT_EQ(WriteLongs(storage2_.get(), {{WIA_IPS_PAGES, c.asked}}), S_OK);
    StreamCallback callback(2);
    ASSERT_EQ(transfer2_->Download(0, &callback), S_OK);

    std::vector<std::vector<BYTE>> expected;
    ULONGLONG total = 0;
    for (ULONG p = 1; p <= c.pages; ++p) {
      // Pages count from 1 in the spec and in the log, while `expected`, the streams and the log
      // entries are indexed from 0; hence the p + 1 in the checks below.
      expected.push_back(ExpectedBytes(
          SpecOf(storage2_.get(), "Testbed Feeder Scanner", "Feeder", "0000\\Root\\Feeder", p),
          tr::ImageLayout::BmpFile));
      total += expected.back().size();
    }
    // The size of the first page stands for all, since the pages share the item's dimensions and
    // depth.
    EXPECT_EQ(callback.Kinds(), DownloadSequence(c.pages, true, expected[0].size(), write));
    const auto messages = callback.Messages();
    for (const auto& m : messages) {
      EXPECT_EQ(m.thread, std::this_thread::get_id());
      if (m.message != kGetNextStream) continue;
      EXPECT_EQ(m.item, Ole("Feeder"));
      EXPECT_EQ(m.fullItem, Ole("0000\\Root\\Feeder"));
    }
    // The last message reports the bytes of the whole transfer: for two pages, the sum of both
    // files and not the size of the second.
    EXPECT_EQ(messages.back().bytes, total);
    const auto log = Service::TransferLog();
    ASSERT_EQ(log.size(), c.pages);
    for (size_t p = 0; p < c.pages; ++p) {
      EXPECT_EQ(callback.Stream(p).Contents(), expected[p]) << "page " << p + 1;
      EXPECT_EQ(log[p].kind, TransferKind::Download);
      EXPECT_EQ(log[p].page, p + 1);
      EXPECT_EQ(log[p].checksum, tr::ChecksumOf(expected[p].data(), expected[p].size()));
      EXPECT_EQ(callback.Stream(p).Refs(), 1u);
    }
    if (c.pages == 2) {
      EXPECT_NE(expected[0], expected[1]) << "the page number is drawn in";
    }
    EXPECT_EQ(callback.AddRefs(), 1u);
    EXPECT_EQ(callback.Refs(), 1u);
  }
}

TEST_F(ItemTransfer, CancelFromAnotherThreadStopsTheDownloadBetweenWrites) {
  OpenFlatbeds();
  // Small writes, so that the cancel after two of them comes long before the end of the image and
  // the byte count is a plain 2 x 1000.
  Options([](TransferOptions& o) { o.writeSize = 1000; });
  std::mutex mutex;
  std::condition_variable changed;
  bool asked = false;
  bool cancelled = false;
  HRESULT cancel = E_UNEXPECTED;
  // A plain pointer for the other thread; transfer2_ keeps the object alive until after the join.
  IWiaTransfer* transfer = transfer2_.get();
  std::thread canceller([&] {
    Apartment apartment;
    std::unique_lock lock(mutex);
    // The time limits here and in the callback let a failing test end instead of hanging. If this
    // one runs out, `cancel` stays E_UNEXPECTED and fails the check below.
    if (!changed.wait_for(lock, std::chrono::seconds(10), [&] { return asked; })) return;
    // Called with the mutex held. The callback can wait meanwhile because wait_for gives the mutex
    // up.
    cancel = transfer->Cancel();
    cancelled = true;
    changed.notify_all();
  });
  StreamCallback callback;
  // At the second status the callback has the other thread cancel, and waits for it.
  callback.onCall = [&](size_t n) {
    // Calls count from 1: GetNextStream is the first and the two statuses are the second and
    // third, so two writes are done by now.
    if (n != 3) return;
    std::unique_lock lock(mutex);
    asked = true;
    changed.notify_all();
    // Holds the download inside the callback until Cancel has returned. Without this wait the
    // number of further writes would depend on the timing of the threads.
    changed.wait_for(lock, std::chrono::seconds(10), [&] { return cancelled; });
  };
  EXPECT_EQ(transfer2_->Download(0, &callback), S_FALSE);
  {
    std::lock_guard lock(mutex);
    asked = true;  // lets the other thread go if the download never asked
    changed.notify_all();
  }
  // `cancel` is read after the join, when the other thread can no longer write it.
  canceller.join();
  EXPECT_EQ(cancel, S_OK);
  // A cancelled download sends neither end of stream nor end of transfer.
  EXPECT_EQ(callback.Kinds(), (std::vector<LONG>{kGetNextStream, kStatus, kStatus})) << "nothing after the cancel";
  EXPECT_EQ(callback.Stream(0).Contents().size(), 2000u);
  const auto log = Service::TransferLog();
  ASSERT_EQ(log.size(), 1u);
  // The cancelled transfer is logged as well, with the bytes written up to then.
  EXPECT_EQ(log[0].result, S_FALSE);
  EXPECT_EQ(log[0].bytes, 2000u);
  EXPECT_EQ(callback.Refs(), 1u);
  EXPECT_EQ(callback.Stream(0).Refs(), 1u);

  // A cancel from before a download does not stop it.
  EXPECT_EQ(transfer2_->Cancel(), S_OK);
  EXPECT_EQ(Run(Kind::Download).hr, S_OK);
}

TEST_F(ItemTransfer, TheCallbacksAnswerCancelsOrAbortsEachKind) {
  OpenFlatbeds();
  // `at` is the number of the call that gets the answer, counted from 1, and 0 stands for the last
  // call of a file transfer. In a banded transfer call 1 is the header, so 2 and 3 are the first
  // two bands; in a download call 1 is GetNextStream, so 2 and 3 are the first two statuses.
  const struct {
    const char* name;
    Kind kind;
    size_t at;
    HRESULT answer;
  } cases[] = {
      {"file: a status cancels", Kind::File, 1, S_FALSE},
      {"file: a status fails", Kind::File, 2, WIA_ERROR_PAPER_JAM},
      {"file: the termination fails", Kind::File, 0, E_FAIL},  // at: the last call
      {"banded: the header cancels", Kind::Banded, 1, S_FALSE},
      {"banded: a band cancels", Kind::Banded, 3, S_FALSE},
      {"banded: a band fails", Kind::Banded, 2, E_ACCESSDENIED},
      {"download: GetNextStream cancels", Kind::Download, 1, S_FALSE},
      {"download: a status cancels", Kind::Download, 2, S_FALSE},
      {"download: a status fails", Kind::Download, 3, WIA_ERROR_PAPER_JAM},
  };
  // An undisturbed run finds out how many calls a file transfer makes, so the number of its
  // statuses need not be written down here. It holds for the later runs because the item's
  // settings stay the same.
  const size_t fileCalls = Run(Kind::File).messages.size();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t at = c.at ? c.at : fileCalls;
    const Outcome out = Run(c.kind, at, c.answer);
    // The callback's answer comes back unchanged as the result of the transfer, for a cancel
    // (S_FALSE) as for an error.
    EXPECT_EQ(out.hr, c.answer);
    EXPECT_EQ(out.messages.size(), at) << "no call after the answer";
    EXPECT_FALSE(out.named) << "no name returned";
    EXPECT_EQ(out.filesLeft, 0u) << "no file left behind";
    EXPECT_EQ(Service::TransferLog().back().result, c.answer);
  }
}

TEST_F(ItemTransfer, EachTransferFaultSetThroughTheService) {
  OpenFlatbeds();
  // The second callback is not delivered at all. The last message seen is therefore the first one
  // of each kind: a status, the data header or GetNextStream.
  const auto failSecond = [](TransferOptions& o) {
    o.failCallback = 2;
    o.failWith = WIA_ERROR_PAPER_JAM;
  };
  // The transfer still reports success, and a file is still complete enough to open; what is
  // missing is the closing message, IT_MSG_TERMINATION in WIA 1 and the end of transfer in WIA 2.
  const auto endEarly = [](TransferOptions& o) { o.endEarly = true; };
  const struct {
    const char* name;
    void (*fault)(TransferOptions&);
    Kind kind;
    HRESULT hr;
    // 0 stands for no message at all, as with the unopenable file, where a name comes back but no
    // callback is made.
    LONG last;  // the last message the callback saw
    bool named;
    bool opens;
  } cases[] = {
      {"file: second callback fails", failSecond, Kind::File, WIA_ERROR_PAPER_JAM, IT_MSG_STATUS, false, false},
      {"banded: second callback fails", failSecond, Kind::Banded, WIA_ERROR_PAPER_JAM, IT_MSG_DATA_HEADER, false,
       false},
      {"download: second callback fails", failSecond, Kind::Download, WIA_ERROR_PAPER_JAM, kGetNextStream, false,
       false},
      {"file: ends early", endEarly, Kind::File, S_OK, IT_MSG_STATUS, true, true},
      {"banded: ends early", endEarly, Kind::Banded, S_OK, IT_MSG_STATUS, false, false},
      {"download: ends early", endEarly, Kind::Download, S_OK, kEndOfStream, false, false},
      {"file: no file name", [](TransferOptions& o) { o.noFileName = true; }, Kind::File, S_OK, IT_MSG_TERMINATION,
       false, false},
      {"file: a file that cannot be opened", [](TransferOptions& o) { o.unopenableFile = true; }, Kind::File, S_OK,
       0, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the options as a whole, so the fault of the previous case is gone.
    Options(c.fault);
    const Outcome out = Run(c.kind);
    EXPECT_EQ(out.hr, c.hr);
    if (c.last) {
      EXPECT_EQ(out.messages.empty() ? 0 : out.messages.back(), c.last);
    } else {
      EXPECT_TRUE(out.messages.empty()) << "no callback for a file never written";
    }
    EXPECT_EQ(out.named, c.named);
    EXPECT_EQ(out.opens, c.opens);
    // Holds for the faults that return no name too: the service then has to remove its file
    // itself, as the caller has nothing to release.
    EXPECT_EQ(out.filesLeft, 0u);
  }

  // ClearFaults ends the faults and keeps the modes.
  Options([](TransferOptions& o) {
    o.endEarly = true;
    o.writeSize = 4096;
  });
  Service::ClearFaults();
  // Ending early counts as a fault and is cleared; the write size and the folder count as modes
  // and stay.
  EXPECT_FALSE(Service::CurrentTransferOptions().endEarly);
  EXPECT_EQ(Service::CurrentTransferOptions().writeSize, 4096u);
  EXPECT_EQ(Service::CurrentTransferOptions().folder, folder_);
  const Outcome file = Run(Kind::File);
  EXPECT_EQ(file.hr, S_OK);
  EXPECT_EQ(file.messages.back(), IT_MSG_TERMINATION);
  EXPECT_TRUE(file.opens);
  // Goes further than ClearFaults: the folder and the write size return to their defaults as well.
  Service::ClearTransferOptions();
  EXPECT_TRUE(Service::CurrentTransferOptions().folder.empty());
  EXPECT_EQ(Service::CurrentTransferOptions().writeSize, TransferOptions{}.writeSize);
}

TEST_F(ItemTransfer, WriterModesSetThroughTheService) {
  OpenFlatbeds();
  // Read from the WIA 2 item, since that is the one the downloads below use.
  const tr::ImageSpec spec = SpecOf(storage2_.get(), "Testbed Flatbed Scanner", "Flatbed", "0000\\Root\\Flatbed");
  const std::vector<BYTE> expected = ExpectedBytes(spec, tr::ImageLayout::BmpFile);
  const struct {
    const char* name;
    void (*mode)(TransferOptions&);
    std::vector<LONG> messages;
    // 0 when the file is written from front to back; with the header last, the first write lands
    // just behind the space left for it.
    ULONGLONG firstWrite;  // where the first write landed
  } cases[] = {
      {"writes of 100000 bytes", [](TransferOptions& o) { o.writeSize = 100000; },
       DownloadSequence(1, false, expected.size(), 100000), 0},
      {"one status per page", [](TransferOptions& o) { o.statusPerPage = true; },
       {kGetNextStream, kStatus, kEndOfStream, kEndOfTransfer}, 0},
      {"the header last",
       [](TransferOptions& o) {
         o.seekBackHeader = true;
         o.writeSize = 100000;
       },
       [&] {
         // The pixel data goes out first in writes of 100000, so the header does not count towards
         // their number.
         auto kinds = DownloadSequence(1, false, expected.size() - tr::HeaderSize(spec, tr::ImageLayout::BmpFile),
                                       100000);
         // Two places before the end, which is ahead of the end of stream and the end of transfer.
         // Pixel data of 250000 bytes gives three statuses, and this makes the fourth.
         kinds.insert(kinds.end() - 2, kStatus);  // the header's write
         return kinds;
       }(),
       tr::HeaderSize(spec, tr::ImageLayout::BmpFile)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Options(c.mode);
    StreamCallback callback;
    ASSERT_EQ(transfer2_->Download(0, &callback), S_OK);
    EXPECT_EQ(callback.Kinds(), c.messages);
    // Whatever the order and size of the writes, the stream must end up with the same bytes.
    EXPECT_EQ(callback.Stream(0).Contents(), expected);
    EXPECT_EQ(callback.Stream(0).WriteOffsets().front(), c.firstWrite);
  }
}

// The references to the caller's callback and streams: one each while the
// call runs, none in the no-reference mode, and in the late mode kept past
// the call and given back from another thread.
TEST_F(ItemTransfer, TheServiceHoldsTheCallersObjectsAsTheModeSays) {
  OpenFlatbeds();
  // Two held objects are the callback and the stream. Without a reference to the callback the
  // stream is still held, so that case expects 1.
  const struct {
    const char* name;
    void (*mode)(TransferOptions&);
    long heldInCall;  // callback and stream, at the first status
    ULONG callbackAddRefs;
    long heldAfter;  // before the late releases are made to happen
  } cases[] = {
      {"held during the call", [](TransferOptions&) {}, 2, 1, 0},
      {"no reference to the callback", [](TransferOptions& o) { o.noCallbackReference = true; }, 1, 0, 0},
      {"released late", [](TransferOptions& o) { o.lateRelease = true; }, 2, 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Options(c.mode);
    StreamCallback callback;
    // Stays at -1 if the second call is not reached, which fails the check instead of passing for
    // a count of 0.
    long heldInCall = -1;
    ULONG refsInCall = 0;
    callback.onCall = [&](size_t n) {
      // The second call is the first status. By then the stream has been handed over in the first
      // call, so both objects can be counted.
      if (n != 2) return;
      heldInCall = Service::LiveObjects(ObjectKind::HeldCallback);
      refsInCall = callback.Refs();
    };
    ASSERT_EQ(transfer2_->Download(0, &callback), S_OK);
    EXPECT_EQ(heldInCall, c.heldInCall);
    // The 1 is the test's own reference, and the service's comes on top: 2 in the normal and late
    // modes, 1 in the mode without a reference.
    EXPECT_EQ(refsInCall, 1 + c.callbackAddRefs) << "a reference is taken once";
    EXPECT_EQ(callback.AddRefs(), c.callbackAddRefs);
    EXPECT_EQ(Service::LiveObjects(ObjectKind::HeldCallback), c.heldAfter);
    // Has to happen before the callback leaves scope at the end of the pass, or a late release
    // would reach a destroyed object. The count above has to come before it, or the late mode
    // would already show 0.
    ASSERT_TRUE(Service::FlushLateReleases());
    EXPECT_EQ(Service::LiveObjects(ObjectKind::HeldCallback), 0);
    EXPECT_EQ(callback.Refs(), 1u);
    EXPECT_EQ(callback.Stream(0).Refs(), 1u);
    if (c.heldAfter) {
      EXPECT_NE(callback.LastReleaser(), std::this_thread::get_id());
    }
  }
}

}  // namespace
}  // namespace wiatest
