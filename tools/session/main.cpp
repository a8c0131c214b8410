// qorwia-session: runs a simulated remote session against the real driver
// library through the testbed engine, with the host peer at the channel's
// other end and the testbed's WIA service, and reports every step and every
// call the driver made. Exits 0 when every step went as the driver must
// answer.
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "Diagnostics.h"
#include "Engine.h"
#include "ProtocolPeer.h"
#include "Session.h"
#include "SessionOptions.h"
#include "WiaService.h"

int main(int argc, char** argv) {
  std::string error;
  const auto options = session::ParseOptions(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!options) {
    std::fprintf(stderr, "%s\n%s", error.c_str(), session::UsageText());
    return 2;
  }
  if (options->help) {
    std::fputs(session::UsageText(), stdout);
    return 0;
  }

  try {
    // Enabled before the driver loads, so that its registration finds the
    // sessions already running.
    session::Diagnostics diagnostics(options->log, options->trace, stdout);
    // Running before the host can ask for a device manager: under Windows
    // the classes must be registered by this process before any create.
    const HRESULT service = testbed::wia::Service::Start();
    if (FAILED(service)) {
      std::fprintf(stderr, "qorwia-session: the WIA service did not start (0x%08X)\n", static_cast<unsigned>(service));
      return 1;
    }
    struct StopService {
      ~StopService() { testbed::wia::Service::Stop(); }
    } stopService;
    testbed::Engine engine(options->driver);
    // Built before the channel opens: it chooses the engine's maximum write size.
    testbed::ProtocolPeer peer(engine);
    session::SessionContext context{engine, peer, stdout};
    bool ok = true;
    for (const auto& step : session::DefaultSteps()) {
      std::printf("== %s\n", step.name.c_str());
      const bool stepOk = step.run(context);
      diagnostics.Flush();
      if (!stepOk) {
        ok = false;
        break;
      }
    }
    session::PrintEngineCalls(engine, stdout);
    std::printf("session %s\n", ok ? "succeeded" : "failed");
    return ok ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qorwia-session: %s\n", e.what());
    return 1;
  }
}
