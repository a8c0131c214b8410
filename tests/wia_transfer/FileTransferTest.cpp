// idtGetData with TYMED_FILE: the file written, named and released, the
// progress messages, the callback's answers and the injected faults.
#include <fstream>
#include <iterator>

#include "TransferTestSupport.h"
#include "support/OleName.h"

namespace {

using namespace xfertest;
namespace fs = std::filesystem;

// Binary mode keeps line-end bytes as they are. A file that cannot be opened gives an empty
// vector, which then fails the comparison with the expected image.
std::vector<BYTE> FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The name must not be null, so callers assert that first.
fs::path PathOf(LPCOLESTR name) { return fs::path(tr::OleString(name)); }

using testsupport::OleName;

class FileTransferTest : public TransferTest {
 protected:
  // The null file name asks the transfer to create and name a file itself. With a null
  // pUnkForRelease, ReleaseStgMedium deletes that file and frees its name.
  STGMEDIUM medium_{TYMED_FILE, {nullptr}, nullptr};
  DataCallback callback_;
};

TEST_F(FileTransferTest, WritesTheBmpIntoTheFolderAndReleaseStgMediumDeletesIt) {
  const tr::ImageSpec spec = SmallSpec();
  options_.writeSize = 4000;
  ASSERT_EQ(tr::FileTransfer(spec, &medium_, &callback_, options_), S_OK);
  EXPECT_EQ(medium_.tymed, static_cast<DWORD>(TYMED_FILE));
  EXPECT_EQ(medium_.pUnkForRelease, nullptr);
  ASSERT_NE(medium_.lpszFileName, nullptr);
  // Copied now, because ReleaseStgMedium frees the name and the path is needed afterwards to see
  // that the file is gone.
  const fs::path path = PathOf(medium_.lpszFileName);
  EXPECT_EQ(path.parent_path(), folder_);
  const auto bytes = FileBytes(path);
  EXPECT_EQ(bytes, ExpectedBytes(spec, tr::ImageLayout::BmpFile));

  // A status after each write, rising to 100, then the termination; all on this thread.
  const auto messages = callback_.Messages();
  // Rounded up: 15054 bytes in writes of 4000 make 4 statuses, and the termination is the fifth
  // message.
  const size_t writes = (bytes.size() + 3999) / 4000;
  ASSERT_EQ(messages.size(), writes + 1);
  // Starts below zero so that a first status of 0 percent would pass.
  LONG last = -1;
  for (size_t i = 0; i < writes; ++i) {
    EXPECT_EQ(messages[i].message, IT_MSG_STATUS);
    EXPECT_EQ(messages[i].status, IT_STATUS_TRANSFER_TO_CLIENT);
    EXPECT_GE(messages[i].percent, last);
    last = messages[i].percent;
  }
  EXPECT_EQ(last, 100);
  EXPECT_EQ(messages.back().message, IT_MSG_TERMINATION);
  for (const auto& m : messages) EXPECT_EQ(m.thread, std::this_thread::get_id());

  const auto records = tr::TransferRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].kind, tr::TransferKind::File);
  EXPECT_EQ(records[0].device, spec.device);
  EXPECT_EQ(records[0].item, spec.item);
  EXPECT_EQ(records[0].page, 1u);
  EXPECT_EQ(records[0].bytes, bytes.size());
  EXPECT_EQ(records[0].checksum, tr::ChecksumOf(bytes.data(), bytes.size()));
  EXPECT_EQ(records[0].result, S_OK);
  EXPECT_EQ(callback_.Refs(), 1u);

  // The caller owns the file after a successful transfer. Releasing the medium must leave the
  // folder empty, which also shows that no second file was made on the way.
  ReleaseStgMedium(&medium_);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(FilesInFolder(), 0u);
}

// The name lives in a local vector and not in COM task memory, so this medium must not go to
// ReleaseStgMedium, which would try to free it.
TEST_F(FileTransferTest, AFileTheCallerNamesIsWrittenAndKeepsItsName) {
  const tr::OleString name = OleName(folder_ / "mine.bmp");
  std::vector<OLECHAR> buffer(name.begin(), name.end());
  // The range copied from the string leaves out the terminating null that a file name in a medium
  // needs.
  buffer.push_back(0);
  medium_.lpszFileName = buffer.data();
  ASSERT_EQ(tr::FileTransfer(SmallSpec(), &medium_, nullptr, options_), S_OK);  // no callback: no messages
  // Compares pointers, not text: the transfer must neither replace the caller's buffer nor put a
  // copy in its place.
  EXPECT_EQ(medium_.lpszFileName, buffer.data());
  EXPECT_EQ(FileBytes(folder_ / "mine.bmp"), ExpectedBytes(SmallSpec(), tr::ImageLayout::BmpFile));
}

TEST_F(FileTransferTest, OnlyAFileMediumIsAccepted) {
  for (DWORD tymed : {DWORD(TYMED_NULL), DWORD(TYMED_HGLOBAL), DWORD(TYMED_ISTREAM), DWORD(TYMED_ISTORAGE)}) {
    STGMEDIUM medium{tymed, {nullptr}, nullptr};
    EXPECT_EQ(tr::FileTransfer(SmallSpec(), &medium, &callback_, options_), E_INVALIDARG) << tymed;
    // A refused medium comes back unchanged, so the caller has nothing to release.
    EXPECT_EQ(medium.lpszFileName, nullptr);
  }
  EXPECT_EQ(tr::FileTransfer(SmallSpec(), nullptr, &callback_, options_), E_INVALIDARG);
  // The medium is valid here; the image is refused for its 16 bits per pixel.
  EXPECT_EQ(tr::FileTransfer(SmallSpec(1, 10, 10, 16), &medium_, &callback_, options_), E_INVALIDARG);
  EXPECT_TRUE(callback_.Messages().empty());
  EXPECT_EQ(FilesInFolder(), 0u);
}

