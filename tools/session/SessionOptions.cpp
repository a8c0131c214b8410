/*
 * Turns the command line into a checked SessionOptions, or into one line saying why it cannot.
 * Parser binds each flag to a field, and CLI11 checks single values such as ranges and allowed
 * names while parsing. Finish must run after a successful parse: it converts the values held as
 * text and tests the rules that span several options. ParseOptions drives both stages and flattens
 * CLI11's messages to a single line.
 */
#include "SessionOptions.h"

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <map>
#include <memory>

#include "DeviceSet.h"

namespace session {
namespace {

// The keys must match the IsMember lists in Parser exactly. Finish looks names up with at(),
// outside ParseOptions' try block, so a name accepted there but absent here would throw out of
// ParseOptions.
const std::map<std::string, Api> kApis = {{"wia1", Api::Wia1}, {"wia2", Api::Wia2}};
const std::map<std::string, Transfer> kTransfers = {
    {"file", Transfer::File}, {"banded", Transfer::Banded}, {"stream", Transfer::Stream}};

// "Interface::Method=0xHRESULT"; the reason otherwise.
std::string ReadFault(const std::string& text, MethodFault& fault) {
  const auto equals = text.find('=');
  const auto colons = text.find("::");
  // Both the part before "::" and the part after it must be non-empty. "A::B=0x5" has colons 1 and
  // equals 4, and 1 + 2 < 4 passes; "A::=0x5" has equals 3 and is refused.
  if (equals == std::string::npos || colons == std::string::npos || colons == 0 || colons + 2 >= equals)
    return "expected Interface::Method=0xHRESULT, got \"" + text + "\"";
  const std::string code = text.substr(equals + 1);
  char* end = nullptr;
  // strtoul runs only when something follows "0x". Otherwise end stays null, and the next line
  // rejects the text by that.
  const unsigned long value = code.size() > 2 && code.compare(0, 2, "0x") == 0 ? std::strtoul(code.c_str(), &end, 16) : 0;
  // A non-zero *end means trailing characters that are not hex, as in "0x80z". The range test
  // matters where unsigned long is wider than 32 bits.
  if (!end || *end || value > 0xFFFFFFFFul) return "the HRESULT must be written 0x and 1 to 8 hex digits, got \"" + code + "\"";
  fault.method = text.substr(0, equals);
  fault.hr = static_cast<HRESULT>(static_cast<unsigned long>(value));
  return {};
}

// Returns a zero-based index: flatbed, feeder, camera gives 1. No feeder gives an empty optional,
// which Finish turns into an error only when --pages was given.
std::optional<std::size_t> FirstFeeder(const std::vector<testbed::wia::DeviceSpec>& devices) {
  for (std::size_t i = 0; i < devices.size(); ++i)
    if (devices[i].kind == testbed::wia::DeviceKind::Feeder) return i;
  return std::nullopt;
}

// CLI11 keeps references to the fields bound in the constructor and writes through them during
// parse, so a Parser must stay in place until parsing is done. The dpi and pages pointers refer to
// options owned by app.
struct Parser {
  CLI::App app{"Runs a scanning application's whole session over the real driver library: the testbed's engine\n"
               "loads the driver, the host peer plays the session host and the scanning application on it, and\n"
               "the testbed's WIA service answers with virtual devices.",
               "qorwia-session"};
  SessionOptions options;
  std::string api = "wia1";
  std::string transfer;
  std::vector<std::string> faults;
  CLI::Option* dpi = nullptr;
  CLI::Option* pages = nullptr;
  // Kept apart from options.pages because 0 is a real request, all the feeder holds, and must
  // differ from the option not being given.
  int pageCount = 0;

