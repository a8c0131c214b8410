// The process's handle count as tests read it to prove that nothing was left
// open: every kind of handle counts while open and stops counting once
// closed, and only the calling process can be asked.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/OleName.h"
#include "support/ResourceCounts.h"
#include "win32.h"

namespace {

namespace fs = std::filesystem;

// Opens handles of each listed kind and compares the process's handle count before, during and
// after. HandleKind pairs a label with an opening function, so one loop covers events and files,
// and the fixture supplies the file to open. The comparisons are exact, so nothing else in the
// process may open or close a handle between two readings.
DWORD HandlesNow() {
  DWORD count = 0;
  EXPECT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &count));
  return count;
}

using testsupport::OleName;

struct HandleKind {
  const char* what;
  HANDLE (*open)(const fs::path& file);
};

HANDLE OpenEvent(const fs::path&) { return CreateEventA(nullptr, TRUE, FALSE, nullptr); }
HANDLE OpenFile(const fs::path& file) {
  // The test holds three handles to the file at once; without read sharing the second open would
  // be refused.
  return CreateFileW(OleName(file).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

const HandleKind kKinds[] = {
    {"an event", OpenEvent},
    {"a file", OpenFile},
};

class HandleCount : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::HandleCount()) GTEST_SKIP() << "the system does not count handles (Wine answers 0)";
    file_ = fs::temp_directory_path() / ("dromel-handle-count-" + std::to_string(GetCurrentProcessId()));
    // The temporary stream closes at the end of this statement, so its handle is not part of a
    // later baseline.
    std::ofstream(file_) << "counted";
  }
  // Runs after a skipped SetUp too, with file_ still empty; the error_code overload of remove
  // reports trouble without throwing.
  void TearDown() override {
    std::error_code ignored;
    fs::remove(file_, ignored);
  }
  fs::path file_;
};

TEST_F(HandleCount, EveryOpenHandleCountsUntilItIsClosed) {
  for (const HandleKind& kind : kKinds) {
    SCOPED_TRACE(kind.what);
    const DWORD before = HandlesNow();
    std::vector<HANDLE> open;
    for (int i = 0; i < 3; ++i) {
      const HANDLE h = kind.open(file_);
      // Both checks are needed, since CreateEventA fails with null and CreateFileW with
      // INVALID_HANDLE_VALUE.
      ASSERT_NE(h, nullptr);
      ASSERT_NE(h, INVALID_HANDLE_VALUE);
      open.push_back(h);
    }
    EXPECT_EQ(HandlesNow(), before + 3);
    EXPECT_EQ(testsupport::HandleCount(), std::optional<std::size_t>(before + 3));
    for (const HANDLE h : open) EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(HandlesNow(), before);
    // A second close is refused and counts nothing back.
    EXPECT_FALSE(CloseHandle(open.front()));
    EXPECT_EQ(HandlesNow(), before);
  }
}

TEST_F(HandleCount, OnlyTheCallingProcessIsCounted) {
  const HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  DWORD count = 12345;
  // Cleared so that the error read below can only come from the refused call.
  SetLastError(0);
  EXPECT_FALSE(GetProcessHandleCount(event, &count)) << "an event is no process";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(count, 12345u) << "nothing written on failure";
  EXPECT_TRUE(CloseHandle(event));
}

}  // namespace
