// Once a procedure has started one of the driver's threads, unloading the
// library must not unmap it: the thread runs its code until the process ends.
//
// Under Wine the proof runs in a child process that the test ends itself.
// A process that ends while the driver's thread is still running leaves Wine
// to stop that thread at exit, and wineserver kills with SIGKILL any process
// whose Unix side is still there half a second after its Windows side ended:
// on a loaded machine the test was once killed so, after it had passed. The
// child's end is ordered, and the process whose exit status counts never
// loads the driver.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "support/StartProcess.h"
#include "win32.h"

namespace {

using LoadFn = ULONG (*)(void*);
using CloseFn = ULONG (*)(void*, void*, void*);

// Loads the driver, closes it without an open (which builds the channel,
// whose statistics thread starts) and releases it; true when it is still
// mapped afterwards.
bool StaysMappedAfterItsLastRelease(std::string& why) {
  HMODULE driver = LoadLibraryA("Dromel.dll");
  if (!driver) return why = "the driver did not load", false;
  auto load = reinterpret_cast<LoadFn>(reinterpret_cast<void*>(GetProcAddress(driver, "Load")));
  if (!load) return why = "no Load export", false;
  alignas(8) std::uint8_t link[64] = {};
  if (load(link) != 0) return why = "Load failed", false;
  void* const* procedures;
  std::memcpy(&procedures, link + 8, sizeof(procedures));
  auto close = reinterpret_cast<CloseFn>(procedures[3]);
  alignas(8) std::uint8_t driverRecord[32] = {};
  if (close(driverRecord, nullptr, nullptr) != 0) return why = "close failed", false;
  if (!FreeLibrary(driver)) return why = "FreeLibrary failed", false;
  HMODULE still = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, "Dromel.dll", &still) || !still)
    return why = "the driver was unmapped", false;
  return true;
}

#if defined(_WIN32)

constexpr const char* kChildFlag = "--pinned-child";

// The child: the proof, then a second and a half in which the statistics
// thread wakes at least once and runs the released module's code, then the
// verdict on its standard output; it waits to be ended (at most a minute,
// should the test be gone).
int RunChild() {
  std::string why;
  const bool pinned = StaysMappedAfterItsLastRelease(why);
  Sleep(1500);
  std::printf("%s\n", pinned ? "pinned" : why.c_str());
  std::fflush(stdout);
  Sleep(60000);
  return 0;
}

TEST(Pin, AClosedButNeverOpenedDriverStaysMappedAfterItsLastReleaseAndItsThreadRunsOn) {
  char self[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameA(nullptr, self, MAX_PATH), 0u);
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherit, 0));
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  std::string command = std::string("\"") + self + "\" " + kChildFlag;
  PROCESS_INFORMATION child{};
  ASSERT_TRUE(testsupport::StartProcess(command, startup, child)) << "error " << GetLastError();
  CloseHandle(writeEnd);

  std::string verdict;
  char c = 0;
  DWORD got = 0;
  while (ReadFile(readEnd, &c, 1, &got, nullptr) && got == 1 && c != '\n')
    if (c != '\r') verdict += c;  // the child's standard output is in text mode
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(child.hProcess, &code));
  EXPECT_EQ(code, STILL_ACTIVE) << "the child ended while the driver's thread ran on";
  EXPECT_EQ(verdict, "pinned");

  TerminateProcess(child.hProcess, 0);
  EXPECT_EQ(WaitForSingleObject(child.hProcess, 30000), WAIT_OBJECT_0);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  CloseHandle(readEnd);
}

#else

TEST(Pin, AClosedButNeverOpenedDriverStaysMappedAfterItsLastRelease) {
  std::string why;
  EXPECT_TRUE(StaysMappedAfterItsLastRelease(why)) << why;
}

#endif

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
  if (argc == 2 && std::strcmp(argv[1], kChildFlag) == 0) return RunChild();
#endif
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
