// A simulated session: the testbed engine drives the real driver through a
// list of steps. Each step prints what it did and says whether the driver
// answered as it must; later steps (bind, device creation, a scan) join the
// list in SessionSteps.cpp.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Engine.h"

namespace session {

struct SessionContext {
  testbed::Engine& engine;
  std::FILE* out;
};

struct SessionStep {
  std::string name;
  std::function<bool(SessionContext&)> run;
};

std::vector<SessionStep> DefaultSteps();

// Prints every call the driver made into the engine, in order.
void PrintEngineCalls(const testbed::Engine& engine, std::FILE* out);

}  // namespace session
