// Releasing what a transfer hands out: storage media, files by wide name and
// property values that hold interfaces, each as Windows does it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/OleName.h"
#include "win32.h"
#if !defined(_WIN32)
#include "qor/memtest.h"
#endif

namespace {

namespace fs = std::filesystem;

// Counts its references; never deleted by them, so a test reads the count.
class Counted final : public IUnknown {
 public:
  // Refuses each interface, even IUnknown, and nulls the out pointer as COM requires on failure.
  // No reference is handed out here, so the count moves through AddRef and Release alone.
  STDMETHODIMP QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  // Only counts down: the tests keep these objects on the stack, so reaching zero must not delete
  // them. One release too many shows up as a count below the expected 1.
  STDMETHODIMP_(ULONG) Release() override { return --refs_; }
  ULONG Refs() const { return refs_; }

 private:
  // Starts at 1 for the test's own reference. A test adds one for the medium or value, making 2,
  // and expects 1 again afterwards: 2 would mean a leaked reference, 0 a double release.
  std::atomic<ULONG> refs_{1};
};

using testsupport::OleName;

// Copies the name into task memory because ReleaseStgMedium frees lpszFileName with CoTaskMemFree.
// The caller passes ownership on to the medium and must not free the result itself.
LPOLESTR TaskMemName(const fs::path& path) {
  const auto name = OleName(path);
  auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((name.size() + 1) * sizeof(OLECHAR)));
  // The extra element carries the terminator that c_str() supplies: a name of 8 elements copies 9.
  std::memcpy(copy, name.c_str(), (name.size() + 1) * sizeof(OLECHAR));
  return copy;
}

// A fresh folder of this test process's own, removed at the end.
class StorageMediumTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id separates test processes running side by side, and the test name separates
    // tests within one process, so neither can remove the other's files.
    folder_ = fs::temp_directory_path() /
              ("qor-medium-" + std::to_string(GetCurrentProcessId()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
  }
  void TearDown() override {
    // The error_code overload doesn't throw, so a folder that can't be removed doesn't fail a test
    // that has already passed.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  fs::path MakeFile(const char* name) {
    const fs::path path = folder_ / name;
    // The temporary stream closes at the end of this statement. The two bytes are then written,
    // and no open handle stands in the way of deleting the file.
    std::ofstream(path, std::ios::binary) << "BM";
    return path;
  }
  fs::path folder_;
};

