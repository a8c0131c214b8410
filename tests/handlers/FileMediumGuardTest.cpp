// idtGetData's exception guard: a standard exception after WIA has named the
// file it wrote must not leave the scanned image behind. A double stands in
// for WIA, names a real file and then raises.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include "handlers/HandlerGroups.h"
#include "remoting/COMObjectTable.h"
#include "support/TestUnknown.h"

using namespace dromel;

namespace {

class RaisingDataTransfer final : public IWiaDataTransfer {
 public:
  explicit RaisingDataTransfer(std::filesystem::path file) : file_(std::move(file)) {}

  STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
    return testsupport::AnswerQuery(this, riid, out, {{&IID_IWiaDataTransfer, static_cast<IWiaDataTransfer*>(this)}});
  }
  // The count is kept but never destroys anything. It starts at 1 for the test's own reference.
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override { return --refs; }  // lives on the test's stack

  STDMETHODIMP idtGetData(STGMEDIUM* medium, IWiaDataCallback*) override {
    // The stream is a temporary, so the file is written and closed by the end of this statement.
    // It is therefore complete on disk, with no handle open here, before the exception is raised.
    std::ofstream(file_) << "scanned image";
    const std::string narrow = file_.string();
    // COM's rule for a returned STGMEDIUM is that its receiver frees the name with CoTaskMemFree,
    // so the name has to come from CoTaskMemAlloc. The extra element holds the terminator, which
    // the loop copies by running up to and including size().
    auto* name = static_cast<LPOLESTR>(CoTaskMemAlloc((narrow.size() + 1) * sizeof(OLECHAR)));
    for (std::size_t i = 0; i <= narrow.size(); ++i) name[i] = static_cast<OLECHAR>(narrow.c_str()[i]);
    // Has to precede the throw: the medium is how the handler learns which file to delete.
    medium->lpszFileName = name;
    throw std::runtime_error("raised after naming the file");
  }
  STDMETHODIMP idtGetBandedData(_WIA_DATA_TRANSFER_INFO*, IWiaDataCallback*) override { return E_NOTIMPL; }
  STDMETHODIMP idtQueryGetData(WIA_FORMAT_INFO*) override { return E_NOTIMPL; }
  STDMETHODIMP idtEnumWIA_FORMAT_INFO(IEnumWIA_FORMAT_INFO**) override { return E_NOTIMPL; }
  STDMETHODIMP idtGetExtendedTransferInfo(WIA_EXTENDED_TRANSFER_INFO*) override { return E_NOTIMPL; }

  ULONG refs = 1;

 private:
  std::filesystem::path file_;
};

class FileMediumGuard : public ::testing::Test {
 protected:
  // SUCCEEDED also accepts S_FALSE, COM's answer when the thread is already initialised. That
  // answer needs its CoUninitialize as well, so TearDown stays balanced.
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
  void TearDown() override { CoUninitialize(); }
};

TEST_F(FileMediumGuard, ExceptionAfterWiaNamedTheFileDeletesIt) {
  // The process id keeps test processes running at the same time off each other's file.
  const auto file = std::filesystem::temp_directory_path() / ("dromel-guard-" + std::to_string(::getpid()) + ".bmp");
  RaisingDataTransfer transfer(file);
  IStream* stream = nullptr;
  ASSERT_EQ(MarshalInterfaceToStream(IID_IWiaDataTransfer, &stream, &transfer), S_OK);
  ParamList list;
  AppendParam(in_param<rCOMMethods>(rCOMMethods::QorWiaDataTransfer_idtGetData), list);
  AppendParam(in_param<int>(0), list);
  AppendParam(in_param<int>(0x5150), list);
  AppendParam(in_param<unsigned long>(0), list);

  // The handler is called directly, so an exception it let through would end the test here. It has
  // to come back as E_UNEXPECTED instead.
  const COMMethodResult result = QorWiaDataTransfer::idtGetData(stream, list, 0);
  EXPECT_EQ(result.hr, E_UNEXPECTED);
  EXPECT_TRUE(result.reply.empty());
  EXPECT_FALSE(std::filesystem::exists(file)) << "the scanned image stayed behind";
  // Clears up after a failed expectation. With the error_code overload, a file that is already
  // gone, the expected case, raises nothing.
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  stream->Release();
}

}  // namespace
