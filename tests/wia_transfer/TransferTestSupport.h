// The callbacks and the stream a test hands the transfer engines: each
// records what it was called with and answers as the test scripts it.
// Reference counts never delete (the objects live on the test's stack) and
// are read back to prove the engines let go.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "WiaTransfer.h"
#include "support/TestUnknown.h"
#include "win32.h"

namespace xfertest {

namespace tr = testbed::wia::transfer;

// The reference counting of a test object, with who let go last.
class Counting {
 public:
  ULONG Refs() const { return refs_; }
  ULONG AddRefs() const { return addRefs_; }
  std::thread::id LastReleaser() {
    std::lock_guard lock(mutex_);
    return lastReleaser_;
  }

 protected:
  // addRefs_ climbs and is not lowered again, so a test can tell an object that was held and
  // released from one that was not touched. After one Up and one Down, Refs() is back at 1 while
  // AddRefs() is 1.
  ULONG Up() {
    ++addRefs_;
    return ++refs_;
  }
  // The thread is stored before the count falls. A test that waits for Refs() to drop and then
  // asks LastReleaser() therefore finds this release's thread, or a later one's, and not a stale
  // id.
  ULONG Down() {
    {
      std::lock_guard lock(mutex_);
      lastReleaser_ = std::this_thread::get_id();
    }
    return --refs_;
  }

 private:
  // The count begins at one for the test's own hold, so an engine that released all it took leaves
  // 1 here, not 0.
  std::atomic<ULONG> refs_{1};
  std::atomic<ULONG> addRefs_{0};
  // Guards lastReleaser_ alone, since the counts are atomic. The derived classes have a separate
  // mutex_ of their own for what they record.
  std::mutex mutex_;
  std::thread::id lastReleaser_;
};

struct DataMessage {
  LONG message, status, percent, offset, length;
  std::thread::id thread;
};

// IWiaDataCallback: keeps the header, places each band at its offset.
class DataCallback final : public IWiaDataCallback, public Counting {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
    return testsupport::AnswerQuery(this, riid, object, {{&IID_IWiaDataCallback, static_cast<IWiaDataCallback*>(this)}});
  }
  STDMETHODIMP_(ULONG) AddRef() override { return Up(); }
  STDMETHODIMP_(ULONG) Release() override { return Down(); }
  // The lock is held for the whole call, so the message, the bytes it brought and the answer
  // chosen from the count belong together even if calls come from several threads.
  STDMETHODIMP BandedDataCallback(LONG message, LONG status, LONG percent, LONG offset, LONG length, LONG, LONG,
                                  BYTE* buffer) override {
    std::lock_guard lock(mutex_);
    messages_.push_back({message, status, percent, offset, length, std::this_thread::get_id()});
    // A header of another length is not copied, which leaves header_ as it was: all zero if no
    // good one came before.
    if (message == IT_MSG_DATA_HEADER && length == sizeof(header_)) std::memcpy(&header_, buffer, sizeof(header_));
    if (message == IT_MSG_DATA) {
      // The buffer grows to the furthest end seen and does not shrink. A band of 50 bytes at
      // offset 100 makes it 150 long with the first 100 zero, and a later band at offset 0 fills
      // its part without changing the size.
      if (bytes_.size() < static_cast<size_t>(offset) + length) bytes_.resize(offset + length);
      std::memcpy(bytes_.data() + offset, buffer, length);
    }
    // The current message is already counted, so an answerAt of 1 means the first call, and the
    // default 0 matches none. The data of the call that gets the scripted answer is kept all the
    // same.
    return messages_.size() == answerAt ? answer : S_OK;
  }

  std::vector<DataMessage> Messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  std::vector<LONG> Kinds() {
    std::vector<LONG> kinds;
    // Messages() takes the lock and returns a copy, so this method must not hold mutex_ itself: a
    // std::mutex locked twice by one thread is undefined behaviour.
    for (const auto& m : Messages()) kinds.push_back(m.message);
    return kinds;
  }
  std::vector<BYTE> Bytes() {
    std::lock_guard lock(mutex_);
    return bytes_;
  }
  WIA_DATA_CALLBACK_HEADER Header() {
    std::lock_guard lock(mutex_);
    return header_;
  }

  // Neither this nor the answer is locked on the test's side, so set both before the engine starts
  // to call.
  size_t answerAt = 0;  // the 1-based call answered with `answer`
  HRESULT answer = S_OK;

 private:
  std::mutex mutex_;
  std::vector<DataMessage> messages_;
  std::vector<BYTE> bytes_;
  WIA_DATA_CALLBACK_HEADER header_{};
};

