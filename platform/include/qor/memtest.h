// Test aids of the task memory and BSTR allocators: live block counts and
// injected allocation failures. Only this layer has them; tests built for
// Windows skip what needs them.
#pragma once
#include "base.h"

namespace qorplat {

// Blocks handed out and not yet given back, process-wide.
QOR_PLATFORM_CXX size_t QorLiveTaskMemBlocks();
QOR_PLATFORM_CXX size_t QorLiveBstrs();

// The next n calls fail (null), as they can when memory runs out.
QOR_PLATFORM_CXX void QorFailNextTaskMemAllocs(unsigned count);
QOR_PLATFORM_CXX void QorFailNextSysAllocStrings(unsigned count);

}  // namespace qorplat