TEST_F(StorageMediumTest, DeleteFileRemovesAFileAndNamesWhyItCannot) {
  const fs::path file = MakeFile("scan.bmp");
  EXPECT_TRUE(DeleteFileW(OleName(file).c_str()));
  EXPECT_FALSE(fs::exists(file));

  struct Case {
    const char* what;
    fs::path path;
    DWORD error;
  };
  const Case cases[] = {
      {"a missing file", folder_ / "missing.bmp", ERROR_FILE_NOT_FOUND},
      {"a file in a missing folder", folder_ / "none" / "missing.bmp", ERROR_PATH_NOT_FOUND},
      {"a folder", folder_, ERROR_ACCESS_DENIED},
  };
  for (const auto& c : cases) {
    // Clears the thread's last error so that a code left by the previous case can't satisfy this
    // one.
    SetLastError(0);
    EXPECT_FALSE(DeleteFileW(OleName(c.path).c_str())) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  EXPECT_TRUE(fs::exists(folder_));
}

TEST_F(StorageMediumTest, CreateFileReadsAFileByWideNameToItsEndAndNamesWhyItCannotOpen) {
  const fs::path file = MakeFile("scan.bmp");
  const HANDLE handle = CreateFileW(OleName(file).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  LARGE_INTEGER size{};
  ASSERT_TRUE(GetFileSizeEx(handle, &size));
  EXPECT_EQ(size.QuadPart, 2);
  char bytes[8] = {};
  // A value no read of this file can give, so the check for 2 proves that the call wrote the
  // count.
  DWORD read = 99;
  ASSERT_TRUE(ReadFile(handle, bytes, sizeof bytes, &read, nullptr));
  EXPECT_EQ(read, 2u);
  EXPECT_EQ(std::string(bytes, read), "BM");
  // A synchronous read at the end of a file succeeds with a count of 0, and that count is what
  // tells a reading loop to stop.
  ASSERT_TRUE(ReadFile(handle, bytes, sizeof bytes, &read, nullptr)) << "the end is no failure";
  EXPECT_EQ(read, 0u);
  EXPECT_TRUE(CloseHandle(handle));

  struct Case {
    const char* what;
    fs::path path;
    DWORD error;
  };
  const Case cases[] = {
      {"a missing file", folder_ / "missing.bmp", ERROR_FILE_NOT_FOUND},
      {"a file in a missing folder", folder_ / "none" / "missing.bmp", ERROR_PATH_NOT_FOUND},
      {"a folder", folder_, ERROR_ACCESS_DENIED},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_EQ(CreateFileW(OleName(c.path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr),
              INVALID_HANDLE_VALUE)
        << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
}

TEST_F(StorageMediumTest, AFileMediumWithoutReleaseObjectIsDeletedAndItsNameFreed) {
#if !defined(_WIN32)
  // Taken before TaskMemName allocates, so an equal count after the release shows that the name's
  // block was freed.
  const size_t blocks = qorplat::QorLiveTaskMemBlocks();
#endif
  const fs::path file = MakeFile("owned.bmp");
  STGMEDIUM medium{};
  medium.tymed = TYMED_FILE;
  medium.lpszFileName = TaskMemName(file);
  ReleaseStgMedium(&medium);
  EXPECT_FALSE(fs::exists(file));
#if !defined(_WIN32)
  EXPECT_EQ(qorplat::QorLiveTaskMemBlocks(), blocks);
#endif

  // A name whose file is already gone is still freed.
  medium = STGMEDIUM{};
  medium.tymed = TYMED_FILE;
  medium.lpszFileName = TaskMemName(folder_ / "gone.bmp");
  ReleaseStgMedium(&medium);
#if !defined(_WIN32)
  EXPECT_EQ(qorplat::QorLiveTaskMemBlocks(), blocks);
#endif
}

TEST_F(StorageMediumTest, AReleaseObjectKeepsTheFileAndIsReleasedOnce) {
  const fs::path file = MakeFile("provider.bmp");
  Counted owner;
  owner.AddRef();  // the medium's reference
  STGMEDIUM medium{};
  medium.tymed = TYMED_FILE;
  medium.lpszFileName = TaskMemName(file);
  // With a release object set, the provider keeps ownership of the file: ReleaseStgMedium calls
  // Release on this object instead of deleting the file.
  medium.pUnkForRelease = &owner;
  ReleaseStgMedium(&medium);
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(owner.Refs(), 1u);
}

TEST_F(StorageMediumTest, AStreamMediumReleasesTheStreamAndTheReleaseObject) {
  Counted stream;
  Counted owner;
  for (IUnknown* releaseObject : {static_cast<IUnknown*>(nullptr), static_cast<IUnknown*>(&owner)}) {
    stream.AddRef();
    if (releaseObject) owner.AddRef();
    STGMEDIUM medium{};
    medium.tymed = TYMED_ISTREAM;
    // Counted is no IStream. The cast works only while nothing but the IUnknown methods is called,
    // since those fill the first vtable slots of every COM interface.
    medium.pstm = reinterpret_cast<IStream*>(static_cast<IUnknown*>(&stream));
    medium.pUnkForRelease = releaseObject;
    ReleaseStgMedium(&medium);
    EXPECT_EQ(stream.Refs(), 1u);
    // Holds on both passes: without a release object the owner stays at 1, with one it goes from 1
    // to 2 and back.
    EXPECT_EQ(owner.Refs(), 1u);
  }
}

TEST(PropVariantInterfaces, ClearReleasesTheHeldInterfaceAndEmptiesTheValue) {
  for (VARTYPE vt : {VARTYPE(VT_UNKNOWN), VARTYPE(VT_DISPATCH), VARTYPE(VT_STREAM)}) {
    Counted object;
    object.AddRef();
    PROPVARIANT value;
    PropVariantInit(&value);
    value.vt = vt;
    // The interface pointers share one union, so punkVal also sets the pointer that VT_DISPATCH
    // and VT_STREAM values read.
    value.punkVal = &object;
    EXPECT_EQ(PropVariantClear(&value), S_OK) << vt;
    EXPECT_EQ(object.Refs(), 1u) << vt;
    EXPECT_EQ(value.vt, VT_EMPTY) << vt;

    // The type must be set again, because the clear above left VT_EMPTY and clearing an empty
    // value would test nothing.
    value.vt = vt;
    value.punkVal = nullptr;  // an empty interface value clears too
    EXPECT_EQ(PropVariantClear(&value), S_OK) << vt;
    EXPECT_EQ(value.vt, VT_EMPTY) << vt;
  }
}

TEST(PlatformCodes, OutOfResourcesHasTheSystemValue) {
  // HRESULT is signed and this failure code negative, so it is compared as its unsigned bit
  // pattern.
  EXPECT_EQ(static_cast<std::uint32_t>(RPC_E_OUT_OF_RESOURCES), 0x80010101u);
}

}  // namespace