// A stream over a memory stream that records where each write landed.
class RecordingStream final : public IStream, public Counting {
 public:
  // TRUE makes the inner stream free its memory with its last reference, which the destructor
  // gives up. If the creation fails, inner_ stays null and the destructor skips the release.
  RecordingStream() { CreateStreamOnHGlobal(nullptr, TRUE, &inner_); }
  ~RecordingStream() {
    if (inner_) inner_->Release();
  }
  // A copy would share inner_ and release it a second time.
  RecordingStream(const RecordingStream&) = delete;
  RecordingStream& operator=(const RecordingStream&) = delete;

  STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
    // IStream derives from ISequentialStream, so one pointer serves both ids.
    return testsupport::AnswerQuery(this, riid, object, {{&IID_IStream, static_cast<IStream*>(this)}, {&IID_ISequentialStream, static_cast<IStream*>(this)}});
  }
  STDMETHODIMP_(ULONG) AddRef() override { return Up(); }
  STDMETHODIMP_(ULONG) Release() override { return Down(); }
  STDMETHODIMP Read(void* buffer, ULONG size, ULONG* read) override { return inner_->Read(buffer, size, read); }
  STDMETHODIMP Write(const void* buffer, ULONG size, ULONG* written) override {
    // A scripted failure returns before anything is noted: no offset is added to writes_, and the
    // caller's count is left untouched.
    if (FAILED(failWrites)) return failWrites;
    std::lock_guard lock(mutex_);
    LARGE_INTEGER zero{};
    ULARGE_INTEGER at{};
    // A seek of zero from the current position moves nothing and reports where this write will
    // start. It has to come before the inner write, which advances the position.
    inner_->Seek(zero, STREAM_SEEK_CUR, &at);
    writes_.push_back(at.QuadPart);
    const HRESULT hr = inner_->Write(buffer, size, written);
    // Added after the real write, so the report and the contents disagree: 10 bytes written with
    // an overclaim of 5 are reported as 15 while the stream holds 10.
    if (written) *written += overclaim;
    return hr;
  }
  // Moves the position that Write records, so a writer that seeks back to patch a header shows up
  // in WriteOffsets() as a smaller offset after larger ones.
  STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
    return inner_->Seek(move, origin, position);
  }
  STDMETHODIMP SetSize(ULARGE_INTEGER size) override { return inner_->SetSize(size); }
  STDMETHODIMP CopyTo(IStream* target, ULARGE_INTEGER size, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override {
    return inner_->CopyTo(target, size, read, written);
  }
  STDMETHODIMP Commit(DWORD flags) override { return inner_->Commit(flags); }
  STDMETHODIMP Revert() override { return inner_->Revert(); }
  STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  STDMETHODIMP Stat(STATSTG* stat, DWORD flags) override { return inner_->Stat(stat, flags); }
  STDMETHODIMP Clone(IStream** clone) override {
    *clone = nullptr;
    return E_NOTIMPL;
  }

  // Rewinds the shared position and leaves it at the end, so call it once the engine has finished
  // with the stream. A stream of 150000 bytes is read in pieces of 65536, 65536 and 18928, and the
  // next read of zero bytes ends the loop.
  std::vector<BYTE> Contents() {
    std::vector<BYTE> out;
    LARGE_INTEGER zero{};
    inner_->Seek(zero, STREAM_SEEK_SET, nullptr);
    BYTE chunk[65536];
    ULONG n = 0;
    while (SUCCEEDED(inner_->Read(chunk, sizeof(chunk), &n)) && n) out.insert(out.end(), chunk, chunk + n);
    return out;
  }
  std::vector<ULONGLONG> WriteOffsets() {
    std::lock_guard lock(mutex_);
    return writes_;
  }

  HRESULT failWrites = S_OK;
  ULONG overclaim = 0;  // added to what each write reports, as a faulty stream might

 private:
  IStream* inner_ = nullptr;
  std::mutex mutex_;
  std::vector<ULONGLONG> writes_;
};

// What a transfer callback saw; GetNextStream appears as kGetNextStream.
inline constexpr LONG kGetNextStream = -1;
// A GetNextStream record has zero percent and bytes; a TransferCallback record has both names
// empty.
struct TransferMessage {
  LONG message;
  LONG percent;
  ULONGLONG bytes;
  std::thread::id thread;
  tr::OleString item, fullItem;  // of GetNextStream
};

// IWiaTransferCallback: hands out one RecordingStream per page.
class StreamCallback final : public IWiaTransferCallback, public Counting {
 public:
  // The streams are built in place here and the vector is not resized later, so the pointers
  // GetNextStream hands out stay valid as long as this object lives.
  explicit StreamCallback(size_t pages = 1) : streams_(pages) {}

  STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
    return testsupport::AnswerQuery(this, riid, object, {{&IID_IWiaTransferCallback, static_cast<IWiaTransferCallback*>(this)}});
  }
  STDMETHODIMP_(ULONG) AddRef() override { return Up(); }
  STDMETHODIMP_(ULONG) Release() override { return Down(); }
  STDMETHODIMP TransferCallback(LONG, WiaTransferParams* params) override {
    // The fields are copied during the call, so the record does not depend on params once the
    // engine has it back.
    return Record({params->lMessage, params->lPercentComplete, params->ulTransferredBytes,
                   std::this_thread::get_id(), {}, {}});
  }
  STDMETHODIMP GetNextStream(LONG, BSTR item, BSTR fullItem, IStream** stream) override {
    *stream = nullptr;
    size_t page = 0;
    {
      // The page is taken in a scope of its own because Record locks the same mutex. The number
      // advances even when the call is then refused, so a refused call uses up its stream.
      std::lock_guard lock(mutex_);
      page = nextStream_++;
    }
    const HRESULT hr = Record({kGetNextStream, 0, 0, std::this_thread::get_id(), tr::OleString(item, SysStringLen(item)),
                               tr::OleString(fullItem, SysStringLen(fullItem))});
    // Just S_OK yields a stream; another success code does not. Past the last page the answer is
    // still S_OK but with a null stream: with one page, the second call gets that.
    if (hr == S_OK && !giveNoStream && page < streams_.size()) {
      *stream = &streams_[page];
      // This reference belongs to the engine, which must release it; the stream's Refs() then
      // returns to 1.
      streams_[page].AddRef();
    }
    return hr;
  }

  std::vector<TransferMessage> Messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  std::vector<LONG> Kinds() {
    std::vector<LONG> kinds;
    for (const auto& m : Messages()) kinds.push_back(m.message);
    return kinds;
  }
  RecordingStream& Stream(size_t page) { return streams_[page]; }

  size_t answerAt = 0;  // the 1-based call answered with `answer`
  HRESULT answer = S_OK;
  bool giveNoStream = false;
  // Called (outside the lock) with the 1-based number of each call before it answers.
  std::function<void(size_t)> onCall;

 private:
  HRESULT Record(TransferMessage m) {
    size_t n = 0;
    {
      std::lock_guard lock(mutex_);
      messages_.push_back(std::move(m));
      n = messages_.size();
    }
    // Running this outside the lock lets the hook call Messages() or Kinds(). It also runs before
    // answerAt and answer are read, so a hook can still change the answer to the very call it is
    // told about.
    if (onCall) onCall(n);
    return n == answerAt ? answer : S_OK;
  }

  std::mutex mutex_;
  std::vector<TransferMessage> messages_;
  std::vector<RecordingStream> streams_;
  size_t nextStream_ = 0;
};

// The bytes the generator makes for a page, independently of any transfer.
inline std::vector<BYTE> ExpectedBytes(const tr::ImageSpec& spec, tr::ImageLayout layout) {
  // The size comes from the reader, and a single Read must fill all of it; a short read fails the
  // test that asked for the bytes.
  tr::ImageReader reader(spec, layout);
  std::vector<BYTE> bytes(static_cast<size_t>(reader.Size()));
  EXPECT_EQ(reader.Read(bytes.data(), static_cast<ULONG>(bytes.size())), bytes.size());
  return bytes;
}

// The defaults give rows of 100 * 24 / 8 = 300 bytes of pixels, already a multiple of four.
inline tr::ImageSpec SmallSpec(ULONG page = 1, ULONG width = 100, ULONG height = 50, ULONG bpp = 24) {
  tr::ImageSpec spec;
  spec.device = OLESTR("Flatbed Scanner");
  spec.item = OLESTR("Flatbed");
  spec.fullItem = OLESTR("0000\\Root\\Flatbed");
  spec.page = page;
  spec.width = width;
  spec.height = height;
  spec.bitsPerPixel = bpp;
  return spec;
}

// Each test with an empty log, a folder of its own for files, and a check
// that the engines hold nothing once it ends.
class TransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tr::ClearTransferRecords();
    // The process id keeps test processes running side by side apart, and the test's name keeps
    // the tests of one process apart.
    folder_ = std::filesystem::temp_directory_path() /
              ("qor-xfer-" + std::to_string(GetCurrentProcessId()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
    options_.folder = folder_;
  }
  void TearDown() override {
    // Pending releases are flushed first, so the count below does not include references that were
    // merely waiting to be let go.
    EXPECT_TRUE(tr::FlushLateReleases());
    EXPECT_EQ(tr::HeldReferences(), 0);
    std::error_code ignored;
    // With an error code the removal does not throw, so a file still open does not turn into a
    // failure of the test.
    std::filesystem::remove_all(folder_, ignored);
  }
  // Counts the direct entries of the folder; a subfolder would count as one, whatever it holds.
  size_t FilesInFolder() const {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder_)) ++n;
    return n;
  }

  std::filesystem::path folder_;
  tr::TransferOptions options_;
};

}  // namespace xfertest
