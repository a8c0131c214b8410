// qorwia-session: a scanning application's whole session carried over the
// real driver library: the testbed engine loads the driver, the host peer
// plays the session host and the scanning application on it, and the
// testbed's WIA service answers with the devices asked for. Prints one line
// per step and a summary; exits 0 when every step went as the driver must
// answer, 1 when one failed, 2 for options it cannot run with.
#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "Diagnostics.h"
#include "Engine.h"
#include "Output.h"
#include "ProtocolPeer.h"
#include "Session.h"
#include "SessionOptions.h"
#include "WiaService.h"

namespace {

using testbed::wia::Service;

std::string Header(const session::SessionOptions& o) {
  std::string text = "qorwia-session: " + o.driver + ", devices " + o.devices + ", " + session::ApiName(o.api);
  if (o.list) return text + ", listing only";
  text += ", " + std::string(session::TransferName(o.transfer)) + " transfer, " + std::to_string(o.dpi) + " dpi";
  if (o.pages) text += ", " + std::to_string(*o.pages) + " page(s)";
  return text + ", images to " + o.out;
}

std::string Summary(const session::SessionContext& s, const std::string& failedStep, double seconds) {
  char elapsed[32];
  std::snprintf(elapsed, sizeof(elapsed), "%.2f s", seconds);
  if (!failedStep.empty()) return "session failed at step \"" + failedStep + "\" after " + elapsed;
  std::string text = "session succeeded in " + std::string(elapsed) + ": " + std::to_string(s.devices.size()) +
                     " device(s) listed";
  if (s.chosen) text += ", " + session::Narrow(s.chosen->id) + " used, " + std::to_string(s.items.size()) + " item(s)";
  text += ", " + std::to_string(s.destroyed) + " object(s) created and destroyed";
  if (s.options.list) return text;
  std::uint64_t total = 0;
  for (const auto& image : s.images) total += image.bytes;
  const double megabytesPerSecond = s.transferSeconds > 0 ? static_cast<double>(total) / 1e6 / s.transferSeconds : 0;
  char rate[48];
  std::snprintf(rate, sizeof(rate), "%.1f MB/s", megabytesPerSecond);
  text += "; " + std::to_string(s.images.size()) + " image(s), " + std::to_string(total) + " bytes at " + rate + ":";
  for (const auto& image : s.images) text += "\n  " + image.path + "  " + std::to_string(image.bytes) + " bytes";
  return text;
}

// The service's set-up the options ask for; false with the reason shown.
bool SetUpService(const session::SessionOptions& o) {
  std::string why;
  if (!Service::SetDevices(o.devices, &why)) {
    std::fprintf(stderr, "qorwia-session: --devices: %s\n", why.c_str());
    return false;
  }
  for (const auto& fault : o.faults) Service::FailMethod(fault.method, fault.hr);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  const auto options = session::ParseOptions(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!options) {
    std::fprintf(stderr, "qorwia-session: %s (see --help)\n", error.c_str());
    return 2;
  }
  if (options->help) {
    std::fputs(session::UsageText().c_str(), stdout);
    return 0;
  }

  try {
    const auto started = std::chrono::steady_clock::now();
    // Enabled before the driver loads, so that its registration finds the
    // sessions already running.
    session::Diagnostics diagnostics(options->log, options->trace, stdout);
    // Running before the host can ask for a device manager: under Windows
    // the classes must be registered by this process before any create.
    const HRESULT service = Service::Start();
    if (FAILED(service)) {
      std::fprintf(stderr, "qorwia-session: the WIA service did not start: %s\n",
                   session::StatusText(static_cast<std::uint32_t>(service)).c_str());
      return 1;
    }
    struct StopService {
      ~StopService() { Service::Stop(); }
    } stopService;
    if (!SetUpService(*options)) return 2;
    testbed::Engine engine(options->driver);
    // Built before the channel opens: it chooses the engine's maximum write size.
    testbed::ProtocolPeer peer(engine);
    session::Output out(stdout, options->quiet);
    session::SessionContext context(*options, engine, peer, out);
    if (!options->quiet) out.Always(Header(*options));
    std::string failedStep;
    for (const auto& step : session::StepsFor(*options)) {
      if (!failedStep.empty() && !step.cleanup) continue;
      const bool ok = step.run(context);
      diagnostics.Flush(!ok);
      if (!ok && failedStep.empty()) failedStep = step.label;
    }
    if (options->trace) session::PrintEngineCalls(engine, stdout);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    out.Always(Summary(context, failedStep, seconds));
    return failedStep.empty() ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qorwia-session: %s\n", e.what());
    return 1;
  }
}
