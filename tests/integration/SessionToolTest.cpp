// The session tool, run as its own process from the folder it shares with
// this test, the way the README's run command starts it: the default
// session, each option that changes the road a call takes, a failing
// service and the options it refuses.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/StartProcess.h"
#include "WiaTransfer.h"
#include "win32.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#endif

namespace {

// Cuts this process's own path after its last slash and appends the tool's name, so the tool is
// found whatever the current directory is. Both slash kinds are searched. With no slash at all,
// npos + 1 wraps to 0, the folder part is empty and the bare name is returned.
std::string ToolPath() {
  char path[4096] = {};
  const DWORD n = GetModuleFileNameA(nullptr, path, sizeof(path));
  // The returned length sets the size of the string, so the zero bytes that fill the rest of the
  // buffer stay out of the path.
  std::string self(path, n);
  const auto slash = self.find_last_of("/\\");
#if defined(_WIN32)
  return self.substr(0, slash + 1) + "qorwia-session.exe";
#else
  return self.substr(0, slash + 1) + "qorwia-session";
#endif
}

// Builds a bare name that resolves in the current directory: the second run in process 1234 writes
// to session-tool-output-1234-2.txt. The name has no spaces or quotes, which lets the shell
// variant of RunTool put it into its command unquoted.
std::string OutputFileName() {
  // A new file for each run of each test process: under Wine a process an
  // earlier run started may still hold its file open.
  static int runs = 0;
  std::string file = "session-tool-output-";
  file.append(std::to_string(GetCurrentProcessId())).append("-").append(std::to_string(++runs)).append(".txt");
  return file;
}

// Returns the whole file and deletes it. A file that can't be opened gives an empty string, not an
// error, so callers see missing output only as text that does not match. The inner block closes
// the stream before the removal, because Windows normally refuses to delete a file that is still
// open.
std::string ReadAndRemove(const std::string& file) {
  std::string text;
  {
    std::ifstream in(file);  // text mode: the tool writes CRLF on Windows
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::remove(file.c_str());
  return text;
}

#if defined(_WIN32)
// The tool started directly, both its output streams on one inheritable
// handle: through cmd.exe, Wine under load now and then answered 9009 (the
// program "not recognized") for a program that was there. A launch that
// fails, or a run that outlasts its bound, is reported in the output.
int RunTool(const std::string& args, std::string& output) {
  const std::string file = OutputFileName();
  // The third member marks the handle as inheritable. Without it the tool could not use the handle
  // named in its startup data, and its output would be lost.
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE out = CreateFileA(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    output.assign("cannot create ").append(file).append(": error ").append(std::to_string(GetLastError()));
    return -1;
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  // This flag makes the three handles below count. Input is set to an invalid handle, so the tool
  // gets no usable standard input, while output and errors share one handle and land in the file
  // in the order they are written.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = INVALID_HANDLE_VALUE;
  startup.hStdOutput = out;
  startup.hStdError = out;
  // The quotes keep a tool path with spaces in one piece. The arguments follow unquoted, so each
  // space in them separates two arguments.
  std::string line(1, '"');
  line.append(ToolPath()).append("\" ").append(args);
  PROCESS_INFORMATION process{};
  const BOOL started = testsupport::StartProcess(line, startup, process);
  // The error is taken before CloseHandle, which could overwrite the thread's last error. This
  // process's copy of the handle is then closed on both paths, since ReadAndRemove has to open and
  // delete the file later.
  const DWORD startError = GetLastError();
  CloseHandle(out);
  if (!started) {
    const std::string written = ReadAndRemove(file);  // what a launch that began and failed printed
    output.assign("cannot start ").append(line).append(": error ").append(std::to_string(startError));
    output.append("\n").append(written);
    return -1;
  }
  // Only the process handle is needed for waiting and for the exit code, so the thread handle is
  // given back at once. Closing it does not affect the running tool.
  CloseHandle(process.hThread);
  constexpr DWORD kBoundMs = 240000;
  // Starts as 0xFFFFFFFF, which also serves as the exit code given to a tool that has to be ended.
  // It is replaced only when the tool ended by itself.
  DWORD code = static_cast<DWORD>(-1);
  const bool ended = WaitForSingleObject(process.hProcess, kBoundMs) == WAIT_OBJECT_0;
  if (!ended) TerminateProcess(process.hProcess, code);
  // TerminateProcess only starts the ending, so this second wait holds until the process is really
  // gone and has let go of the output file. For a tool that ended within the bound it returns
  // immediately.
  WaitForSingleObject(process.hProcess, INFINITE);
  if (ended) GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  output = ReadAndRemove(file);
  // What the tool printed before it was ended stays in front of this note (240000 / 1000 gives 240
  // s), so a failing test shows how far the session got.
  if (!ended) output.append("\n(the tool ran past ").append(std::to_string(kBoundMs / 1000)).append(" s and was ended)");
  return ended ? static_cast<int>(code) : -1;
}
#else
// Through the shell, both output streams to one file. Answers the tool's
// exit code.
int RunTool(const std::string& args, std::string& output) {
  const std::string file = OutputFileName();
  // Gives, for example, "/dir/qorwia-session" --dpi 75 > session-tool-output-1234-1.txt 2>&1. The
  // order of the redirections matters: errors are pointed at wherever standard output goes at that
  // moment, so the file has to come first. The arguments pass through the shell, which splits them
  // at spaces.
  std::string command(1, '"');
  command.append(ToolPath()).append("\" ").append(args).append(" > ").append(file).append(" 2>&1");
  const int status = std::system(command.c_str());
  output = ReadAndRemove(file);
  // std::system answers a wait status here, not the exit code itself. A shell that did not exit
  // normally gives -1, which equals none of the three codes the tests expect.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

// The tool's exit codes as the tests expect them. RunTool's own -1 lies outside this set, so a
// launch that failed can't pass for a step that failed or an option that was refused.
constexpr int kSucceeded = 0;
constexpr int kStepFailed = 1;
constexpr int kBadOptions = 2;

// One run of the tool and what its output must show. The name becomes the last part of the test's
// name, so it has to be letters and digits and unique within its instantiation. The two trailing
// members have defaults, so most cases leave them out.
struct ToolCase {
  const char* name;
  const char* args;
  int exitCode;
  // Each text is searched for from the start of the output, independently of the others. Their
  // order in this list is therefore not checked, and texts that must follow one another have to be
  // written as a single entry with the line break inside.
  std::vector<const char*> expected;  // in the output, each
  std::vector<const char*> absent = {};
  bool nativeOnly = false;  // needs the driver's diagnostics observed in process
};

// GoogleTest finds this through the parameter's type and uses it when it describes a case. Without
// it a failure would show the raw bytes of the struct.
void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.name << ": " << c.args; }

class SessionToolTest : public ::testing::TestWithParam<ToolCase> {};

// Runs one case and compares the exit code and texts. The checks are EXPECT, not ASSERT, so a
// mismatch still lets the remaining texts be reported and the cleanup at the end be reached. The
// complete output goes with each failure.
TEST_P(SessionToolTest, Runs) {
  const auto& c = GetParam();
#if defined(_WIN32)
  if (c.nativeOnly) GTEST_SKIP() << "the driver's diagnostics are not observable in process here";
#endif
  std::string output;
  EXPECT_EQ(RunTool(c.args, output), c.exitCode) << output;
  for (const char* text : c.expected) EXPECT_NE(output.find(text), std::string::npos) << text << "\n" << output;
  for (const char* text : c.absent) EXPECT_EQ(output.find(text), std::string::npos) << text << "\n" << output;
  // These cases pass no --out, so their pages go to ./scans, and removing it keeps one case's
  // images from the next. The error code overload keeps a folder that was never made, as after a
  // refused option, or one that can't be removed, from raising an exception.
  std::error_code ignored;
  std::filesystem::remove_all("scans", ignored);
}

// Builds a device id by joining adjacent string literals at compile time, so n has to be a
// literal, not a variable. DEVICE("0002") ends in a single backslash and 0002, and the text
// written after it in a case joins on in the same way.
#define DEVICE(n) "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\" n

// ---- Sessions ----
INSTANTIATE_TEST_SUITE_P(
    Sessions, SessionToolTest,
    ::testing::Values(
        ToolCase{"Default",
                 "",
                 kSucceeded,
                 {"  bind            capabilities 0 1 2 answered (response seq 1); commit sent",
                  "  device manager  IWiaDevMgr created as object 0 after the engine's device-access answer "
                  "0x00000000",
                  "  devices         3 listed by the service\n",
                  DEVICE("0000") "  Testbed Flatbed Scanner (scanner)\n",
                  DEVICE("0001") "  Testbed Feeder Scanner (scanner)\n",
                  DEVICE("0002") "  Testbed Camera (camera)\n",
                  DEVICE("0000") "  Testbed Flatbed Scanner (scanner) created, the first listed; root item object",
                  "2 item(s); scanning from Flatbed\n",
                  "    Root (root folder device, object",
                  "      Flatbed (image file transfer",
                  "Flatbed: x resolution 100, y resolution 100, depth 24, width 850, height 1170; 150 dpi written",
                  "read back: x resolution 150, y resolution 150, depth 24, width 1275, height 1755",
                  "  images          file transfer from Flatbed started\n",
                  // Progress as plain lines: the output is no terminal here.
                  "page 1: 1703936 of 6718194 bytes (25%), ",
                  "page 1: 6718194 of 6718194 bytes (100%), ",
                  "file transfer from Flatbed: 1 page(s) received in ",
                  "./scans/flatbed-Flatbed-p1.bmp  6718194 bytes, checksum ",
                  "the service's\n",
                  "1 image(s), 6718194 bytes at ",
                  " MB/s:\n  ./scans/flatbed-Flatbed-p1.bmp  6718194 bytes\n",
                  "the WIA service holds none",
                  "  close           channel closed",
                  "session succeeded"},
                 {"FAILED", "engine calls", "skipped"}},
        ToolCase{"Wia2",
                 "--api wia2 --dpi 75",
                 kSucceeded,
                 {"IWiaDevMgr2 created as object 0", "      Flatbed (image file transfer",
                  "75 dpi written", "read back: x resolution 75, y resolution 75",
                  "stream transfer from Flatbed: 1 page(s) received", "flatbed-Flatbed-p1.bmp  1676878 bytes",
                  "the WIA service holds none", "session succeeded"}},
        ToolCase{"DeviceById",
                 "--device 0002",
                 kSucceeded,
                 {DEVICE("0002") "  Testbed Camera (camera) created by id", "5 item(s); scanning from IMG_0001",
                  "      DCIM (folder", "        IMG_0003 (image file transfer",
                  "IMG_0001: x resolution 72, y resolution 72, depth 24, width 640, height 480\n",
                  "camera-IMG_0001-p1.bmp  921654 bytes, checksum", "the WIA service holds none",
                  "session succeeded"},
                 {"dpi written"}},
        ToolCase{"CameraResolutionWrittenWhenAsked",
                 "--device 0002 --dpi 300",
                 kStepFailed,
                 {"properties      FAILED: writing the resolution 300 dpi to IMG_0001 answered 0x",
                  "the WIA service holds none", "session failed at step \"properties\""}},
        ToolCase{"SelectionDialog",
                 "--select --device 0001",
                 kSucceeded,
                 {DEVICE("0001") "  Testbed Feeder Scanner (scanner) chosen in the selection dialog by the scripted "
                                 "user (entry 1)",
                  "3 item(s); scanning from Flatbed", "the WIA service holds none", "session succeeded"}},
        ToolCase{"SelectionDialogWia2",
                 "--api wia2 --select --devices camera,flatbed",
                 kSucceeded,
                 {"IWiaDevMgr2 created", DEVICE("0000") "  Testbed Camera (camera) chosen in the selection dialog",
                  "        IMG_0002 (image file transfer", "the WIA service holds none", "session succeeded"}},
        ToolCase{"FeederPages",
                 "--api wia2 --devices flatbed,feeder:3 --pages 2",
                 kSucceeded,
                 {DEVICE("0001") "  Testbed Feeder Scanner (scanner) created, the first with a feeder",
                  "scanning from Feeder\n", "150 dpi written, 2 page(s) written", "page 2: 6718194 of 6718194 bytes",
                  "2 page(s) received", "feeder-Feeder-p1.bmp", "feeder-Feeder-p2.bmp", "session succeeded"}},
        ToolCase{"DeviceSet",
                 "--devices camera,flatbed,camera",
                 kSucceeded,
                 {"3 listed by the service", DEVICE("0000") "  Testbed Camera (camera)\n",
                  DEVICE("0002") "  Testbed Camera (camera)\n", "scanning from IMG_0001", "session succeeded"},
                 {"Feeder"}},
        ToolCase{"List",
                 "--list --devices flatbed,feeder:2",
                 kSucceeded,
                 {"listing only", "the items and properties of 2 device(s)",
                  DEVICE("0001") "  Testbed Feeder Scanner (scanner)\n", "  Feeder (image file transfer",
                  "4099 Full Item Name = \"0001\\Root\\Feeder\"", "7 Name = \"Testbed Flatbed Scanner\"",
                  "6147 Horizontal Resolution = 100", "the WIA service holds none", "session succeeded"},
                 {"FAILED", "skipped", "dpi written"}},
        ToolCase{"ListWia2",
                 "--list --api wia2 --devices camera",
                 kSucceeded,
                 {"IWiaDevMgr2 created", "4099 Full Item Name = \"0000\\Root\\DCIM\\IMG_0003\"",
                  "the WIA service holds none", "session succeeded"},
                 {"FAILED"}},
        ToolCase{"Quiet",
                 "--quiet",
                 kSucceeded,
                 {"session succeeded", "  ./scans/flatbed-Flatbed-p1.bmp  6718194 bytes"},
                 {"  bind", "  devices", "qorwia-session:", "  images", "page 1:"}},
        ToolCase{"WithLog",
                 "--log",
                 kSucceeded,
                 {"class 4: DEVICES-TORVE-WIA: reply result of creating WIA device manager to remote side (KEP) "
                  "through virtual channel, status = Success"},
                 {},
                 true},
        ToolCase{"WithoutLog", "", kSucceeded, {"session succeeded"}, {"  log   class"}},
        ToolCase{"WithTrace",
                 "--trace --devices flatbed",
                 kSucceeded,
                 {"trace {", "engine calls (", "query info class 33, data size 16, request size 24, name \"QORWIA\"",
                  "request 0x53, context 0xc0de"},
                 {},
                 true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The images: every page a session wrote, in the folder asked for, is
// the image the service produced, and nothing else is there ----
struct PageFile {
  // The bare file name, looked up in the case's folder. The fields after it describe the page to
  // the image generator, whose result the file has to match; pages count from 1.
  const char* file;
  // With char16_t the u"" literals have 16-bit units on each platform, where wchar_t would be four
  // bytes wide on Linux. The test casts these pointers to OLECHAR, so the two types must have the
  // same unit size.
  const char16_t* device;
  const char16_t* item;
  ULONG page;
};

// One session and the pages it has to leave behind. The size and resolution hold for each page of
// the case, so pages of different sizes need separate cases.
struct ImageCase {
  const char* name;
  const char* args;
  // A path relative to the current directory. The test deletes the path's first component with all
  // it contains, and for an absolute path that component would be the root.
  const char* folder;  // where the files must be
  // The pixel size follows from the resolution. The flatbed reports 850 by 1170 at 100 dpi, which
  // is 8.5 by 11.7 inches: 150 dpi gives 1275 by 1755, and 75 dpi gives 637.5 by 877.5, cut to 637
  // by 877.
  ULONG width, height, dpi;
  std::vector<PageFile> pages;
};

void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.name << ": " << c.args; }

class SessionImagesTest : public ::testing::TestWithParam<ImageCase> {};

// Reads in binary mode, unlike ReadAndRemove, because text mode on Windows would turn CR LF pairs
// inside the pixels into LF and change both size and checksum. The file stays in place. One that
// can't be opened reads as empty and then fails the size check.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Compares the tool's files with images computed in this process from the same description, so no
// reference images have to be stored. The number of entries in the folder is checked as well as
// the named files; together they show that no extra file was written.
TEST_P(SessionImagesTest, WritesTheServicesPages) {
  namespace transfer = testbed::wia::transfer;
  const auto& c = GetParam();
  // The whole folder the session made, its parents too.
  const std::filesystem::path made = *std::filesystem::path(c.folder).begin();
  std::error_code ignored;
  // For camera-scans/new the first component is camera-scans, so the parent goes too and the tool
  // has to create both levels itself. Clearing before the run matters because files left by an
  // earlier, aborted test would be counted as pages.
  std::filesystem::remove_all(made, ignored);
  std::string output;
  ASSERT_EQ(RunTool(c.args, output), kSucceeded) << output;
  std::size_t found = 0;
  // With the error code overload a folder that does not exist gives an empty iteration. The count
  // is then 0 and the comparison below fails with the tool's output, where the other overload
  // would throw.
  for (const auto& entry : std::filesystem::directory_iterator(c.folder, ignored)) {
    ++found;
    (void)entry;
  }
  EXPECT_EQ(found, c.pages.size()) << output;
  for (const PageFile& p : c.pages) {
    SCOPED_TRACE(p.file);
    const std::string bytes = ReadAll(std::filesystem::path(c.folder) / p.file);
    // The device and item names and the page number go into the description with the size, so the
    // expected checksum is worked out for this particular page.
    transfer::ImageSpec spec;
    spec.device = reinterpret_cast<const OLECHAR*>(p.device);
    spec.item = reinterpret_cast<const OLECHAR*>(p.item);
    spec.page = p.page;
    spec.width = c.width;
    spec.height = c.height;
    spec.bitsPerPixel = 24;
    spec.xDpi = spec.yDpi = c.dpi;
    // Rows of a BMP are padded to multiples of 4 bytes: 1275 pixels take 3825 bytes, padded to
    // 3828, and 1755 rows plus 54 bytes of headers make 6718194. A wrong size stops the test here,
    // before the signature and checksum of a missing or partial file are compared.
    ASSERT_EQ(bytes.size(), transfer::ImageSize(spec, transfer::ImageLayout::BmpFile)) << output;
    EXPECT_EQ(bytes.compare(0, 2, "BM"), 0);
    // The left side is computed from the bytes on disk, the right side from the description alone.
    // Equal values therefore cover the whole way from the service through the transfer to the
    // written file.
    EXPECT_EQ(transfer::ChecksumOf(bytes.data(), bytes.size()), transfer::ImageChecksum(spec, transfer::ImageLayout::BmpFile));
  }
  std::filesystem::remove_all(made, ignored);
}

INSTANTIATE_TEST_SUITE_P(
    Images, SessionImagesTest,
    ::testing::Values(
        ImageCase{"Default", "", "scans", 1275, 1755, 150, {{"flatbed-Flatbed-p1.bmp", u"Testbed Flatbed Scanner", u"Flatbed", 1}}},
        ImageCase{"Banded",
                  "--transfer banded --dpi 75 --out banded-scans",
                  "banded-scans",
                  637,
                  877,
                  75,
                  {{"flatbed-Flatbed-p1.bmp", u"Testbed Flatbed Scanner", u"Flatbed", 1}}},
        ImageCase{"StreamOfTwoFeederPages",
                  "--api wia2 --devices flatbed,feeder:3 --pages 2 --dpi 75 --out feeder-scans",
                  "feeder-scans",
                  637,
                  877,
                  75,
                  {{"feeder-Feeder-p1.bmp", u"Testbed Feeder Scanner", u"Feeder", 1},
                   {"feeder-Feeder-p2.bmp", u"Testbed Feeder Scanner", u"Feeder", 2}}},
        ImageCase{"OutFolderMadeWithItsParents",
                  "--device 0002 --out camera-scans/new",
                  "camera-scans/new",
                  640,
                  480,
                  72,
                  {{"camera-IMG_0001-p1.bmp", u"Testbed Camera", u"IMG_0001", 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- A failing service or session: what failed, its HRESULT with its
// text, the driver's lines of that moment; the objects are given back all
// the same and the tool exits 1 ----
INSTANTIATE_TEST_SUITE_P(
    Failures, SessionToolTest,
    ::testing::Values(
        ToolCase{"WriteFails",
                 "--fault IWiaPropertyStorage::WriteMultiple=0x80004005",
                 kStepFailed,
                 // The code's text is the system's own, which differs between systems.
                 {"properties      FAILED: writing the resolution 150 dpi to Flatbed answered 0x80004005 (",
                  "the WIA service holds none", "  close           channel closed",
                  "session failed at step \"properties\""},
                 {"  images ", "session succeeded"}},
        ToolCase{"WriteFailsWithTheDriversLine",
                 "--fault IWiaPropertyStorage::WriteMultiple=0x80004005",
                 kStepFailed,
                 // The driver's line comes under the step, after any all-queues-busy warnings of a call the
                 // tool had to send again.
                 {"FAILED: writing the resolution 150 dpi to Flatbed answered 0x80004005 (Unspecified error)\n",
                  "\n  log   class 2: DEVICES-TORVE-WIA: Failed to write multiple property values of WIA device, error "
                  "is: Unspecified error."},
                 {},
                 true},
        ToolCase{"TransferFails",
                 "--fault IWiaDataTransfer::idtGetData=0x80004005",
                 kStepFailed,
                 {"images          FAILED: IWiaDataTransfer::idtGetData on object", "answered 0x80004005 (",
                  "the WIA service holds none", "  close           channel closed",
                  "session failed at step \"images\""},
                 {".bmp", "session succeeded"}},
        ToolCase{"TransferFailsWithTheDriversLine",
                 "--fault IWiaDataTransfer::idtGetData=0x80004005",
                 kStepFailed,
                 {"answered 0x80004005 (Unspecified error)\n",
                  "\n  log   class 2: DEVICES-TORVE-WIA: Failed to retrieve data from a WIA device, error is: Unspecified "
                  "error. WIA scanning will fail unexpectedly."},
                 {},
                 true},
        ToolCase{"DownloadFails",
                 "--api wia2 --devices feeder:2 --pages 2 --fault IWiaTransfer::Download=0x80070005",
                 kStepFailed,
                 {"images          FAILED: IWiaTransfer::Download on object", "answered 0x80070005 (Access",
                  "the WIA service holds none", "session failed at step \"images\""},
                 {".bmp"}},
        ToolCase{"EnumerationDenied",
                 "--api wia2 --fault IWiaDevMgr2::EnumDeviceInfo=0x80070005",
                 kStepFailed,
                 {"devices         FAILED: EnumDeviceInfo answered 0x80070005 (Access",
                  "the WIA service holds none", "session failed at step \"devices\""}},
        ToolCase{"ItemWalkFails",
                 "--fault IWiaItem::EnumChildItems=0x80004005",
                 kStepFailed,
                 {"items           FAILED: EnumChildItems on object", "answered 0x80004005",
                  "the WIA service holds none", "session failed at step \"items\""}},
        ToolCase{"SelectionCancelled",
                 "--select --fault IWiaDevMgr::SelectDeviceDlg=0x00000001",
                 kStepFailed,
                 {"device          FAILED: the selection dialog was cancelled", "session failed at step \"device\""}},
        ToolCase{"NoDevice",
                 "--devices none",
                 kStepFailed,
                 {"0 listed by the service", "FAILED: the WIA service lists no device to scan from",
                  "the WIA service holds none"}},
        ToolCase{"UnknownDevice",
                 "--device 0009 --devices flatbed",
                 kStepFailed,
                 {"FAILED: --device 0009: no such device; the service lists " DEVICE("0000") "\n"}},
        ToolCase{"NoFeederItem",
                 "--device 0000 --pages 2",
                 kStepFailed,
                 {"FAILED: --pages: the device has no feeder item"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Options: every one explained; those refused get one line naming
// the option, and the session does not start ----
INSTANTIATE_TEST_SUITE_P(
    Options, SessionToolTest,
    ::testing::Values(
        ToolCase{"Help",
                 "--help",
                 kSucceeded,
                 {"--devices", "--device ", "--select", "--api", "--transfer", "--dpi", "--pages", "--out",
                  "--list", "--log", "--trace", "--quiet", "--fault", "--help"},
                 {"  load "}},
        ToolCase{"UnknownOption", "--no-such-flag", kBadOptions, {"--no-such-flag"}, {"  load "}},
        ToolCase{"UnknownApi", "--api wia3", kBadOptions, {"--api: wia3 not in {wia1,wia2}"}, {"  load "}},
        ToolCase{"UnknownTransfer", "--transfer fax", kBadOptions, {"--transfer: fax not in"}, {"  load "}},
        ToolCase{"BandedNeedsWia1", "--api wia2 --transfer banded", kBadOptions,
                 {"--transfer: banded needs --api wia1"}, {"  load "}},
        ToolCase{"StreamNeedsWia2", "--transfer stream", kBadOptions, {"--transfer: stream needs --api wia2"},
                 {"  load "}},
        ToolCase{"DpiNotANumber", "--dpi high", kBadOptions, {"--dpi: Value high not in range 1 to 9600"},
                 {"  load "}},
        ToolCase{"DpiZero", "--dpi 0", kBadOptions, {"--dpi: Value 0 not in range 1 to 9600"}, {"  load "}},
        ToolCase{"DpiWithoutValue", "--dpi", kBadOptions, {"--dpi"}, {"  load "}},
        ToolCase{"PagesWithoutFeeder", "--devices flatbed,camera --pages 2", kBadOptions,
                 {"--pages: no feeder among the devices \"flatbed,camera\""}, {"  load "}},
        ToolCase{"UnknownDeviceKind", "--devices flatbed,printer", kBadOptions, {"--devices: "}, {"  load "}},
        ToolCase{"FaultWithoutHresult", "--fault IWiaItem::GetItemType", kBadOptions,
                 {"--fault: expected Interface::Method=0xHRESULT"}, {"  load "}},
        ToolCase{"FaultWithDecimalHresult", "--fault IWiaItem::GetItemType=5", kBadOptions,
                 {"--fault: the HRESULT must be written 0x"}, {"  load "}}),
    [](const auto& info) { return std::string(info.param.name); });

// Each refused option is reported on exactly one line.
TEST(SessionToolOptions, ARefusalIsOneLine) {
  // The list mixes an unknown option, bad values, a conflict between two options and a malformed
  // fault, so that refusals found at different stages are held to the same form.
  for (const char* args : {"--api wia3", "--no-such-flag", "--dpi high", "--transfer stream", "--fault x"}) {
    std::string output;
    EXPECT_EQ(RunTool(args, output), kBadOptions) << args;
    // This has to come before the next check: for empty output, find answers npos and size() - 1
    // wraps to the same value, so the comparison would succeed with nothing printed.
    ASSERT_FALSE(output.empty()) << args;
    // The first line break has to be the last character. This rejects a second line and also a
    // message without a closing line break.
    EXPECT_EQ(output.find('\n'), output.size() - 1) << args << ": " << output;
  }
}

#if !defined(_WIN32)
// The tool on a terminal of its own (a pseudo-terminal), as a person runs
// it; its output until it exits, which must be within a minute. nullopt
// when no terminal could be made or the tool did not end.
std::optional<std::string> RunOnTerminal(const std::vector<std::string>& args, int& exitCode) {
  // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process
  // itself.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  // The other end can be opened only after grantpt and unlockpt have succeeded, so both come
  // before the fork and a failure is reported without starting anything.
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return std::nullopt;
  // ptsname may return a buffer that its next call overwrites, so the name is copied into a
  // string.
  const std::string terminal = ptsname(master);
  std::vector<char*> argv;
  const std::string tool = ToolPath();
  // The array borrows the characters of tool and args, which both live until the function returns.
  // The casts are there because execv takes non-const pointers, and the closing null marks the end
  // of the list. Building it before the fork leaves the child little to do before execv.
  argv.push_back(const_cast<char*>(tool.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    // A new session has no controlling terminal, so on Linux the open that follows, made without
    // O_NOCTTY, gives the child this one.
    setsid();
    const int slave = open(terminal.c_str(), O_RDWR);
    // _exit leaves without running the test program's exit handlers or flushing its copied stream
    // buffers, which would otherwise happen a second time in the child. The code 127 is the
    // shell's usual one for a program that could not be started.
    if (slave < 0) _exit(127);
    // Only output and errors go to the terminal; standard input stays the one inherited from the
    // test.
    dup2(slave, 1);
    dup2(slave, 2);
    close(master);
    execv(argv[0], argv.data());
    _exit(127);
  }
  std::string output;
  // One deadline covers both reading the output and waiting for the exit, so the two loops
  // together stay within about a minute.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  char buffer[4096];
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    pollfd ready = {master, POLLIN, 0};
    // Waiting at most 100 ms at a time brings the loop back to its deadline check even when the
    // tool prints nothing. A timeout or an interrupted poll simply tries again.
    if (poll(&ready, 1, 100) <= 0) continue;
    const ssize_t n = read(master, buffer, sizeof(buffer));
    // Once the last writer has closed the terminal, a read on this side fails with EIO on Linux
    // and answers 0 on some other systems. Both count as the end of the output.
    ended = n <= 0;  // the terminal's last writer is gone
    if (!ended) output.append(buffer, static_cast<std::size_t>(n));
  }
  close(master);
  int status = 0;
  // The end of the output does not mean that the process has exited, so its exit is polled without
  // blocking. If reading stopped at the deadline and the tool is still running, it is killed on
  // the first pass.
  while (waitpid(child, &status, WNOHANG) != child) {
    if (!ended || std::chrono::steady_clock::now() >= deadline) {
      kill(child, SIGKILL);
      // After SIGKILL a blocking wait is enough, and it collects the child so that no zombie
      // process stays behind. exitCode is left untouched on this path.
      waitpid(child, &status, 0);
      return std::nullopt;
    }
    // With no descriptors to watch, poll is just a 10 ms sleep between two looks at the child.
    poll(nullptr, 0, 10);
  }
  exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

// On a terminal the progress is one line redrawn in place, each page's
// last one kept; the plain quarter lines are for output that is no terminal.
// (The terminal sends each line break as "\r\n".)
TEST(SessionToolProgress, OnATerminalOneLineIsRedrawnPerPage) {
  int exitCode = -1;
  const auto output = RunOnTerminal({"--api", "wia2", "--devices", "feeder:2", "--pages", "2", "--out", "pty-scans"},
                                    exitCode);
  std::error_code ignored;
  // The folder is removed before the first assertion, so it goes away even when the test stops
  // there.
  std::filesystem::remove_all("pty-scans", ignored);
  ASSERT_TRUE(output) << "the tool ran on a terminal and ended";
  EXPECT_EQ(exitCode, kSucceeded) << *output;
  for (int page = 1; page <= 2; ++page) {
    // The carriage return in front is part of the expected text: it shows that the final state was
    // drawn over the line's earlier content and not printed on a new line.
    const std::string last = "\r                    page " + std::to_string(page) + ": 6718194 of 6718194 bytes (100%), ";
    EXPECT_NE(output->find(last), std::string::npos) << page << "\n" << *output;
  }
  // Every state of a page before its end is drawn over; the last one stays.
  std::size_t redrawn = 0;
  std::size_t kept = 0;
  // Each drawn state contains " bytes (" once, so every hit stands for one state of the progress
  // line. Stepping on by one character keeps the next search from finding the same place again.
  for (std::size_t at = 0; (at = output->find(" bytes (", at)) != std::string::npos; ++at) {
    const auto end = output->find('\r', at);
    // Stopping here also protects the arithmetic below, where npos + 1 would wrap to 0 and look at
    // the start of the output.
    ASSERT_NE(end, std::string::npos);
    const std::string line = output->substr(at, end - at);
    // A state ends at the next carriage return. If a line feed follows, the line was finished and
    // stays on the screen; anything else means the cursor went back and the state was drawn over.
    // So "(25%), ...\r    page 1" counts as redrawn and "(100%), ...\r\n" as kept.
    const bool stays = end + 1 < output->size() && (*output)[end + 1] == '\n';
    // A page may show 100% once before its end message comes.
    EXPECT_FALSE(stays && line.find("(100%)") == std::string::npos) << line;
    // The conditional selects one of the two counters itself, not a copy of it, so the increment
    // reaches the right variable.
    ++(stays ? kept : redrawn);
  }
  // One finished line for each of the two pages. More would mean that an intermediate state was
  // left on the screen, fewer that a page's final line was drawn over.
  EXPECT_EQ(kept, 2u);
  EXPECT_GE(redrawn, 1u) << "a page is shown before its end";
  EXPECT_EQ(output->find("(25%)\r\n"), std::string::npos) << "no plain quarter line";
}
#endif

}  // namespace