TEST_F(FileTransferTest, CancelOrFailureFromTheCallbackLeavesNoFile) {
  struct Case {
    size_t at;
    HRESULT answer;
  };
  // The file takes 8 writes, so all the positions below fall on a status and none on the
  // termination.
  options_.writeSize = 2000;
  for (const Case c : {Case{1, S_FALSE}, Case{3, S_FALSE}, Case{2, WIA_ERROR_PAPER_JAM}, Case{5, E_FAIL}}) {
    SCOPED_TRACE(c.at);
    // Clears the record of the previous case, so that exactly one is expected each time.
    tr::ClearTransferRecords();
    DataCallback callback;
    callback.answerAt = c.at;
    callback.answer = c.answer;
    STGMEDIUM medium{TYMED_FILE, {nullptr}, nullptr};
    EXPECT_EQ(tr::FileTransfer(SmallSpec(), &medium, &callback, options_), c.answer);
    // On failure the file is deleted and the name stays null, leaving nothing for the caller to
    // clean up.
    EXPECT_EQ(medium.lpszFileName, nullptr);
    EXPECT_EQ(callback.Messages().size(), c.at);  // nothing after the answer
    EXPECT_EQ(FilesInFolder(), 0u);
    const auto records = tr::TransferRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].result, c.answer);
    // A status follows each write, so an answer to message 3 comes after 6000 bytes. This holds up
    // to position 7, as the eighth write has just 1054 bytes.
    EXPECT_EQ(records[0].bytes, c.at * 2000);
  }
}

TEST_F(FileTransferTest, InjectedFaults) {
  {
    SCOPED_TRACE("the second callback fails");
    options_.failCallback = 2;
    options_.failWith = WIA_ERROR_PAPER_JAM;
    options_.writeSize = 2000;
    EXPECT_EQ(tr::FileTransfer(SmallSpec(), &medium_, &callback_, options_), WIA_ERROR_PAPER_JAM);
    // The injected failure replaces the second call, so the callback sees just the first status.
    EXPECT_EQ(callback_.Messages().size(), 1u);
    EXPECT_EQ(medium_.lpszFileName, nullptr);
    EXPECT_EQ(FilesInFolder(), 0u);
  }
  {
    SCOPED_TRACE("no file name");
    tr::TransferOptions options;
    // New options do not carry the fixture's folder. It has to be set again, or the check on that
    // folder would say nothing about this transfer.
    options.folder = folder_;
    options.noFileName = true;
    STGMEDIUM medium{TYMED_FILE, {nullptr}, nullptr};
    // The fault lies in the result and not in the return value: the call reports S_OK although the
    // medium has no name and the folder no file.
    EXPECT_EQ(tr::FileTransfer(SmallSpec(), &medium, nullptr, options), S_OK);
    EXPECT_EQ(medium.lpszFileName, nullptr);
    EXPECT_EQ(FilesInFolder(), 0u);
  }
  {
    SCOPED_TRACE("a file that cannot be opened");
    tr::TransferOptions options;
    options.folder = folder_;
    options.unopenableFile = true;
    STGMEDIUM medium{TYMED_FILE, {nullptr}, nullptr};
    // Again a reported success, this time with a name that does not open. A caller notices the
    // fault only on opening the file.
    EXPECT_EQ(tr::FileTransfer(SmallSpec(), &medium, nullptr, options), S_OK);
    ASSERT_NE(medium.lpszFileName, nullptr);
    EXPECT_FALSE(std::ifstream(PathOf(medium.lpszFileName), std::ios::binary).is_open());
    // The name was still allocated for the caller and has to be freed, even though the file cannot
    // be read.
    ReleaseStgMedium(&medium);
  }
}

TEST_F(FileTransferTest, OneStatusPerPageAndNoTerminationWhenEndedEarly) {
  // 15054 bytes take 16 writes of this size, so a single status shows that statusPerPage replaces
  // the one after each write.
  options_.writeSize = 1000;
  options_.statusPerPage = true;
  ASSERT_EQ(tr::FileTransfer(SmallSpec(), &medium_, &callback_, options_), S_OK);
  EXPECT_EQ(callback_.Kinds(), (std::vector<LONG>{IT_MSG_STATUS, IT_MSG_TERMINATION}));
  EXPECT_EQ(callback_.Messages()[0].percent, 100);
  // Deletes the first file, so that the folder check at the end can expect zero for both
  // transfers.
  ReleaseStgMedium(&medium_);

  DataCallback early;
  tr::TransferOptions options;
  options.folder = folder_;
  options.statusPerPage = true;
  options.endEarly = true;
  STGMEDIUM medium{TYMED_FILE, {nullptr}, nullptr};
  ASSERT_EQ(tr::FileTransfer(SmallSpec(), &medium, &early, options), S_OK);
  EXPECT_EQ(early.Kinds(), (std::vector<LONG>{IT_MSG_STATUS}));
  ReleaseStgMedium(&medium);
  EXPECT_EQ(FilesInFolder(), 0u);
}

}  // namespace
