// Test aids of the window functions: injected failures of class
// registration and window creation. Only this layer has them; tests built
// for Windows skip what needs them.
#pragma once
#include "base.h"

namespace qorplat {

// The next n calls fail (0 or null) with `error` as the last error, as they
// can on Windows when the desktop heap runs out or a class is taken.
QOR_PLATFORM_CXX void QorFailNextClassRegistrations(unsigned count, DWORD error);
QOR_PLATFORM_CXX void QorFailNextWindowCreations(unsigned count, DWORD error);

}  // namespace qorplat