  Parser() {
    app.set_help_flag("-h,--help", "print this text and stop");
    app.add_option("--devices", options.devices,
                   "the WIA service's devices, in the order it lists them: flatbed, feeder:N (a feeder holding N "
                   "pages), camera, comma-separated; none for no device")
        ->capture_default_str();
    app.add_option("--device", options.device,
                   "the device to scan from, by the id the device list shows (its last four digits are enough); "
                   "default the first, or with --pages the first feeder");
    app.add_flag("--select", options.select,
                 "choose the device through the selection dialog, answered by the scripted user (it picks "
                 "--device, or the first)");
    app.add_option("--api", api, "the scanning application's WIA version: wia1 or wia2")
        ->check(CLI::IsMember({"wia1", "wia2"}))
        ->capture_default_str();
    app.add_option("--transfer", transfer,
                   "the image transfer: file or banded with wia1, stream with wia2 (default file with wia1, stream "
                   "with wia2)")
        ->check(CLI::IsMember({"file", "banded", "stream"}));
    dpi = app.add_option("--dpi", options.dpi, "the resolution written to the scanned item, in dots per inch")
              ->check(CLI::Range(1, 9600))
              ->capture_default_str();
    pages = app.add_option("--pages", pageCount, "the pages to scan from a feeder (0: all it holds)")
                ->check(CLI::Range(0, testbed::wia::kMaxFeederPages));
    app.add_option("--out", options.out, "the folder the images are written to, made when missing")->capture_default_str();
    app.add_flag("--list", options.list, "list the devices, their items and the items' properties, then stop");
    app.add_flag("--log", options.log, "print the driver's always-on log lines as they are written");
    app.add_flag("--trace", options.trace, "print the driver's developer trace records and every engine call");
    app.add_flag("--quiet", options.quiet, "print only failures and the summary");
    app.add_option("--fault", faults,
                   "make a method of the WIA service fail, e.g. IWiaPropertyStorage::WriteMultiple=0x80004005; "
                   "repeat for more");
    app.add_option("--driver", options.driver, "the driver's Windows file name")->capture_default_str();
  }

  // Returns an empty string on success, otherwise the message for the first rule broken. Call it
  // once per parse, since it appends to options.faults.
  std::string Finish() {
    options.api = kApis.at(api);
    // Counting occurrences tells an explicit "--dpi 150" from the default 150, which the value
    // alone cannot.
    options.dpiGiven = dpi->count() > 0;
    if (pages->count() > 0) options.pages = pageCount;
    std::string why;
    // Parsed here to report a bad set before the session starts and to find the feeder. The specs
    // are then dropped; main hands the same text to the service.
    const auto devices = testbed::wia::ParseDeviceSet(options.devices, &why);
    if (!devices) return "--devices: " + why;
    options.firstFeeder = FirstFeeder(*devices);
    if (options.pages && !options.firstFeeder) return "--pages: no feeder among the devices \"" + options.devices + "\"";
    if (transfer.empty()) {
      options.transfer = options.api == Api::Wia2 ? Transfer::Stream : Transfer::File;
    } else {
      options.transfer = kTransfers.at(transfer);
      // Stream and WIA 2 must go together, so the two flags have to be equal. "--transfer stream"
      // alone fails, because api is still wia1 and is not inferred from the transfer.
      const bool wia2 = options.transfer == Transfer::Stream;
      if (wia2 != (options.api == Api::Wia2))
        return "--transfer: " + transfer + (wia2 ? " needs --api wia2" : " needs --api wia1");
    }
    for (const auto& text : faults) {
      MethodFault fault;
      const std::string reason = ReadFault(text, fault);
      if (!reason.empty()) return "--fault: " + reason;
      options.faults.push_back(fault);
    }
    return {};
  }
};

// CLI11's own messages end with a line break and may span lines.
std::string OneLine(std::string text) {
  // Inner breaks become spaces and trailing ones are removed: "a\nb\n" becomes "a b".
  for (char& c : text)
    if (c == '\n') c = ' ';
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

std::optional<SessionOptions> ParseOptions(const std::vector<std::string>& args, std::string& error) {
  Parser parser;
  // CLI11 takes the arguments last first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    parser.app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    // Help returns before Finish, so only the help flag should be relied on. CallForHelp derives
    // from ParseError and has to be caught ahead of it, or help would be reported as an error.
    parser.options.help = true;
    return parser.options;
  } catch (const CLI::ParseError& e) {
    error = OneLine(e.what());
    return std::nullopt;
  }
  // This also clears any earlier text in error when everything fits.
  error = parser.Finish();
  if (!error.empty()) return std::nullopt;
  return parser.options;
}

// Uses a fresh Parser, so the defaults shown are the initial ones, not values from an earlier
// parse.
std::string UsageText() { return Parser().app.help(); }

const char* ApiName(Api api) { return api == Api::Wia2 ? "WIA 2" : "WIA 1"; }

const char* TransferName(Transfer transfer) {
  switch (transfer) {
    case Transfer::File: return "file";
    case Transfer::Banded: return "banded";
    case Transfer::Stream: return "stream";
  }
  // Reached only by a value outside the three enumerators.
  return "?";
}

}  // namespace session
