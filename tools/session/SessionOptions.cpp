#include "SessionOptions.h"

namespace session {

std::optional<SessionOptions> ParseOptions(const std::vector<std::string>& args, std::string& error) {
  SessionOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--log") {
      options.log = true;
    } else if (a == "--trace") {
      options.trace = true;
    } else if (a == "--help" || a == "-h") {
      options.help = true;
    } else if (a == "--driver" && i + 1 < args.size()) {
      options.driver = args[++i];
    } else {
      error = "unknown argument: " + a;
      return std::nullopt;
    }
  }
  return options;
}

const char* UsageText() {
  return "usage: qorwia-session [--log] [--trace] [--driver FILE]\n"
         "  Loads the driver through the testbed engine and runs a session against it.\n"
         "  --log          print the always-on log lines (\"class N: message\")\n"
         "  --trace        print the developer trace records ({guid} #number args)\n"
         "  --driver FILE  the driver's Windows file name (default Dromel.dll)\n";
}

}  // namespace session
