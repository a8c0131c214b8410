// Command-line options of qorwia-session.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "win32.h"

namespace session {

enum class Api { Wia1, Wia2 };
enum class Transfer { File, Banded, Stream };

// A method of the service made to fail: "IWiaDevMgr::EnumDeviceInfo" and
// what it answers.
struct MethodFault {
  std::string method;
  HRESULT hr = E_FAIL;
};

struct SessionOptions {
  std::string devices = "flatbed,feeder:5,camera";  // the WIA service's device set
  std::string device;                                // empty: the first listed
  // The place of the first feeder in the device set: the device used for
  // --pages when none is named.
  std::optional<std::size_t> firstFeeder;
  bool select = false;                               // chosen through the selection dialog
  Api api = Api::Wia1;
  Transfer transfer = Transfer::File;  // File for WIA 1, Stream for WIA 2 unless chosen
  int dpi = 150;
  bool dpiGiven = false;       // written even where the default is not
  std::optional<int> pages;    // of a feeder
  std::string out = "./scans";
  bool list = false;   // devices, items and properties, then stop
  bool log = false;    // print the always-on log lines as they are written
  bool trace = false;  // print the developer trace records and the engine's calls
  bool quiet = false;  // only failures and the summary
  std::vector<MethodFault> faults;
  std::string driver = "Dromel.dll";
  bool help = false;
};

// Empty with a one-line message naming the option in `error` when the
// arguments are not understood or do not fit together.
std::optional<SessionOptions> ParseOptions(const std::vector<std::string>& args, std::string& error);
// Every option explained.
std::string UsageText();

const char* ApiName(Api api);
const char* TransferName(Transfer transfer);

}  // namespace session
