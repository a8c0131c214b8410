// The session tool, run as its own process from the folder it shares with
// this test, the way the README's run command starts it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "win32.h"

namespace {

std::string ToolPath() {
  char path[4096] = {};
  const DWORD n = GetModuleFileNameA(nullptr, path, sizeof(path));
  std::string self(path, n);
  const auto slash = self.find_last_of("/\\");
#if defined(_WIN32)
  return self.substr(0, slash + 1) + "qorwia-session.exe";
#else
  return self.substr(0, slash + 1) + "qorwia-session";
#endif
}

// std::system on both platforms; the output goes to a file in the working
// folder. cmd.exe drops the outermost quotes of the whole line.
int RunTool(const std::string& args, std::string& output) {
  const std::string file = "session-tool-output.txt";
  std::string command(1, '"');
  command += ToolPath();
  command += "\" " + args + " > " + file;
#if defined(_WIN32)
  command = "\"" + command + "\"";
#endif
  const int status = std::system(command.c_str());
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  output = text.str();
  return status;
}

struct ToolCase {
  const char* name;
  const char* args;
  bool succeeds;
  const char* expected;  // in the output; empty for none
  bool nativeOnly;
};

class SessionToolTest : public ::testing::TestWithParam<ToolCase> {};

TEST_P(SessionToolTest, RunsAsAChildProcess) {
  const auto& c = GetParam();
#if defined(_WIN32)
  if (c.nativeOnly) GTEST_SKIP() << "the driver's diagnostics are not observable in process here";
#endif
  std::string output;
  const int status = RunTool(c.args, output);
  if (c.succeeds) {
    EXPECT_EQ(status, 0) << output;
  } else {
    EXPECT_NE(status, 0) << output;
  }
  if (*c.expected) {
    EXPECT_NE(output.find(c.expected), std::string::npos) << output;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, SessionToolTest,
    ::testing::Values(ToolCase{"PlainSession", "", true, "session succeeded", false},
                      ToolCase{"CallsListed", "", true, "query info class 33, data size 16, request size 24, name \"QORWIA\"", false},
                      ToolCase{"BindAnswered", "", true, "response seq 1, capabilities 0 1 2; commit sent", false},
                      ToolCase{"DeviceAccessAskedOfTheEngine", "", true, "request 0x53, context 0xc0de", false},
                      ToolCase{"DeviceManagerCreated", "", true, "create reply -> status 0x00000000, object id 0\n",
                               false},
                      ToolCase{"DevicesEnumerated", "", true,
                               "IWiaDevMgr::EnumDeviceInfo on object 0 -> status 0x00000000, 7 bytes, enumerator id 1",
                               false},
                      ToolCase{"FirstDeviceCreated", "", true,
                               "IWiaDevMgr::CreateDevice of the first device on object 0 -> status 0x00000000, root "
                               "item id 2",
                               false},
                      ToolCase{"DeviceManagerDestroyed", "", true,
                               "destroy reply -> status 0x00000000\n  WIA service: 0 device manager(s) alive, 1 created",
                               false},
                      ToolCase{"WithLog", "--log", true,
                               "class 4: DEVICES-TORVE-WIA: reply result of creating WIA device manager to remote side "
                               "(KEP) through virtual channel, status = Success", true},
                      ToolCase{"WithTrace", "--trace", true, "trace {", true},
                      ToolCase{"UnknownArgument", "--no-such-flag", false, "", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
