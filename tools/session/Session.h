// A simulated session: the testbed engine drives the real driver through a
// list of steps, the host peer speaks the protocol at the channel's other
// end, and the testbed's WIA service answers the driver's COM calls. Each
// step prints what it did and says whether the driver answered as it must;
// later steps (devices, a scan) join the list in SessionSteps.cpp.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Engine.h"
#include "ProtocolPeer.h"

namespace session {

struct SessionContext {
  testbed::Engine& engine;
  testbed::ProtocolPeer& peer;
  std::FILE* out;
  // The host's id of the device manager once created.
  std::uint32_t managerId = 0xFFFFFFFF;
};

struct SessionStep {
  std::string name;
  std::function<bool(SessionContext&)> run;
};

std::vector<SessionStep> DefaultSteps();

// The steps that speak the protocol as the host (RemoteSteps.cpp).
bool BindHandshake(SessionContext& s);
bool CreateDeviceManager(SessionContext& s);
bool EnumerateDevices(SessionContext& s);
bool CreateFirstDevice(SessionContext& s);
bool DestroyDeviceManager(SessionContext& s);

// Prints a failure line when `ok` is false; returns `ok`.
inline bool Expect(SessionContext& s, bool ok, const char* what) {
  if (!ok) std::fprintf(s.out, "  FAILED: %s\n", what);
  return ok;
}

// Prints every call the driver made into the engine, in order.
void PrintEngineCalls(const testbed::Engine& engine, std::FILE* out);

}  // namespace session
