// Command-line options of qorwia-session.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace session {

struct SessionOptions {
  bool log = false;    // print the always-on log lines as they are written
  bool trace = false;  // print the developer trace records as they are written
  bool help = false;
  std::string driver = "Dromel.dll";
};

// Empty with a message in `error` when an argument is not understood.
std::optional<SessionOptions> ParseOptions(const std::vector<std::string>& args, std::string& error);
const char* UsageText();

}  // namespace session
